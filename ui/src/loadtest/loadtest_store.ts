// The load-test studio's state and every call of the load-test commands: the form, the
// test running now, the report on display and the stored history. The live points stay
// outside the reactive store; a version counter tells the charts when they grew.

import { createSignal } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import { commands, type LoadTestEvent, type LoadTestPoint, type LoadTestReport, type LoadTestRunSummary, type LoadTotals } from "../gen/commands";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { saveDialog } from "../bridge/plugins";
import { setSidebarVisible } from "../shell/sidebar";
import { setActiveSection } from "../workbench/shell_actions";
import { tabsState } from "../workbench/tabs_store";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { groupedCount } from "./formats";
import { buildLoadConfig, defaultExportPath, restoreLoadTestForm, storeLoadTestForm, type LoadTestForm } from "./loadtest_form";
import { PointColumns } from "./point_columns";

export interface LiveHeader {
  runId: string;
  name: string;
  targetLabel: string;
  profileLabel: string;
  protocol: string;
  plannedMs: number;
  maxVus: number;
  targetRps: number;
  startedAt: string;
  warnings: string[];
  totals: LoadTotals | null;
  last: LoadTestPoint | null;
}

export interface LoadTestState {
  form: LoadTestForm;
  starting: boolean;
  live: LiveHeader | null;
  running: boolean;
  report: LoadTestReport | null;
  history: LoadTestRunSummary[];
  selectedRunId: string | null;
  error: string | null;
  /** A run that was already going when the page opened: the engine gives its id alone. */
  foundRunId: string | null;
}

const HISTORY_LIMIT = 100;
const RUNNING_POLL_MS = 2000;

const browserStorage = (): Storage | undefined => {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
};

export const [loadTestState, setLoadTestState] = createStore<LoadTestState>({
  form: restoreLoadTestForm(browserStorage()),
  starting: false,
  live: null,
  running: false,
  report: null,
  history: [],
  selectedRunId: null,
  error: null,
  foundRunId: null,
});

// ---- live points, outside the store

let points = new PointColumns();
const [pointsVersion, setPointsVersion] = createSignal(0);

/** The running test's points in arrival order; the same columns grow on every tick. */
export const loadTestPoints = (): PointColumns => points;
export { pointsVersion as loadTestPointsVersion };

function clearPoints(): void {
  points = new PointColumns();
  setPointsVersion((v) => v + 1);
}

function appendPoint(point: LoadTestPoint): void {
  points.push(point);
  setPointsVersion((v) => v + 1);
}

// ---- a run found at start-up, which no channel of this view reaches

let foundRunPoll: ReturnType<typeof setTimeout> | undefined;

/** The stored report of a found run that has ended, shown unless the view has moved on. */
async function showFoundReport(runId: string): Promise<void> {
  const reply = await commands.loadtestReport(runId);
  if (reply.status !== "ok" || loadTestState.running || loadTestState.live || loadTestState.report) return;
  clearPoints();
  setLoadTestState({ report: reply.data, selectedRunId: runId });
}

function watchFoundRun(runId: string): void {
  setLoadTestState({ running: true, foundRunId: runId });
  clearTimeout(foundRunPoll);
  const check = async () => {
    foundRunPoll = undefined;
    if (loadTestState.foundRunId !== runId) return;
    const reply = await commands.loadtestRunning();
    if (loadTestState.foundRunId !== runId) return;
    if (reply.status === "ok" && reply.data === null) {
      setLoadTestState("foundRunId", null);
      if (!loadTestState.live) setLoadTestState("running", false);
      await reloadLoadTestHistory();
      if (!loadTestState.live) await showFoundReport(runId);
      return;
    }
    foundRunPoll = setTimeout(check, RUNNING_POLL_MS);
  };
  foundRunPoll = setTimeout(check, RUNNING_POLL_MS);
}

function forgetFoundRun(): void {
  setLoadTestState("foundRunId", null);
  clearTimeout(foundRunPoll);
  foundRunPoll = undefined;
}

// ---- operations

export async function initLoadTests(): Promise<void> {
  if (!isDesktop()) return;
  await reloadLoadTestHistory();
  const reply = await commands.loadtestRunning();
  if (reply.status === "ok" && reply.data && !loadTestState.live) watchFoundRun(reply.data);
}

export function setFormField<K extends keyof LoadTestForm>(field: K, value: LoadTestForm[K]): void {
  setLoadTestState("form", field, value as never);
  storeLoadTestForm(browserStorage(), loadTestState.form);
}

/** Chooses the tab to test; the choice is not written to storage. */
export function chooseLoadTab(tabId: string): void {
  setLoadTestState("form", "tabId", tabId);
}

export function openLoadTests(): void {
  setActiveSection("load_test");
  setSidebarVisible(true);
}

export function loadTestTab(tabId: string): void {
  setFormField("mode", "tab");
  chooseLoadTab(tabId);
  openLoadTests();
}

export const currentLoadConfig = () => buildLoadConfig(loadTestState.form, tabsState.tabs);

