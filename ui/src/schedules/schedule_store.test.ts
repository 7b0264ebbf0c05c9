import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ScheduleListItem, ScheduleRun } from "../gen/commands";
import { setCollectionState } from "../collections/collection_store";
import { collection } from "../collections/fixtures.test_support";
import { setShellState } from "../workbench/shell_store";
import { setToastState, toastState } from "../workbench/toast_store";
import {
  handleScheduleEvent,
  initialScheduleState,
  loadScheduleRuns,
  newSchedule,
  openSchedule,
  editSchedule,
  runScheduleNow,
  saveSchedule,
  scheduleBadgeCount,
  scheduleState,
  setScheduleBadgeCount,
  setScheduleState,
} from "./schedule_store";
import { answeringBridge as bridge } from "../bridge/answering_bridge.test_support";


const run = (id: string, schedule_id: string, status: ScheduleRun["status"] = "failed"): ScheduleRun => ({
  id, schedule_id, schedule_name: `${schedule_id} check`, trigger: "manual", status, started_at: "2026-01-01T00:00:00Z", duration_ms: 5,
  requests_total: 3, requests_passed: status === "passed" ? 3 : 1, pass_rate: 0, tests_passed: 0, tests_failed: 0, avg_ms: 12.4, max_ms: 20,
  slow_requests: 0, message: status === "passed" ? null : "2 of 3 requests failed", results: [],
});
const item = (id: string): ScheduleListItem => ({
  schedule: { id, name: `${id} check`, cron: "*/5 * * * *", target: { kind: "collection", collection_id: "c1", folder_path: null }, enabled: true },
  target_label: "Shop", next_run_at: null, cron_error: null, running: false, last_run: null, stats: { runs: 0, passed: 0, pass_rate: 0, avg_ms: 0 },
});
const toasts = () => toastState.toasts.map((t) => [t.kind, t.title, t.message]);
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  setToastState("toasts", []);
  setCollectionState({ collections: [collection("c1", "Shop", [], [])] });
  setScheduleState(initialScheduleState());
  setScheduleBadgeCount(0);
  setShellState("mainViewMode", "request");
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("cron preview", () => {
  it("asks once, 250 ms after the last change, and drops a reply for an expression changed meanwhile", async () => {
    vi.useFakeTimers();
    let answer!: (times: string[]) => void;
    const calls = bridge({ schedule_preview: () => new Promise<string[]>((r) => (answer = r)) });
    newSchedule();
    editSchedule((d) => { d.cron = "*/10 * * * *"; });
    await vi.advanceTimersByTimeAsync(249);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual([["schedule_preview", { cron: "*/10 * * * *", count: 5 }]]);
    editSchedule((d) => { d.cron = "0 9 * * *"; });
    answer(["2026-01-01T00:10:00+00:00"]);
    await vi.advanceTimersByTimeAsync(0);
    expect(scheduleState.preview).toEqual([]);
  });

  it("an invalid expression empties the list and keeps the engine's message", async () => {
    vi.useFakeTimers();
    bridge({ schedule_preview: () => Promise.reject({ kind: "Validation", message: "this one has 4" }) });
    newSchedule();
    editSchedule((d) => { d.cron = "*/5 * * *"; });
    await vi.advanceTimersByTimeAsync(250);
    expect([scheduleState.preview, scheduleState.previewError]).toEqual([[], "this one has 4"]);
  });
});

