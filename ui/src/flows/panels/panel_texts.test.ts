import { describe, expect, it } from "vitest";
import type { FlowNode, FlowNodeConfig, SavedRequestItem } from "../../gen/commands";
import {
  checkNodeKey,
  firstIssueNode,
  flowStatusText,
  httpConfigFromRequest,
  intervalForUnit,
  intervalFromNumber,
  intervalUnit,
  KEY_FORM_MESSAGE,
  KEY_TAKEN_MESSAGE,
  maxIterationsFrom,
  pausedScheduleSecs,
  pausedScheduleTexts,
  requestTabFromNode,
  runnableRequestGroups,
  runRowText,
  saveStateText,
  variableRows,
  waitMsFrom,
  type StatusInputs,
} from "./panel_texts";

const idle: StatusInputs = { runState: "idle", runError: null, runSummary: null, nodeRuns: {}, nodeCount: 1, history: [] };
const summary = { run_id: "r2", status: "success" as const, duration_ms: 1250, succeeded: 3, failed: 0 };

describe("the header's status line", () => {
  it.each<[string, Partial<StatusInputs>, string]>([
    ["a new flow", {}, "Not run yet · 1 node"],
    ["a new flow of three nodes", { nodeCount: 3 }, "Not run yet · 3 nodes"],
    [
      "running: done counts neither idle nor running nodes",
      { runState: "running", nodeCount: 5, nodeRuns: { a: { state: "success" }, b: { state: "skipped" }, c: { state: "running" }, d: { state: "idle" } } },
      "Running… 2 of 5 nodes done",
    ],
    ["running wins over a summary", { runState: "running", runSummary: summary, nodeCount: 2 }, "Running… 0 of 2 nodes done"],
    ["the newest run", { runState: "success", runSummary: summary, nodeCount: 4, history: [{ run_id: "r2" }, { run_id: "r1" }] }, "Last run passed in 1.25 s · 3 of 4 nodes ran"],
    ["an older run", { runState: "success", runSummary: summary, nodeCount: 4, history: [{ run_id: "r3" }, { run_id: "r2" }] }, "Last run passed in 1.25 s · 3 of 4 nodes ran · older run"],
    ["a failed run", { runState: "failed", runSummary: { ...summary, status: "failed", failed: 1, duration_ms: 40 }, nodeCount: 4 }, "Last run failed in 40 ms · 4 of 4 nodes ran"],
    ["a cancelled run", { runSummary: { ...summary, status: "cancelled", succeeded: 1 }, nodeCount: 3 }, "Last run was cancelled in 1.25 s · 1 of 3 nodes ran"],
    ["a run that could not start", { runState: "failed", runError: "Condition needs an expression" }, "Could not run: fix the problems shown on the nodes"],
  ])("%s", (_name, change, text) => {
    expect(flowStatusText({ ...idle, ...change })).toBe(text);
  });

  it("follows it with the save's progress, saving first", () => {
    expect([saveStateText(true, true), saveStateText(false, true), saveStateText(false, false)]).toEqual(["Saving…", "Unsaved changes", "Saved"]);
  });
});

describe("issues and keys", () => {
  it("jumps to the first issue that names a node, past one that names none", () => {
    expect(firstIssueNode([{ node_id: null, edge_id: null, message: "No Start" }, { node_id: "n2", edge_id: null, message: "x" }, { node_id: "n3", edge_id: null, message: "y" }])).toBe("n2");
    expect(firstIssueNode([{ node_id: null, edge_id: "e1", message: "dangling" }])).toBeNull();
  });

  const nodes = [
    { id: "a", key: "start" },
    { id: "b", key: "node1" },
  ];
  it.each<[string, { key: string } | { error: string }]>([
    ["2x", { error: KEY_FORM_MESSAGE }],
    ["", { error: KEY_FORM_MESSAGE }],
    ["my-key", { error: KEY_FORM_MESSAGE }],
    ["start", { error: KEY_TAKEN_MESSAGE }],
    ["  login_2 ", { key: "login_2" }],
    ["node1", { key: "node1" }],
    ["_x", { key: "_x" }],
  ])("key %j for node b", (text, result) => {
    expect(checkNodeKey(text, nodes, "b")).toEqual(result);
  });
});

describe("number fields", () => {
  it.each<[number, number]>([
    [300, 60],
    [7200, 3600],
    [45, 1],
    [0, 3600],
  ])("%i s shows in units of %i s", (secs, unit) => {
    expect(intervalUnit(secs)).toBe(unit);
  });

  it.each<[string, number, number]>([
    ["300 s switched to minutes", intervalForUnit(300, 60), 300],
    ["90 s switched to hours", intervalForUnit(90, 3600), 3600],
    ["7200 s switched to seconds", intervalForUnit(7200, 1), 7200],
    ["2 hours", intervalFromNumber("2", 3600), 7200],
    ["abc minutes", intervalFromNumber("abc", 60), 60],
    ["0 seconds", intervalFromNumber("0", 1), 1],
    ["2.6 minutes", intervalFromNumber("2.6", 60), 180],
  ])("%s stores %i", (_name, stored, expected) => {
    expect(stored).toBe(expected);
  });

  it.each<[string, number, number]>([
    ["0", 1, 0],
    ["-5", 1, 0],
    ["2.4", 2, 2],
    ["abc", 1, 0],
    ["", 1, 0],
    ["1500", 1500, 1500],
  ])("%j gives max iterations %i and a wait of %i ms", (text, iterations, wait) => {
    expect([maxIterationsFrom(text), waitMsFrom(text)]).toEqual([iterations, wait]);
  });
});

