import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LoadTestEvent, LoadTestPoint, LoadTestReport, LoadTotals } from "../gen/commands";
import { setToastState, toastState } from "../workbench/toast_store";
import {
  finishToastOf,
  handleLoadTestEvent,
  initLoadTests,
  loadTestPoints,
  loadTestPointsVersion,
  loadTestState,
  newLoadTest,
  openLoadTestReport,
  setLoadTestState,
  startLoadTest,
  stopLoadTest,
} from "./loadtest_store";
import { answeringBridge as bridge } from "../bridge/answering_bridge.test_support";


const totals = (patch: Partial<LoadTotals> = {}): LoadTotals => ({
  elapsed_ms: 3000,
  requests: 12345,
  ok: 12340,
  failed: 5,
  errors: 0,
  error_rate_pct: 0.04,
  rps: 4115.2,
  bytes_in: 0,
  bytes_out: 0,
  connections_opened: 5,
  latency: { min_ms: 0.1, mean_ms: 1, stdev_ms: 0.2, p50_ms: 1, p75_ms: 1, p90_ms: 1, p95_ms: 1.234, p99_ms: 2, p999_ms: 3, max_ms: 4 },
  statuses: [],
  errors_by_kind: [],
  ...patch,
});
const point = (t_ms: number): LoadTestPoint => ({
  t_ms,
  active_vus: 5,
  target_vus: 5,
  rps: 4000,
  error_rps: 0,
  p50_ms: 1,
  p90_ms: 1,
  p95_ms: 1,
  p99_ms: 2,
  max_ms: 3,
  mean_ms: 1,
  bytes_in_per_s: 0,
  bytes_out_per_s: 0,
});
const report = (patch: Partial<LoadTestReport> = {}): LoadTestReport =>
  ({ run_id: "r1", name: "n", status: "completed", target_label: "t", profile_label: "p", protocol: "HTTP/1.1", started_at: "2026-01-02T00:00:00Z", finished_at: "", totals: totals(), timeline: [], distribution: [], histogram: [], per_request: [], samples: [], thresholds: [], passed: true, warnings: [], ...patch }) as LoadTestReport;
const started = (run_id: string): LoadTestEvent => ({ type: "started", run_id, name: "n", target_label: "t", profile_label: "p", protocol: "HTTP/1.1", planned_duration_ms: 3000, max_vus: 5, target_rps: 0, started_at: "2026-01-02T00:00:00Z", warnings: [] });