describe("runs and events", () => {
  it("runs of a schedule no longer selected are dropped", async () => {
    let answer!: (runs: ScheduleRun[]) => void;
    bridge({ schedule_runs: () => new Promise<ScheduleRun[]>((r) => (answer = r)) });
    setScheduleState({ selectedId: "a" });
    const loading = loadScheduleRuns("a");
    setScheduleState({ selectedId: "b" });
    answer([run("r1", "a")]);
    await loading;
    expect(scheduleState.runs).toEqual([]);
  });

  it("a finished run with an alert outside the view: first in the selected runs, an alert, the badge and a toast", async () => {
    bridge({ schedule_list: () => [item("a")] });
    setScheduleState({ selectedId: "a", runs: Array.from({ length: 200 }, (_, i) => run(`old${i}`, "a", "passed")), runningNow: ["a"] });
    handleScheduleEvent({ type: "run_finished", run: run("r1", "a"), alert: true });
    await settle();
    expect([scheduleState.runs.length, scheduleState.runs[0].id, scheduleState.runningNow]).toEqual([200, "r1", []]);
    expect(scheduleState.alerts.map((a) => a.id)).toEqual(["r1"]);
    expect(scheduleBadgeCount()).toBe(1);
    expect(toasts()).toEqual([["error", "Health check failed: a check", "2 of 3 requests failed"]]);
  });

  it("an alert while the view is shown leaves the badge alone; a passed run clears the alert", async () => {
    bridge({ schedule_list: () => [item("a")] });
    setShellState("mainViewMode", "schedules");
    handleScheduleEvent({ type: "run_finished", run: run("r1", "a"), alert: true });
    expect(scheduleBadgeCount()).toBe(0);
    handleScheduleEvent({ type: "run_finished", run: run("r2", "a", "passed"), alert: false });
    expect(scheduleState.alerts).toEqual([]);
    await settle();
  });

  it("a run's reload changes the rows in place: each keeps its item, with the new figures", async () => {
    const ran = item("b");
    ran.stats = { runs: 1, passed: 1, pass_rate: 100, avg_ms: 12 };
    let list = [item("a"), item("b")];
    bridge({ schedule_list: () => list });
    handleScheduleEvent({ type: "changed" });
    await settle();
    const [a, b] = scheduleState.list;
    list = [item("a"), ran];
    handleScheduleEvent({ type: "run_finished", run: run("r1", "b", "passed"), alert: false });
    await settle();
    expect(scheduleState.list[0]).toBe(a);
    expect(scheduleState.list[1]).toBe(b);
    expect(scheduleState.list[1].stats.runs).toBe(1);
  });

  it("opening the view resets the badge", () => {
    bridge({});
    setScheduleBadgeCount(3);
    openSchedule(null);
    expect(scheduleBadgeCount()).toBe(0);
  });
});

describe("save and run now", () => {
  it("a new schedule's save takes the saved id, loads its runs and says Schedule created", async () => {
    const saved = { ...item("s1").schedule, name: "Shop health check" };
    const calls = bridge({ schedule_save: () => saved, schedule_list: () => [item("s1")], schedule_runs: () => [], schedule_preview: () => [] });
    newSchedule();
    expect(await saveSchedule()).toBe(true);
    await settle();
    expect([scheduleState.selectedId, scheduleState.dirty]).toEqual(["s1", false]);
    expect(calls.map((c) => c[0])).toEqual(["schedule_save", "schedule_list", "schedule_runs"]);
    expect(calls[0][1].schedule).toMatchObject({ id: "", name: "Shop health check", cron: "*/5 * * * *" });
    expect(toasts()).toEqual([["success", "Schedule created", "Shop health check"]]);
  });

  it("a refused save keeps the draft dirty and says why", async () => {
    bridge({ schedule_save: () => Promise.reject({ kind: "Validation", message: "no target" }) });
    newSchedule();
    expect(await saveSchedule()).toBe(false);
    expect(scheduleState.dirty).toBe(true);
    expect(toasts()).toEqual([["error", "Could not save the schedule", "no target"]]);
  });

  it.each([
    ["passed", [["success", "a check: passed", "3/3 requests · avg 12 ms"]]],
    ["failed", []],
  ] as const)("run now, %s", async (status, expected) => {
    bridge({ schedule_run_now: () => run("r1", "a", status) });
    await runScheduleNow("a");
    expect(toasts()).toEqual(expected);
  });

  it("run now does nothing while that schedule's check runs", async () => {
    const calls = bridge({});
    setScheduleState({ runningNow: ["a"] });
    await runScheduleNow("a");
    expect(calls).toEqual([]);
  });
});
