import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FlowDocument } from "../gen/commands";

// The engine as the store sees it when a run starts: each run request waits until the
// test answers it.
const runEngine = vi.hoisted(() => ({
  runs: [] as { flow: FlowDocument; answer: (reply: unknown) => void }[],
}));

vi.mock("../bridge/host", () => ({ isDesktop: () => true }));
vi.mock("../workbench/toasts", () => ({ errorToast: vi.fn(), showToast: vi.fn() }));
vi.mock("../gen/commands", () => ({
  commands: {
    flowRun: (flow: FlowDocument) =>
      new Promise((resolve) => {
        runEngine.runs.push({ flow, answer: resolve });
      }),
    flowSave: (flow: FlowDocument) => Promise.resolve({ status: "ok", data: flow }),
    flowValidate: () => Promise.resolve({ status: "ok", data: [] }),
    flowList: () => Promise.resolve({ status: "ok", data: [] }),
  },
}));

const store = await import("./flow_store");
const runs = await import("./flow_run_store");
const { freshNodeRun } = await import("./flow_rules");
const { setFlowState } = store;
const { flowRunState, setFlowRunState } = runs;

function runnableDocument(): FlowDocument {
  return {
    id: "f-run",
    name: "Run me",
    description: "",
    nodes: [
      { id: "s", key: "start", label: "", x: 0, y: 0, config: { kind: "start" } },
      { id: "d", key: "node1", label: "", x: 300, y: 0, config: { kind: "delay", ms: 0 } },
    ],
    edges: [{ id: "e", source: "s", source_port: "out", target: "d" }],
    viewport: { x: 0, y: 0, zoom: 1 },
    created_at: "",
    updated_at: "",
  } as FlowDocument;
}

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
}

describe("starting a run from the editor", () => {
  beforeEach(() => {
    runEngine.runs = [];
    setFlowState({ ...store.initialFlowState(), current: runnableDocument() });
    runs.clearRunDisplay();
    // The canvas still shows the run before.
    setFlowRunState({ runState: "success", runId: null, shownRunId: "run-before" });
    setFlowRunState("nodeRuns", "d", { ...freshNodeRun(), state: "success" });
    setFlowRunState("edgeRuns", "e", "fired");
    setFlowRunState("pulses", "e", 1);
  });

  const replies: [string, unknown, Partial<typeof flowRunState>][] = [
    ["an accepted run shows its id", { status: "ok", data: "run-new" }, { runState: "running", runId: "run-new", shownRunId: "run-new", runError: null }],
    [
      "a refused run ends failed with the engine's text",
      { status: "error", error: { kind: "invalid_config", message: "This flow cannot run yet: no" } },
      { runState: "failed", runId: null, shownRunId: null, runError: "This flow cannot run yet: no" },
    ],
  ];

  it.each(replies)("%s; the document sent is the one at the press and the canvas is cleared before any reply", async (_name, reply, expected) => {
    const started = store.runFlow();
    await settle();
    expect(runEngine.runs).toHaveLength(1);
    const run = runEngine.runs[0];
    // Edits after the press do not reach the run.
    store.renameFlow("Renamed while it starts");
    expect(run.flow.name).toBe("Run me");
    expect(run.flow.nodes.map((n) => n.id)).toEqual(["s", "d"]);
    // Before the engine answers, the page shows a running flow on a cleared canvas.
    expect(flowRunState.runState).toBe("running");
    expect(flowRunState.shownRunId).toBeNull();
    expect(Object.keys(flowRunState.nodeRuns)).toEqual([]);
    expect(Object.keys(flowRunState.edgeRuns)).toEqual([]);
    expect(Object.keys(flowRunState.pulses)).toEqual([]);
    run.answer(reply);
    await started;
    expect(flowRunState).toMatchObject(expected);
    expect(runEngine.runs).toHaveLength(1);
  });

  it("a second press while the first run starts sends nothing", async () => {
    const first = store.runFlow();
    await settle();
    await store.runFlow();
    expect(runEngine.runs).toHaveLength(1);
    runEngine.runs[0].answer({ status: "ok", data: "run-once" });
    await first;
    expect(flowRunState.shownRunId).toBe("run-once");
  });
});