beforeEach(() => {
  setToastState("toasts", []);
  setLoadTestState({ running: false, live: null, report: null, selectedRunId: null, error: null, starting: false, history: [], foundRunId: null });
  newLoadTest();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("load-test events", () => {
  it("follow the live run only: a tick of another run changes nothing", () => {
    bridge({ loadtest_history: () => [] });
    handleLoadTestEvent(started("r1"));
    const before = loadTestPointsVersion();
    handleLoadTestEvent({ type: "tick", run_id: "other", point: point(250), totals: totals() });
    handleLoadTestEvent({ type: "finished", run_id: "other", report: report({ run_id: "other" }) });
    expect(loadTestPointsVersion()).toBe(before);
    expect(loadTestState.running).toBe(true);
    expect(loadTestState.live?.totals).toBeNull();

    const points = loadTestPoints();
    handleLoadTestEvent({ type: "tick", run_id: "r1", point: point(250), totals: totals() });
    expect(loadTestPoints()).toBe(points);
    expect(points).toHaveLength(1);
    expect(loadTestPointsVersion()).toBe(before + 1);
    expect(loadTestState.live?.last?.t_ms).toBe(250);

    handleLoadTestEvent({ type: "finished", run_id: "r1", report: report() });
    expect(loadTestState).toMatchObject({ running: false, selectedRunId: "r1" });
    expect(loadTestPoints()).toHaveLength(1);
    expect(toastState.toasts.map((t) => [t.kind, t.title, t.message])).toEqual([
      ["success", "Load test finished", "12,345 requests · 4115 req/s · p95 1.23 ms · 0.04% errors"],
    ]);
  });

  it.each([
    [{ status: "cancelled" }, "success", "Load test stopped"],
    [{ thresholds: [{ name: "p95", limit: 1, actual: 2, passed: false }], passed: false }, "warning", "Load test finished: thresholds failed"],
    [{ thresholds: [{ name: "p95", limit: 5, actual: 2, passed: true }], passed: true }, "success", "Load test finished"],
    [{ thresholds: [], passed: false }, "success", "Load test finished"],
  ] as const)("a finished report %o gives a %s toast %s", (patch, kind, title) => {
    expect(finishToastOf(report(patch as Partial<LoadTestReport>))).toMatchObject({ kind, title });
  });
});

describe("starting and stopping", () => {
  it("puts a form message in the error bar and calls nothing", async () => {
    const calls = bridge({});
    setLoadTestState("form", { mode: "url", url: " " });
    await startLoadTest();
    expect(loadTestState.error).toBe("Enter the URL to load test.");
    expect(calls).toEqual([]);
    setLoadTestState("form", { url: "http://127.0.0.1:45123/__debug/fast-ok" });
  });

  it("shows the engine's refusal", async () => {
    bridge({
      loadtest_start: () => {
        throw { kind: "Conflict", message: "a load test is already running" };
      },
    });
    await startLoadTest();
    expect(loadTestState).toMatchObject({ error: "a load test is already running", starting: false });
  });

  it("stops a run found at start-up by its id and notices when it has ended", async () => {
    vi.useFakeTimers();
    let running: string | null = "found";
    const calls = bridge({ loadtest_history: () => [], loadtest_running: () => running, loadtest_cancel: () => true });
    await initLoadTests();
    expect(loadTestState.running).toBe(true);
    await stopLoadTest();
    expect(calls.find(([cmd]) => cmd === "loadtest_cancel")?.[1]).toEqual({ runId: "found" });
    running = null;
    await vi.advanceTimersByTimeAsync(2000);
    expect(loadTestState.running).toBe(false);
    expect(calls.filter(([cmd]) => cmd === "loadtest_history")).toHaveLength(2);
  });

  it("shows a found run as found, then the engine's report of it once it has ended", async () => {
    vi.useFakeTimers();
    let running: string | null = "found";
    const stored = report({ run_id: "found", status: "completed" });
    const calls = bridge({ loadtest_history: () => [], loadtest_running: () => running, loadtest_report: () => stored });
    await initLoadTests();
    expect(loadTestState).toMatchObject({ running: true, foundRunId: "found", live: null, report: null });
    running = null;
    await vi.advanceTimersByTimeAsync(2000);
    expect(loadTestState).toMatchObject({ running: false, foundRunId: null, selectedRunId: "found", live: null });
    expect(loadTestState.report?.run_id).toBe("found");
    expect(calls.find(([cmd]) => cmd === "loadtest_report")?.[1]).toEqual({ runId: "found" });
  });

  it("keeps what the view shows when a found run ends after another test started", async () => {
    vi.useFakeTimers();
    let running: string | null = "found";
    const calls = bridge({ loadtest_history: () => [], loadtest_running: () => running, loadtest_report: () => report({ run_id: "found" }) });
    await initLoadTests();
    handleLoadTestEvent(started("mine"));
    expect(loadTestState.foundRunId).toBe(null);
    running = null;
    await vi.advanceTimersByTimeAsync(4000);
    expect(loadTestState.live?.runId).toBe("mine");
    expect(calls.some(([cmd]) => cmd === "loadtest_report")).toBe(false);
  });

  it("opens no report while a test runs", async () => {
    const calls = bridge({});
    setLoadTestState("running", true);
    await openLoadTestReport("r1");
    expect(calls).toEqual([]);
    expect(toastState.toasts.map((t) => t.title)).toEqual(["A load test is running"]);
  });
});