export async function startLoadTest(): Promise<void> {
  if (!isDesktop()) {
    showToast({ kind: "info", title: "Desktop app only", message: "Load tests run in the desktop app's engine; open Corvanite on the desktop to start one." });
    return;
  }
  const built = currentLoadConfig();
  if (!built.ok) {
    setLoadTestState("error", built.message);
    return;
  }
  setLoadTestState({ starting: true, error: null });
  try {
    const channel = new EventChannel<LoadTestEvent>(handleLoadTestEvent);
    const reply = await commands.loadtestStart(built.value, channel);
    if (reply.status === "error") setLoadTestState("error", asCoreError(reply.error).message);
  } catch (failure) {
    setLoadTestState("error", failure instanceof Error ? failure.message : String(failure));
  } finally {
    setLoadTestState("starting", false);
  }
}

const upToTwoDecimals = (n: number) => String(Math.round(n * 100) / 100);

export function finishToastOf(report: LoadTestReport): { kind: "warning" | "success"; title: string; message: string } {
  const failed = report.thresholds.length > 0 && !report.passed;
  const title = report.status === "cancelled" ? "Load test stopped" : failed ? "Load test finished: thresholds failed" : "Load test finished";
  const t = report.totals;
  const message = `${groupedCount(t.requests)} requests · ${Math.round(t.rps)} req/s · p95 ${upToTwoDecimals(t.latency.p95_ms)} ms · ${upToTwoDecimals(t.error_rate_pct)}% errors`;
  return { kind: failed ? "warning" : "success", title, message };
}

export function handleLoadTestEvent(event: LoadTestEvent): void {
  if (event.type === "started") {
    forgetFoundRun();
    clearPoints();
    setLoadTestState({
      live: {
        runId: event.run_id,
        name: event.name,
        targetLabel: event.target_label,
        profileLabel: event.profile_label,
        protocol: event.protocol,
        plannedMs: event.planned_duration_ms,
        maxVus: event.max_vus,
        targetRps: event.target_rps,
        startedAt: event.started_at,
        warnings: [...event.warnings],
        totals: null,
        last: null,
      },
      running: true,
      report: null,
      selectedRunId: null,
    });
    return;
  }
  const live = loadTestState.live;
  if (live && live.runId !== event.run_id) return;
  if (event.type === "tick") {
    appendPoint(event.point);
    // A copy in the store: the reactive store attaches its bookkeeping to what it holds.
    if (live) setLoadTestState("live", { totals: event.totals, last: { ...event.point } });
    return;
  }
  setLoadTestState({ running: false, report: event.report, selectedRunId: event.run_id });
  if (live) setLoadTestState("live", "totals", event.report.totals);
  showToast(finishToastOf(event.report));
  void reloadLoadTestHistory();
}

export async function stopLoadTest(): Promise<void> {
  const runId = loadTestState.live?.runId ?? loadTestState.foundRunId ?? "";
  const reply = await commands.loadtestCancel(runId);
  if (reply.status === "error") errorToast("Could not stop the load test", asCoreError(reply.error));
}

export async function reloadLoadTestHistory(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.loadtestHistory(HISTORY_LIMIT);
  if (reply.status === "ok") setLoadTestState("history", reconcile(reply.data, { key: "run_id" }));
}

export async function openLoadTestReport(runId: string): Promise<void> {
  if (loadTestState.running) {
    showToast({ kind: "info", title: "A load test is running", message: "Stop it or wait for it to finish to open another report." });
    return;
  }
  const reply = await commands.loadtestReport(runId);
  if (reply.status === "error") {
    errorToast("Could not open the report", asCoreError(reply.error));
    return;
  }
  clearPoints();
  setLoadTestState({ report: reply.data, selectedRunId: runId, live: null });
  setActiveSection("load_test");
}

export function newLoadTest(): void {
  if (loadTestState.running) return;
  clearPoints();
  setLoadTestState({ report: null, live: null, selectedRunId: null, error: null });
}

export async function deleteLoadTest(runId: string): Promise<void> {
  const reply = await commands.loadtestDelete(runId);
  if (reply.status !== "ok") {
    errorToast("Could not delete the load test", asCoreError(reply.error));
    return;
  }
  if (loadTestState.selectedRunId === runId) newLoadTest();
  await reloadLoadTestHistory();
}

export async function clearLoadTestHistory(): Promise<void> {
  const reply = await commands.loadtestClearHistory();
  if (reply.status !== "ok") {
    errorToast("Could not clear the load test history", asCoreError(reply.error));
    return;
  }
  if (!loadTestState.running) newLoadTest();
  await reloadLoadTestHistory();
}

export async function exportLoadTestReport(format: "html" | "json"): Promise<void> {
  const report = loadTestState.report;
  if (!report) return;
  let path: string | null;
  try {
    path = await saveDialog({
      title: "Export load test report",
      defaultPath: defaultExportPath(report.config.name ?? "", report.started_at, format),
      filters: [format === "html" ? { name: "HTML report", extensions: ["html"] } : { name: "JSON report", extensions: ["json"] }],
    });
  } catch (failure) {
    errorToast("Export failed", failure instanceof Error ? failure.message : String(failure));
    return;
  }
  if (!path) return;
  const reply = await commands.loadtestExport(report.run_id, format, path);
  if (reply.status === "ok") showToast({ kind: "success", title: "Report exported", message: path });
  else errorToast("Export failed", asCoreError(reply.error));
}
