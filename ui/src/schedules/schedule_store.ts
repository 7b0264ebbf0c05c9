// The schedules area's state and every call of the schedule commands: the list with its
// states, the schedule in the editor and its draft, the cron preview, the selected
// schedule's runs, the checks in progress and the alerts of failed runs.

import { createSignal } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import { commands, type Schedule, type ScheduleEvent, type ScheduleListItem, type ScheduleRun } from "../gen/commands";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { collectionState } from "../collections/collection_store";
import { shellState } from "../workbench/shell_store";
import { setMainViewMode } from "../workbench/shell_actions";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { alertsAfter, newScheduleDraft } from "./schedule_forms";

export interface ScheduleState {
  list: ScheduleListItem[];
  loaded: boolean;
  selectedId: string | null;
  draft: Schedule | null;
  dirty: boolean;
  saving: boolean;
  preview: string[];
  previewError: string | null;
  runs: ScheduleRun[];
  runsLoading: boolean;
  selectedRunId: string | null;
  runningNow: string[];
  alerts: ScheduleRun[];
}

export function initialScheduleState(): ScheduleState {
  return {
    list: [],
    loaded: false,
    selectedId: null,
    draft: null,
    dirty: false,
    saving: false,
    preview: [],
    previewError: null,
    runs: [],
    runsLoading: false,
    selectedRunId: null,
    runningNow: [],
    alerts: [],
  };
}

export const [scheduleState, setScheduleState] = createStore<ScheduleState>(initialScheduleState());

/** Alerts raised while the schedules view was not shown: the activity bar's badge. */
export const [scheduleBadgeCount, setScheduleBadgeCount] = createSignal(0);

export const RUNS_LIMIT = 200;
export const PREVIEW_DELAY_MS = 250;

const message = (error: Parameters<typeof asCoreError>[0]) => asCoreError(error).message;
/** A plain deep copy: store values are proxies, which structuredClone refuses. */
const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

let started = false;

export async function initSchedules(): Promise<void> {
  if (started || !isDesktop()) return;
  started = true;
  await commands.scheduleSubscribe(new EventChannel<ScheduleEvent>(handleScheduleEvent));
  await commands.scheduleStart();
  await reloadSchedules();
}

export async function reloadSchedules(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.scheduleList();
  if (reply.status !== "ok") return;
  // Each run reloads the list: its rows are changed in place, so that a row (and a menu
  // open on it) is not drawn anew.
  setScheduleState("list", reconcile(reply.data));
  setScheduleState("loaded", true);
}

export const scheduleItem = (id: string | null) => scheduleState.list.find((item) => item.schedule.id === id);

function showSchedules(): void {
  setMainViewMode("schedules");
  setScheduleBadgeCount(0);
}

export function openSchedule(id: string | null): void {
  showSchedules();
  if (id === null) {
    setScheduleState({ selectedId: null, draft: null, dirty: false, runs: [], selectedRunId: null, preview: [], previewError: null });
    return;
  }
  const item = scheduleItem(id);
  if (!item) return;
  setScheduleState({ selectedId: id, draft: copy(item.schedule), dirty: false, runs: [], selectedRunId: null });
  previewCron();
  void loadScheduleRuns(id);
}

export function newSchedule(): void {
  showSchedules();
  setScheduleState({ selectedId: "new", draft: newScheduleDraft(collectionState.collections), dirty: true, runs: [], selectedRunId: null });
  previewCron();
}

export function editSchedule(change: (draft: Schedule) => void): void {
  const draft = scheduleState.draft;
  if (!draft) return;
  const next = copy(draft);
  change(next);
  setScheduleState({ draft: next, dirty: true });
  previewCron();
}

let previewTimer: ReturnType<typeof setTimeout> | undefined;

/** The next five run times of the draft's cron, asked 250 ms after the last change. */
export function previewCron(): void {
  clearTimeout(previewTimer);
  previewTimer = setTimeout(() => void loadPreview(), PREVIEW_DELAY_MS);
}

async function loadPreview(): Promise<void> {
  const cron = scheduleState.draft?.cron;
  if (cron === undefined || !isDesktop()) return;
  const reply = await commands.schedulePreview(cron, 5);
  if (scheduleState.draft?.cron !== cron) return;
  if (reply.status === "ok") setScheduleState({ preview: reply.data, previewError: null });
  else setScheduleState({ preview: [], previewError: message(reply.error) });
}

