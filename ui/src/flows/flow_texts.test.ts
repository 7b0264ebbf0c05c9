import { describe, expect, it } from "vitest";
import type { FlowListItem } from "../gen/commands";
import { filterFlows, flowCardLine, flowFileName, formatFlowDuration, formatInterval } from "./flow_texts";

describe("flow text forms", () => {
  it.each([
    ["My Flow!", "my-flow.flow.json"],
    ["!!!", "flow.flow.json"],
    ["  Login -> Profile v2 ", "login-profile-v2.flow.json"],
    ["Ünïcode", "n-code.flow.json"],
  ])("file name of %j is %s", (name, expected) => expect(flowFileName(name)).toBe(expected));

  it.each([
    [3600, "1 h"],
    [7200, "2 h"],
    [120, "2 min"],
    [90, "90 s"],
    [45, "45 s"],
  ])("interval %d s is %s", (secs, expected) => expect(formatInterval(secs)).toBe(expected));

  it.each([
    [999, "999 ms"],
    [0.4, "0 ms"],
    [1250, "1.25 s"],
    [9999, "10.00 s"],
    [12500, "12.5 s"],
  ])("duration %d ms is %s", (ms, expected) => expect(formatFlowDuration(ms)).toBe(expected));
});

describe("flow cards", () => {
  const flow = (patch: Partial<FlowListItem>): FlowListItem => ({ id: "f", name: "Flow 1", node_count: 1, updated_at: "", schedule_secs: null, last_run: null, running: false, ...patch });
  const run = { run_id: "r", status: "success", started_at: "2026-01-01T00:00:00Z", duration_ms: 1250, trigger: "manual" } as const;
  it.each([
    [flow({}), "1 node · never run"],
    [flow({ node_count: 3, running: true, schedule_secs: 60 }), "3 nodes · running…"],
    [flow({ node_count: 2, schedule_secs: 3600, last_run: run }), "2 nodes · scheduled every 1 h"],
    [flow({ node_count: 2, last_run: run }), "2 nodes · last run passed 1.25 s"],
    [flow({ node_count: 2, last_run: { ...run, status: "failed", duration_ms: 40 } }), "2 nodes · last run failed 40 ms"],
  ])("%j reads %s", (item, expected) => expect(flowCardLine(item)).toBe(expected));

  it("filters by the trimmed name in lower case", () => {
    const list = [flow({ id: "a", name: "Login Flow" }), flow({ id: "b", name: "Checkout" })];
    expect(filterFlows(list, "  LOGIN ").map((f) => f.id)).toEqual(["a"]);
    expect(filterFlows(list, "zz")).toEqual([]);
    expect(filterFlows(list, " ")).toHaveLength(2);
  });
});
