import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FlowNodeUpdate, FlowRunSummary } from "../gen/commands";
import {
  flowRunState,
  flushRunEvents,
  initialFlowRunDisplay,
  queueEdgeDecision,
  queueNodeUpdate,
  setFlowRunState,
  showFinishedRun,
  showStartedRun,
} from "./flow_run_store";

const update = (node_id: string, state: FlowNodeUpdate["state"], more: Partial<FlowNodeUpdate> = {}): FlowNodeUpdate => ({
  node_id,
  state,
  iteration: null,
  at_ms: 0,
  duration_ms: state === "running" ? null : 3,
  detail: "",
  output: null,
  output_truncated: false,
  error: null,
  port: null,
  wait_ms: null,
  execution_id: null,
  ...more,
});

const summary = (run_id: string): FlowRunSummary =>
  ({
    run_id,
    flow_id: "f",
    flow_name: "F",
    trigger: "manual",
    status: "success",
    duration_ms: 5,
    error: null,
    nodes: [{ node_id: "a", state: "success", detail: "done", output: null, output_truncated: false, error: null, port: "out", duration_ms: 3, execution_id: null, executions: 1 }],
    succeeded: 1,
    failed: 0,
    skipped: 0,
    variables: "{}",
    started_at: "",
  }) as unknown as FlowRunSummary;

describe("the run display takes a frame's events together", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    setFlowRunState(initialFlowRunDisplay());
    showStartedRun("r1");
  });
  afterEach(() => vi.useRealTimers());

  it("shows nothing of a queued event until the frame, then every event in arrival order", () => {
    queueNodeUpdate("r1", update("a", "running"));
    queueNodeUpdate("r1", update("a", "success", { detail: "done", port: "out" }));
    queueEdgeDecision("r1", "e1", true);
    queueEdgeDecision("r1", "e2", false);
    expect(flowRunState.nodeRuns.a).toBeUndefined();
    flushRunEvents();
    expect(flowRunState.nodeRuns.a).toMatchObject({ state: "success", detail: "done", port: "out", executions: 1 });
    expect({ ...flowRunState.edgeRuns }).toEqual({ e1: "fired", e2: "cut" });
    expect({ ...flowRunState.pulses }).toEqual({ e1: 1 });
  });

  it("counts every firing of a wire in one frame as a pulse", () => {
    queueEdgeDecision("r1", "e1", true);
    queueEdgeDecision("r1", "e1", true);
    flushRunEvents();
    queueEdgeDecision("r1", "e1", true);
    flushRunEvents();
    expect(flowRunState.pulses.e1).toBe(3);
  });

  it("applies the queue without a frame after the fallback delay", () => {
    queueNodeUpdate("r1", update("a", "running"));
    vi.advanceTimersByTime(100);
    expect(flowRunState.nodeRuns.a?.state).toBe("running");
  });

  it("leaves out events of a run that is not on display", () => {
    queueNodeUpdate("r0", update("a", "running"));
    queueEdgeDecision("r0", "e1", true);
    flushRunEvents();
    expect(flowRunState.nodeRuns.a).toBeUndefined();
    expect(flowRunState.pulses.e1).toBeUndefined();
  });

  it("takes a burst over several frames, never more than a frame's budget at once, in order", () => {
    const clock = vi.spyOn(performance, "now");
    let now = 0;
    // Every look at the clock finds a few milliseconds gone: a frame's budget runs out.
    clock.mockImplementation(() => (now += 4));
    for (let i = 0; i < 200; i++) queueEdgeDecision("r1", `e${i}`, true);
    flushRunEvents();
    const first = Object.keys(flowRunState.pulses).length;
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(200);
    expect(flowRunState.pulses.e0).toBe(1);
    for (let frame = 0; frame < 50 && Object.keys(flowRunState.pulses).length < 200; frame++) flushRunEvents();
    expect(Object.keys(flowRunState.pulses)).toHaveLength(200);
    clock.mockRestore();
  });

  it("ends a run that a new one replaces before the new one starts", async () => {
    const shown = showFinishedRun("r1", summary("r1"));
    showStartedRun("r2");
    await shown;
    expect(flowRunState.runState).toBe("running");
    expect(flowRunState.shownRunId).toBe("r2");
  });

  it("drops what a new run replaces", () => {
    queueNodeUpdate("r1", update("a", "running"));
    showStartedRun("r2");
    flushRunEvents();
    expect(flowRunState.nodeRuns.a).toBeUndefined();
    expect(flowRunState.shownRunId).toBe("r2");
  });

  it("applies the queued events before the summary when the run ends", async () => {
    queueNodeUpdate("r1", update("a", "running"));
    queueNodeUpdate("r1", update("a", "success", { iteration: 0 }));
    const shown = showFinishedRun("r1", summary("r1"));
    expect(flowRunState.runState).toBe("running");
    flushRunEvents();
    await shown;
    expect(flowRunState.runState).toBe("success");
    expect(flowRunState.nodeRuns.a).toMatchObject({ state: "success", detail: "done" });
    expect(flowRunState.nodeRuns.a?.iterations).toHaveLength(1);
  });
});