export async function loadScheduleRuns(id: string): Promise<void> {
  if (!isDesktop()) return;
  setScheduleState("runsLoading", true);
  const reply = await commands.scheduleRuns(id, RUNS_LIMIT);
  if (scheduleState.selectedId !== id) return;
  setScheduleState({ runsLoading: false, runs: reply.status === "ok" ? reply.data : [] });
}

export async function saveSchedule(): Promise<boolean> {
  const draft = scheduleState.draft;
  if (!draft || !isDesktop()) return false;
  const wasNew = scheduleState.selectedId === "new" || !draft.id;
  setScheduleState("saving", true);
  const reply = await commands.scheduleSave({ ...draft, id: draft.id ?? "" });
  setScheduleState("saving", false);
  if (reply.status === "error") {
    errorToast("Could not save the schedule", message(reply.error));
    return false;
  }
  const saved = reply.data;
  setScheduleState({ selectedId: saved.id ?? "", draft: copy(saved), dirty: false });
  await reloadSchedules();
  if (wasNew && saved.id) void loadScheduleRuns(saved.id);
  showToast({ kind: "success", title: wasNew ? "Schedule created" : "Schedule saved", message: saved.name });
  return true;
}

export async function runScheduleNow(id: string): Promise<void> {
  if (!isDesktop() || scheduleState.runningNow.includes(id)) return;
  const reply = await commands.scheduleRunNow(id);
  if (reply.status === "error") {
    errorToast("Could not run the check", message(reply.error));
    return;
  }
  const run = reply.data;
  if (run.status === "passed") {
    showToast({
      kind: "success",
      title: `${run.schedule_name}: passed`,
      message: `${run.requests_passed}/${run.requests_total} requests · avg ${Math.round(run.avg_ms)} ms`,
    });
  }
}

export async function setScheduleEnabled(id: string, enabled: boolean): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.scheduleSetEnabled(id, enabled);
  if (reply.status === "error") {
    errorToast("Could not update the schedule", message(reply.error));
    return;
  }
  if (scheduleState.selectedId === id && scheduleState.draft) setScheduleState("draft", "enabled", enabled);
  await reloadSchedules();
}

export async function deleteSchedule(id: string): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.scheduleDelete(id);
  if (reply.status === "error") {
    errorToast("Could not delete the schedule", message(reply.error));
    return;
  }
  setScheduleState("alerts", (alerts) => alerts.filter((a) => a.schedule_id !== id));
  if (scheduleState.selectedId === id) openSchedule(null);
  await reloadSchedules();
}

export async function clearScheduleRuns(id: string): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.scheduleClearRuns(id);
  if (reply.status !== "ok") return;
  if (scheduleState.selectedId === id) setScheduleState({ runs: [], selectedRunId: null });
  await reloadSchedules();
}

export function dismissAlert(runId: string): void {
  setScheduleState("alerts", (alerts) => alerts.filter((a) => a.id !== runId));
}

export function selectScheduleRun(runId: string | null): void {
  setScheduleState("selectedRunId", runId);
}

/** Opens the schedule of an alert and selects its run once the runs are there. */
export async function viewAlert(run: ScheduleRun): Promise<void> {
  openSchedule(run.schedule_id);
  await loadScheduleRuns(run.schedule_id);
  if (scheduleState.selectedId === run.schedule_id) setScheduleState("selectedRunId", run.id);
}

export function handleScheduleEvent(event: ScheduleEvent): void {
  if (event.type === "changed") {
    void reloadSchedules();
    return;
  }
  if (event.type === "run_started") {
    setScheduleState("runningNow", (ids) => (ids.includes(event.schedule_id) ? ids : [...ids, event.schedule_id]));
    void reloadSchedules();
    return;
  }
  const run = event.run;
  setScheduleState("runningNow", (ids) => ids.filter((id) => id !== run.schedule_id));
  if (scheduleState.selectedId === run.schedule_id) {
    setScheduleState("runs", (runs) => [run, ...runs.filter((r) => r.id !== run.id)].slice(0, RUNS_LIMIT));
  }
  setScheduleState("alerts", (alerts) => alertsAfter(alerts, run, event.alert));
  if (event.alert) {
    if (shellState.mainViewMode !== "schedules") setScheduleBadgeCount((n) => n + 1);
    errorToast(`Health check failed: ${run.schedule_name}`, run.message || "A request failed.");
  }
  void reloadSchedules();
}
