import { describe, expect, it } from "vitest";
import type { FlowEdge, FlowNode, FlowNodeConfig, FlowNodeUpdate } from "../gen/commands";
import { FLOW_KINDS } from "./flow_kinds";
import { checkConnection, LOOP_REFUSAL, MAX_ITERATION_RECORDS, mergeNodeUpdate, newFlowId, nextNodeKey, nodeDisplayLabel, START_INPUT_REFUSAL, type NodeRunRecord } from "./flow_rules";

function node(id: string, config: FlowNodeConfig, key = id, label = ""): FlowNode {
  return { id, key, label, x: 0, y: 0, config };
}

describe("node identity", () => {
  it.each([
    [["start", "node1", "node3"], "http", "node2"],
    [[], "start", "start"],
    [["start"], "start", "node1"],
    [["node1", "node2"], "delay", "node3"],
  ] as const)("keys %j + %s give %s", (keys, kind, expected) => {
    expect(nextNodeKey(keys.map((key) => ({ key })), kind)).toBe(expected);
  });

  it("ids carry their prefix and differ", () => {
    const a = newFlowId("node");
    expect(a).toMatch(/^node-[0-9a-f-]{36}$/);
    expect(newFlowId("node")).not.toBe(a);
    expect(newFlowId("h")).toMatch(/^h-/);
  });
});

describe("display labels", () => {
  it.each([
    ["  Login  ", { kind: "condition", expression: "$.ok" }, "Login"],
    ["", { kind: "condition", expression: " $.ok " }, "If $.ok"],
    ["", { kind: "condition", expression: "  " }, "Condition"],
    ["", { kind: "delay", ms: 1500 }, `Delay ${(1500).toLocaleString()} ms`],
    ["", { kind: "http" }, "HTTP Request"],
    ["", { kind: "loop", items: "$.body" }, "For Each"],
  ] as [string, FlowNodeConfig, string][])("label %j of %j shows %j", (label, config, expected) => {
    expect(nodeDisplayLabel({ label, config })).toBe(expected);
  });

  it("groups the delay's digits in the en-US form", () => {
    expect((1500).toLocaleString("en-US")).toBe("1,500");
  });
});

describe("connecting nodes", () => {
  const nodes = [node("s", FLOW_KINDS.start.defaults()), node("a", { kind: "delay", ms: 1 }), node("b", { kind: "delay", ms: 1 }), node("c", { kind: "delay", ms: 1 })];
  const wire = (source: string, target: string, port = "out"): FlowEdge => ({ id: `${source}-${target}`, source, source_port: port, target });
  it.each([
    ["into Start", [], "a", "s", { add: false, refusal: START_INPUT_REFUSAL }],
    ["unknown target", [], "a", "zz", { add: false, refusal: null }],
    ["a repeated wire", [wire("a", "b")], "a", "b", { add: false, refusal: null }],
    ["B to A after A to B", [wire("a", "b")], "b", "a", { add: false, refusal: LOOP_REFUSAL }],
    ["A to A", [], "a", "a", { add: false, refusal: LOOP_REFUSAL }],
    ["a loop through a third node", [wire("a", "b"), wire("b", "c")], "c", "a", { add: false, refusal: LOOP_REFUSAL }],
    ["a second incoming wire", [wire("a", "c")], "b", "c", { add: true }],
    ["a second wire from one port", [wire("a", "b")], "a", "c", { add: true }],
  ] as const)("%s", (_name, edges, source, target, expected) => {
    expect(checkConnection({ nodes, edges: [...edges] }, source, "out", target)).toEqual(expected);
  });
});

describe("merging node updates", () => {
  const update = (patch: Partial<FlowNodeUpdate>): FlowNodeUpdate => ({
    node_id: "n",
    state: "success",
    iteration: null,
    at_ms: 0,
    duration_ms: null,
    detail: "",
    output: null,
    output_truncated: false,
    error: null,
    port: null,
    wait_ms: null,
    execution_id: null,
    ...patch,
  });
  const apply = (updates: Partial<FlowNodeUpdate>[]): NodeRunRecord | undefined =>
    updates.reduce<NodeRunRecord | undefined>((record, u, i) => mergeNodeUpdate(record, update(u), i), undefined);

  it("counts starts, keeps the last output and detail", () => {
    const r = apply([
      { state: "running", wait_ms: 300, detail: "Waiting 300 ms" },
      { state: "running", wait_ms: 300 },
      { state: "success", duration_ms: 301, output: "{}", port: "out", execution_id: "x1" },
    ])!;
    expect(r).toMatchObject({ state: "success", executions: 1, detail: "Waiting 300 ms", durationMs: 301, output: "{}", port: "out", executionId: "x1", waitMs: 300 });
  });

  it("a failed item keeps a For Each node failed", () => {
    const r = apply([
      { state: "running", iteration: 1 },
      { state: "failed", iteration: 1, error: "boom", detail: "500" },
      { state: "running", iteration: 2 },
      { state: "success", iteration: 2, detail: "200" },
    ])!;
    expect(r.state).toBe("failed");
    expect(r.iterations.map((i) => i.state)).toEqual(["failed", "success"]);
  });

  it("a skipped item after runs keeps the previous state and detail", () => {
    const r = apply([
      { state: "running", iteration: 0 },
      { state: "success", iteration: 0, detail: "200 OK" },
      { state: "running", iteration: 1 },
      { state: "success", iteration: 1, detail: "201 Created" },
      { state: "skipped", iteration: 2, detail: "skipped" },
    ])!;
    expect(r).toMatchObject({ state: "success", detail: "201 Created" });
  });

  it("a skipped update outside a loop is taken as it is", () => {
    expect(apply([{ state: "running" }, { state: "success" }, { state: "skipped" }])!.state).toBe("skipped");
  });

  it("keeps only the newest iteration records", () => {
    const updates: Partial<FlowNodeUpdate>[] = [];
    for (let i = 0; i <= MAX_ITERATION_RECORDS; i++) updates.push({ state: "running", iteration: i }, { state: "success", iteration: i });
    const r = apply(updates)!;
    expect(r.iterations).toHaveLength(MAX_ITERATION_RECORDS);
    expect(r.iterations[0].iteration).toBe(1);
    expect(r.iterations.at(-1)!.iteration).toBe(MAX_ITERATION_RECORDS);
    expect(r.executions).toBe(MAX_ITERATION_RECORDS + 1);
  });
});
