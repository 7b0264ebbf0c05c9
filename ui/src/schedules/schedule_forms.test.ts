import { describe, expect, it } from "vitest";
import type { ScheduleRun } from "../gen/commands";
import { alertsAfter, CRON_PRESETS, latencyValue, nameForTarget, newScheduleDraft, presetActive, responseBars, scheduleDuration, scheduleRelativeTime } from "./schedule_forms";

const run = (id: string, schedule_id: string, status: ScheduleRun["status"] = "failed", avg_ms = 10): ScheduleRun => ({
  id, schedule_id, schedule_name: schedule_id, trigger: "schedule", status, started_at: "2026-01-01T00:00:00Z", duration_ms: 1,
  requests_total: 1, requests_passed: 0, pass_rate: 0, tests_passed: 0, tests_failed: 0, avg_ms, max_ms: avg_ms, slow_requests: 0, message: null, results: [],
});

describe("new draft", () => {
  it.each([
    ["the first collection, whole", [{ id: "c1", name: "Shop" }, { id: "c2", name: "Other" }], "Shop health check", "c1"],
    ["without collections", [], "Health check", ""],
  ])("%s", (_case, collections, name, collectionId) => {
    expect(newScheduleDraft(collections)).toEqual({
      id: "", name, cron: "*/5 * * * *", target: { kind: "collection", collection_id: collectionId, folder_path: null },
      environment_id: null, enabled: true, latency_threshold_ms: null, notify_on_failure: true,
    });
  });
});

describe("name after a change of target", () => {
  it.each([
    ["collection default, to a flow", "Shop health check", "Shop", "Nightly", "Nightly health check"],
    ["collection default, to no flow", "Shop health check", "Shop", undefined, "Health check"],
    ["no-target default, to a collection", "Health check", undefined, "Shop", "Shop health check"],
    ["a name the user gave", "Checkout smoke", "Shop", "Nightly", "Checkout smoke"],
    ["another target's default", "Other health check", "Shop", "Nightly", "Other health check"],
  ])("%s", (_case, name, oldTarget, newTarget, expected) => {
    expect(nameForTarget(name, oldTarget, newTarget)).toBe(expected);
  });
});

describe("presets", () => {
  it("are the seven expressions in their order", () => {
    expect(CRON_PRESETS.map((p) => p.cron)).toEqual(["*/30 * * * * *", "*/1 * * * *", "*/5 * * * *", "*/15 * * * *", "0 * * * *", "0 9 * * *", "0 9 * * 1-5"]);
  });
  it.each([
    ["  */5 * * * *  ", "*/5 * * * *", true],
    ["*/5 * * * *", "*/5 * * * *", true],
    ["*/5  * * * *", "*/5 * * * *", false],
    ["*/5 * * *", "*/5 * * * *", false],
  ])("%j highlights %j: %s", (cron, preset, active) => {
    expect(presetActive(cron, preset)).toBe(active);
  });
});

describe("latency field", () => {
  it.each([
    [0, null],
    ["", null],
    ["off", null],
    [-1, null],
    ["-1", null],
    [250.7, 250],
    ["250.7", 250],
    [Number.NaN, null],
  ])("%j stores %j", (input, stored) => {
    expect(latencyValue(input)).toBe(stored);
  });
});

describe("relative time and duration", () => {
  const now = Date.parse("2026-03-01T12:00:00Z");
  const at = (seconds: number) => new Date(now + seconds * 1000).toISOString();
  it.each([
    [at(30), "in 30 s"],
    [at(-30), "30 s ago"],
    [at(-300), "5 min ago"],
    [at(59.6), "in 1 min"],
    [at(7200), "in 2 h"],
    [at(-7000), "2 h ago"],
    [null, "—"],
    ["not a time", "—"],
  ])("%s -> %s", (time, text) => {
    expect(scheduleRelativeTime(time, now, "en-US")).toBe(text);
  });
  it("a day or more away shows the date and time", () => {
    const time = at(86400);
    expect(scheduleRelativeTime(time, now, "en-US")).toBe(new Date(time).toLocaleString("en-US"));
  });
  it.each([
    [999.4, "999 ms"],
    [1000, "1.00 s"],
    [12345, "12.35 s"],
  ])("duration %d -> %s", (ms, text) => {
    expect(scheduleDuration(ms)).toBe(text);
  });
});

describe("alerts", () => {
  const ids = (list: ScheduleRun[]) => list.map((r) => r.id);
  it("six failing schedules keep the newest five", () => {
    let alerts: ScheduleRun[] = [];
    for (let i = 1; i <= 6; i++) alerts = alertsAfter(alerts, run(`r${i}`, `s${i}`), true);
    expect(ids(alerts)).toEqual(["r6", "r5", "r4", "r3", "r2"]);
  });
  it.each([
    ["a second failure of one schedule replaces its alert", run("r3", "a"), true, ["r3", "r2"]],
    ["a passed run removes its schedule's alert", run("r3", "a", "passed"), false, ["r2"]],
    ["a failed run without an alert changes nothing", run("r3", "a"), false, ["r2", "r1"]],
  ])("%s", (_case, next, alert, expected) => {
    const alerts = [run("r2", "b"), run("r1", "a")];
    expect(ids(alertsAfter(alerts, next, alert))).toEqual(expected);
  });
});

describe("response-time bars", () => {
  it("the newest 40 runs, oldest first, at least 8 % high, failed ones marked", () => {
    const runs = Array.from({ length: 45 }, (_, i) => run(`r${i}`, "a", i % 2 ? "passed" : "failed", i === 0 ? 200 : 1));
    const bars = responseBars(runs);
    expect(bars.length).toBe(40);
    expect(bars.at(-1)!.run.id).toBe("r0");
    expect(bars.at(-1)!.height).toBe(100);
    expect(bars[0].height).toBe(8);
    expect(bars.filter((b) => b.failed).map((b) => b.run.id).at(-1)).toBe("r0");
  });
  it("averages of 0 keep the largest at least 1", () => {
    expect(responseBars([run("a", "s", "passed", 0)]).map((b) => b.height)).toEqual([8]);
  });
});
