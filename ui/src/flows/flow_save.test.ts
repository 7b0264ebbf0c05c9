import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FlowDocument } from "../gen/commands";

// The engine as the store sees it: each save waits until the test lets it answer.
const engine = vi.hoisted(() => ({
  saves: [] as { flow: FlowDocument; answer: () => void }[],
}));

vi.mock("../bridge/host", () => ({ isDesktop: () => true }));
vi.mock("../gen/commands", () => ({
  commands: {
    flowSave: (flow: FlowDocument) =>
      new Promise((resolve) => {
        engine.saves.push({ flow, answer: () => resolve({ status: "ok", data: { ...flow, updated_at: `saved-${engine.saves.length}` } }) });
      }),
    flowValidate: () => Promise.resolve({ status: "ok", data: [] }),
    flowList: () => Promise.resolve({ status: "ok", data: [] }),
  },
}));

const store = await import("./flow_store");
const { flowState, setFlowState } = store;

function openDocument(): FlowDocument {
  return {
    id: "f1",
    name: "Flow 1",
    description: "",
    nodes: [{ id: "node-s", key: "start", label: "", x: 0, y: 0, config: { kind: "start" } }],
    edges: [],
    viewport: { x: 0, y: 0, zoom: 1 },
    created_at: "",
    updated_at: "",
  };
}

async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 100 && !condition(); i++) await new Promise((r) => setTimeout(r, 0));
  expect(condition()).toBe(true);
}

describe("saving a flow", () => {
  beforeEach(() => {
    engine.saves = [];
    setFlowState({ ...store.initialFlowState(), current: openDocument() });
  });

  it("an edit made while the save is in flight keeps the flow dirty, and the next flush sends it", async () => {
    store.renameFlow("First");
    const first = store.flushFlowSave();
    await until(() => engine.saves.length === 1);
    expect(flowState.saving).toBe(true);
    store.renameFlow("Second");
    engine.saves[0].answer();
    expect(await first).toBe(true);
    expect(flowState.dirty).toBe(true);
    expect(engine.saves[0].flow.name).toBe("First");

    const second = store.flushFlowSave();
    await until(() => engine.saves.length === 2);
    expect(engine.saves[1].flow.name).toBe("Second");
    engine.saves[1].answer();
    expect(await second).toBe(true);
    expect(flowState.dirty).toBe(false);
    expect(flowState.current?.updated_at).toBe("saved-2");
  });

  it("a flush during a save waits for it and sends nothing when nothing changed", async () => {
    store.renameFlow("Once");
    const first = store.flushFlowSave();
    await until(() => engine.saves.length === 1);
    const second = store.flushFlowSave();
    engine.saves[0].answer();
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(engine.saves).toHaveLength(1);
    expect(flowState.dirty).toBe(false);
  });

  it("the snapshot sent is independent of later edits", async () => {
    const nodeId = store.addNode("delay", 10.6, 20.2)!;
    expect(flowState.current?.nodes.find((n) => n.id === nodeId)).toMatchObject({ key: "node1", x: 11, y: 20 });
    const saved = store.flushFlowSave();
    await until(() => engine.saves.length === 1);
    store.moveNode(nodeId, 300, 300, false);
    expect(engine.saves[0].flow.nodes[1]).toMatchObject({ x: 11, y: 20 });
    engine.saves[0].answer();
    await saved;
    // A move during a drag changes the flow but does not mark it for saving.
    expect(flowState.dirty).toBe(true);
  });

  it("duplicating a node copies it 40 units right and down with a key of its own", () => {
    const nodeId = store.addNode("condition", 100, 100)!;
    store.duplicateNode(nodeId);
    const copy = flowState.current!.nodes.at(-1)!;
    expect(copy).toMatchObject({ key: "node2", x: 140, y: 140, config: { kind: "condition", expression: "$.status == 200" } });
    expect(copy.id).not.toBe(nodeId);
    expect(flowState.selectedNodeId).toBe(copy.id);
    store.duplicateNode("node-s");
    expect(flowState.current!.nodes).toHaveLength(3);
  });
});
