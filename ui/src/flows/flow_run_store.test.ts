import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createEffect, createRoot } from "solid-js";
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

  it("takes a whole burst in one frame, writing each node and wire once", () => {
    const seen: string[] = [];
    const dispose = createRoot((dispose) => {
      createEffect(() => seen.push(flowRunState.nodeRuns.n7?.state ?? "none"));
      return dispose;
    });
    for (let i = 0; i < 300; i++) {
      queueNodeUpdate("r1", update(`n${i}`, "running"));
      queueNodeUpdate("r1", update(`n${i}`, "success"));
    }
    for (let i = 0; i < 400; i++) queueEdgeDecision("r1", `e${i % 200}`, i % 200 !== 5);
    flushRunEvents();
    expect(Object.keys(flowRunState.nodeRuns)).toHaveLength(300);
    expect(flowRunState.nodeRuns.n7).toMatchObject({ state: "success", executions: 1 });
    expect(seen).toEqual(["none", "success"]);
    expect(Object.keys(flowRunState.pulses)).toHaveLength(199);
    expect(flowRunState.pulses.e0).toBe(2);
    expect(flowRunState.edgeRuns.e5).toBe("cut");
    dispose();
  });

  it("applies a run's end after the events before it and the next run's events after it", async () => {
    queueNodeUpdate("r1", update("a", "running"));
    const shown = showFinishedRun("r1", summary("r1"));
    queueNodeUpdate("r1", update("b", "running"));
    flushRunEvents();
    await shown;
    expect(flowRunState.runState).toBe("success");
    expect(flowRunState.nodeRuns.a).toMatchObject({ state: "success", detail: "done" });
    expect(flowRunState.nodeRuns.b?.state).toBe("running");
  });

  it("draws a frame's node and wire events and the run's end in one change", async () => {
    const seen: string[] = [];
    const dispose = createRoot((dispose) => {
      createEffect(() => seen.push(`${flowRunState.nodeRuns.a?.state ?? "none"} ${flowRunState.edgeRuns.e1 ?? "-"} ${flowRunState.runState}`));
      return dispose;
    });
    queueNodeUpdate("r1", update("a", "running"));
    queueEdgeDecision("r1", "e1", true);
    const shown = showFinishedRun("r1", summary("r1"));
    flushRunEvents();
    await shown;
    expect(seen).toEqual(["none - running", "success fired success"]);
    dispose();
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

  // When a run's events and its end come in one frame, the summary alone writes the node
  // records: what the events said must not outlive it, and what only the events carry (the
  // iterations) must reach it, whether the node had a record before the frame or not.
  it.each([
    ["a node first seen in the frame", false],
    ["a node with a record from an earlier frame", true],
  ])("ends a run within one frame from its summary: %s", async (_name, earlier) => {
    if (earlier) {
      queueNodeUpdate("r1", update("a", "running"));
      queueNodeUpdate("r1", update("a", "success", { iteration: 0, detail: "item 0" }));
      flushRunEvents();
    }
    const seen: string[] = [];
    const dispose = createRoot((dispose) => {
      createEffect(() => seen.push(`${flowRunState.nodeRuns.a?.detail ?? "-"} ${flowRunState.nodeRuns.gone?.state ?? "-"} ${flowRunState.edgeRuns.e1 ?? "-"}`));
      return dispose;
    });
    queueNodeUpdate("r1", update("a", "running"));
    queueNodeUpdate("r1", update("a", "success", { iteration: 1, detail: "item 1", duration_ms: 9 }));
    queueNodeUpdate("r1", update("gone", "running"));
    queueEdgeDecision("r1", "e1", true);
    const shown = showFinishedRun("r1", summary("r1"));
    flushRunEvents();
    await shown;
    expect(seen.slice(1)).toEqual(["done - fired"]);
    expect(flowRunState.nodeRuns.a).toMatchObject({ state: "success", detail: "done", durationMs: 3, executions: 1, waitMs: null });
    expect(flowRunState.nodeRuns.a?.iterations.map((i) => i.detail)).toEqual(earlier ? ["item 0", "item 1"] : ["item 1"]);
    expect(flowRunState.nodeRuns.gone).toBeUndefined();
    expect(flowRunState.pulses.e1).toBe(1);
    dispose();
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