describe("the flow variables table", () => {
  it.each<[string, { name: string; value: string }[]]>([
    ['{"token":"abc","n":2,"list":[1],"o":{"a":null}}', [
      { name: "token", value: "abc" },
      { name: "n", value: "2" },
      { name: "list", value: "[1]" },
      { name: "o", value: '{"a":null}' },
    ]],
    ["{}", []],
    ["[]", []],
    ["not json", []],
    ["null", []],
    ['"text"', []],
  ])("%s", (text, rows) => {
    expect(variableRows(text)).toEqual(rows);
  });
});

describe("runs and saved requests", () => {
  it("reads a run row with its trigger", () => {
    expect(runRowText({ status: "success", duration_ms: 312, trigger: "manual" })).toBe("success · 312 ms · manual");
    expect(runRowText({ status: "failed", duration_ms: 2500, trigger: "schedule" })).toBe("failed · 2.50 s · scheduled");
  });

  const request = (fields: Partial<SavedRequestItem>): SavedRequestItem =>
    ({
      id: "r1",
      name: "Login",
      method: "POST",
      url: "https://api.test/login",
      headers: [{ id: "h1", key: "X-A", value: "1", description: "", enabled: false }],
      body: '{"u":"x","p":"y"}',
      body_mode: "raw",
      raw_language: "json",
      disabled_json_paths: ["/p"],
      protocol: "http",
      ...fields,
    }) as SavedRequestItem;

  it("offers HTTP and GraphQL requests by collection, leaving empty collections out", () => {
    const groups = runnableRequestGroups([
      { name: "A", requests: [request({ id: "1" }), request({ id: "2", protocol: "websocket" }), request({ id: "3", protocol: "graphql" })] },
      { name: "B", requests: [request({ id: "4", protocol: "grpc" })] },
    ]);
    expect(groups.map((g) => [g.collection, g.requests.map((r) => r.id)])).toEqual([["A", ["1", "3"]]]);
  });

  it("copies a raw request whole, and a form request without its body", () => {
    const raw = httpConfigFromRequest(request({}), { fail_on_error_status: true });
    expect(raw).toMatchObject({ request_id: null, method: "POST", url: "https://api.test/login", body: '{"u":"x","p":"y"}', body_language: "json", disabled_body_paths: ["/p"], fail_on_error_status: true });
    expect(raw.headers).toEqual(request({}).headers);
    const form = httpConfigFromRequest(request({ body_mode: "form_data" }), {});
    expect([form.body, form.disabled_body_paths]).toEqual(["", []]);
  });

  it("opens an inline node as a request tab, raw only with a body its method sends", () => {
    const config = { method: "POST" as const, url: "http://x", headers: [{ id: "", key: "A", value: "b", description: "", enabled: true }], body: "{}", disabled_body_paths: ["/a"] };
    const tab = requestTabFromNode("Login", config, () => "h-new");
    expect(tab).toMatchObject({ name: "Login", method: "POST", body_mode: "raw", raw_language: "json", disabled_json_paths: ["/a"], body: "{}" });
    expect(tab.headers?.[0]?.id).toBe("h-new");
    expect(requestTabFromNode("x", { ...config, method: "GET" }, () => "h").body_mode).toBe("none");
    expect(requestTabFromNode("x", { ...config, body: "  " }, () => "h").body_mode).toBe("none");
    expect(requestTabFromNode("x", {}, () => "h")).toMatchObject({ method: "GET", url: "", body_mode: "none" });
  });
});

describe("a schedule kept but switched off", () => {
  const node = (config: FlowNodeConfig): FlowNode => ({ id: "n", key: "n", label: "", x: 0, y: 0, config });
  it.each<[string, FlowNodeConfig[], number | null]>([
    ["an imported scheduled flow", [{ kind: "start", trigger: "schedule", every_secs: 60, schedule_paused: true }], 60],
    ["every 0 s counts as 1 s", [{ kind: "start", trigger: "schedule", every_secs: 0, schedule_paused: true }], 1],
    ["a schedule that is on", [{ kind: "start", trigger: "schedule", every_secs: 60, schedule_paused: false }], null],
    ["a flow run by hand", [{ kind: "start", trigger: "manual", every_secs: 60, schedule_paused: true }], null],
    [
      "the first scheduled Start node decides",
      [
        { kind: "start", trigger: "manual", every_secs: 5, schedule_paused: true },
        { kind: "start", trigger: "schedule", every_secs: 7200, schedule_paused: true },
      ],
      7200,
    ],
    ["no Start node", [{ kind: "delay", ms: 5 }], null],
  ])("%s", (_name, configs, secs) => {
    expect(pausedScheduleSecs({ nodes: configs.map(node) })).toBe(secs);
  });
  it("says when it would run", () => {
    expect(pausedScheduleTexts(7200)).toEqual({
      pill: "Schedule off",
      title: "This flow was imported: it runs every 2 h once you switch its schedule on. Until then it runs only when you start it.",
    });
  });
});
