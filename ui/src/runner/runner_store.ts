// The collection runner's state and every call of the data-run commands: the setup as the
// user edits it, the loaded data, the run on display (live or stored), the results screen's
// filters and selection, the cell details and the run history.

import { createStore, reconcile, unwrap } from "solid-js/store";
import {
  commands,
  type DataRunCellDetail,
  type DataRunConfig,
  type DataRunEvent,
  type DataRunListItem,
  type DataRunRow,
  type DatasetFormat,
  type DatasetPreview,
} from "../gen/commands";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { openDialog, saveDialog } from "../bridge/plugins";
import { collectionState } from "../collections/collection_store";
import { setMainViewMode } from "../workbench/shell_actions";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import {
  EXPORT_FORMATS,
  exportDefaultPath,
  failedRequestIds as failedIdsOf,
  finishToast,
  finishedRunItem,
  liveRunView,
  mergeHistory,
  movedOrder,
  orderChanged,
  orderedRequests,
  plannedIterations,
  scopeRequests,
  storedRunView,
  wholeAtLeast,
  type ExportFormat,
  type RunnerFilter,
  type RunView,
  type UnstoredRun,
} from "./runner_derive";
import { SharedRowParts } from "./shared_row_parts";

export interface RunnerState {
  view: "setup" | "results";
  collectionId: string;
  folderPath: string;
  order: string[];
  excluded: string[];
  environmentId: string;
  delayMs: number;
  stopOnFailure: boolean;
  iterations: number;
  dataset: DatasetPreview | null;
  datasetBusy: boolean;
  datasetError: string | null;
  dataDialog: "closed" | "paste" | "preview";
  pasteText: string;
  pasteFormat: DatasetFormat;
  resultsTab: "results" | "summary" | "matrix";
  filter: RunnerFilter;
  search: string;
  collapsed: number[];
  run: RunView | null;
  starting: boolean;
  selected: { row: number; step: number } | null;
  cell: DataRunCellDetail | null;
  cellError: string | null;
  history: DataRunListItem[];
  historyAll: boolean;
  /** Finished runs whose record waits for the database (or could not be written), oldest
   *  first, until the history lists them. */
  unstored: UnstoredRun[];
}

export function initialRunnerState(): RunnerState {
  return {
    view: "setup",
    collectionId: "",
    folderPath: "",
    order: [],
    excluded: [],
    environmentId: "",
    delayMs: 0,
    stopOnFailure: false,
    iterations: 1,
    dataset: null,
    datasetBusy: false,
    datasetError: null,
    dataDialog: "closed",
    pasteText: "",
    pasteFormat: "auto",
    resultsTab: "results",
    filter: "all",
    search: "",
    collapsed: [],
    run: null,
    starting: false,
    selected: null,
    cell: null,
    cellError: null,
    history: [],
    historyAll: false,
    unstored: [],
  };
}

export const [runnerState, setRunnerState] = createStore<RunnerState>(initialRunnerState());

const replyMessage = (error: Parameters<typeof asCoreError>[0]) => asCoreError(error).message;

// ---- derived values

export const runnerCollection = () => collectionState.collections.find((c) => c.id === runnerState.collectionId);
export const runScopeRequests = () => scopeRequests(runnerCollection(), runnerState.folderPath);
export const runOrderedRequests = () => orderedRequests(runScopeRequests(), runnerState.order);
export const runSelectedRequests = () => runOrderedRequests().filter((r) => !runnerState.excluded.includes(r.id));
export const runOrderChanged = () => orderChanged(runScopeRequests(), runOrderedRequests());
export const runPlannedIterations = () => plannedIterations(runnerState.dataset?.row_count ?? null, runnerState.iterations);
export const runRunning = () => runnerState.run?.status === "running";
export const runLocked = () => runRunning() || runnerState.starting;
/** The shown run's rows as plain objects: a row never changes once it has arrived, and a
 *  batch is appended to the same array in place, so reading `rowCount` is what tracks
 *  them. Walking or copying thousands of rows through the store's proxies on every batch
 *  is what a live run cannot afford. */
export const plainRows = (run: RunView): DataRunRow[] => {
  void run.rowCount;
  return unwrap(run.rows);
};

// ---- setup

export function openRunner(collectionId?: string, folderPath?: string): void {
  const collection = collectionId || runnerState.collectionId || collectionState.collections[0]?.id || "";
  const folder = folderPath ?? "";
  if (collection !== runnerState.collectionId || folder !== runnerState.folderPath) {
    setRunnerState({ collectionId: collection, folderPath: folder, excluded: [], order: [] });
  }
  if (!runRunning()) setRunnerState("view", "setup");
  setMainViewMode("runner");
  void reloadRunHistory();
}

export function setRunScope(collectionId: string, folderPath = ""): void {
  const changed = collectionId !== runnerState.collectionId;
  setRunnerState({ collectionId, folderPath, excluded: [], order: [] });
  if (changed) void reloadRunHistory();
}

export function toggleRequest(requestId: string): void {
  setRunnerState("excluded", (list) => (list.includes(requestId) ? list.filter((id) => id !== requestId) : [...list, requestId]));
}

export function selectAllRequests(all: boolean): void {
  setRunnerState("excluded", all ? [] : runScopeRequests().map((r) => r.id));
}

export function moveRequest(from: number, to: number): void {
  const next = movedOrder(runOrderedRequests().map((r) => r.id), from, to);
  if (next) setRunnerState("order", next);
}

export function resetOrder(): void {
  setRunnerState("order", []);
}

export const setIterations = (value: unknown) => setRunnerState("iterations", wholeAtLeast(value, 1));
export const setDelayMs = (value: unknown) =>
  setRunnerState("delayMs", typeof value === "number" && Number.isFinite(value) ? Math.max(0, value) : 0);

async function takeDataset(read: () => Promise<Awaited<ReturnType<typeof commands.dataDatasetParse>>>): Promise<void> {
  setRunnerState({ datasetBusy: true, datasetError: null });
  const reply = await read();
  setRunnerState("datasetBusy", false);
  if (reply.status === "ok") setRunnerState({ dataset: reply.data, datasetError: null, dataDialog: "closed" });
  else setRunnerState("datasetError", replyMessage(reply.error));
}

export async function loadDataFile(): Promise<void> {
  if (!isDesktop()) return;
  let path: string | string[] | null;
  try {
    path = await openDialog({
      title: "Load data file",
      multiple: false,
      directory: false,
      filters: [
        { name: "Data (CSV, JSON)", extensions: ["csv", "tsv", "json", "txt"] },
        { name: "All files", extensions: ["*"] },
      ],
    });
  } catch (error) {
    setRunnerState({ datasetBusy: false, datasetError: String(error instanceof Error ? error.message : error) });
    return;
  }
  const chosen = Array.isArray(path) ? path[0] : path;
  if (!chosen) return;
  await takeDataset(() => commands.dataDatasetLoad(chosen));
}

export async function parsePastedData(): Promise<void> {
  if (!isDesktop()) return;
  await takeDataset(() => commands.dataDatasetParse(runnerState.pasteText, runnerState.pasteFormat));
}

export function removeData(): void {
  setRunnerState({ dataset: null, datasetError: null });
}

// ---- runs

export function runConfig(): DataRunConfig {
  return {
    collection_id: runnerState.collectionId,
    folder_path: runnerState.folderPath || null,
    request_ids: runSelectedRequests().map((r) => r.id),
    dataset_id: runnerState.dataset?.dataset_id ?? null,
    iterations: runPlannedIterations(),
    environment_id: runnerState.environmentId || null,
    delay_ms: Math.max(0, Math.floor(runnerState.delayMs)),
    stop_on_failure: runnerState.stopOnFailure,
  };
}

export async function startRun(): Promise<void> {
  if (runSelectedRequests().length === 0) {
    showToast({ kind: "warning", title: "Nothing to run", message: "Pick at least one request." });
    return;
  }
  await startWith(runConfig());
}

export function handleRunEvent(event: DataRunEvent, config: DataRunConfig): void {
  if (event.type === "started") {
    rowParts = new SharedRowParts();
    setRunnerState({
      run: liveRunView(event, config),
      view: "results",
      resultsTab: "results",
      selected: null,
      cell: null,
      cellError: null,
      filter: "all",
      search: "",
      collapsed: [],
    });
    return;
  }
  if (runnerState.run?.runId !== event.run_id) return;
  if (event.type === "rows") {
    const rows = unwrap(runnerState.run.rows);
    for (const row of rowParts.take(event.rows)) rows.push(row);
    setRunnerState("run", { rowCount: rows.length, progress: event.progress, stats: event.stats });
    return;
  }
  setRunnerState("run", {
    status: event.summary.status,
    progress: event.summary.progress,
    summary: event.summary,
    stats: event.stats,
  });
  if (event.record_error) {
    const waiting = { item: finishedRunItem(runnerState.run, event.summary), note: event.record_error };
    unstoredViews.set(event.run_id, unwrap(runnerState.run));
    setRunnerState("unstored", (list) => [...list.filter((r) => r.item.run_id !== event.run_id), waiting]);
    unstoredPollMs = UNSTORED_POLL_FIRST_MS;
  }
  void reloadRunHistory();
  showToast(finishToast(event.summary));
}

async function startWith(config: DataRunConfig): Promise<void> {
  if (!isDesktop() || runRunning() || runnerState.starting) return;
  setRunnerState("starting", true);
  const channel = new EventChannel<DataRunEvent>((event) => handleRunEvent(event, config));
  const reply = await commands.dataRunStart(config, channel);
  setRunnerState("starting", false);
  if (reply.status === "error") errorToast("Could not start the run", replyMessage(reply.error));
}

export async function runAgain(): Promise<void> {
  if (runnerState.run) await startWith(runnerState.run.config);
}

export const failedRequestIds = () => (runnerState.run ? failedIdsOf(runnerState.run.stats) : []);

export async function rerunFailed(): Promise<void> {
  const run = runnerState.run;
  const ids = failedRequestIds();
  if (!run || ids.length === 0) return;
  await startWith({ ...run.config, request_ids: ids });
}

export function editRun(): void {
  const run = runnerState.run;
  if (!run) return;
  const config = run.config;
  setRunnerState({
    collectionId: config.collection_id,
    folderPath: config.folder_path ?? "",
    environmentId: config.environment_id ?? "",
    delayMs: config.delay_ms ?? 0,
    stopOnFailure: config.stop_on_failure ?? false,
    iterations: config.iterations ?? 1,
    view: "setup",
  });
  const ids = config.request_ids ?? [];
  if (ids.length > 0) {
    setRunnerState({ order: [...ids], excluded: runScopeRequests().filter((r) => !ids.includes(r.id)).map((r) => r.id) });
  } else {
    setRunnerState({ order: [], excluded: [] });
  }
  if (config.dataset_id && config.dataset_id !== runnerState.dataset?.dataset_id) {
    showToast({ kind: "info", title: "Load the data again", message: "This run used a data file; choose it again before running." });
  }
}

export function backToSetup(): void {
  setRunnerState({ view: "setup", selected: null, cell: null, cellError: null });
}

export async function cancelRun(): Promise<void> {
  if (runRunning() && runnerState.run) await commands.dataRunCancel(runnerState.run.runId);
}

// ---- history

/** How soon the history is asked again while a finished run's record waits, at first and
 *  at most (the wait grows by half each time): the engine writes the record once the
 *  database is free and says nothing then. */
const UNSTORED_POLL_FIRST_MS = 1000;
const UNSTORED_POLL_MAX_MS = 15_000;
let unstoredPollMs = UNSTORED_POLL_FIRST_MS;
let unstoredPoll: ReturnType<typeof setTimeout> | undefined;

export async function reloadRunHistory(): Promise<void> {
  if (!isDesktop()) return;
  const collectionId = runnerState.historyAll ? null : runnerState.collectionId || null;
  const reply = await commands.dataRunHistory(collectionId, 50);
  if (reply.status === "ok") {
    setRunnerState("history", reconcile(mergeHistory(runnerState.history, reply.data), { key: "run_id" }));
    const stored = new Set(reply.data.map((item) => item.run_id));
    for (const runId of stored) unstoredViews.delete(runId);
    if (runnerState.unstored.some((r) => stored.has(r.item.run_id))) {
      setRunnerState("unstored", (list) => list.filter((r) => !stored.has(r.item.run_id)));
    }
  }
  askAgainWhileUnstored();
}

/** One history reload pending at a time, while some finished run is not listed as stored. */
function askAgainWhileUnstored(): void {
  if (unstoredPoll !== undefined || runnerState.unstored.length === 0) return;
  unstoredPoll = setTimeout(() => {
    unstoredPoll = undefined;
    void reloadRunHistory();
  }, unstoredPollMs);
  unstoredPollMs = Math.min(UNSTORED_POLL_MAX_MS, Math.round(unstoredPollMs * 1.5));
}

export function setHistoryScope(all: boolean): void {
  setRunnerState("historyAll", all);
  void reloadRunHistory();
}

/** The shown view of each finished run whose record waits for the database (the runs of
 *  `unstored`), by run id, until the history lists it as stored. */
const unstoredViews = new Map<string, RunView>();

/** What opening a run's results resets, beside the run. */
function resultsOpened(): Omit<Partial<RunnerState>, "run"> {
  return { view: "results", resultsTab: "results", filter: "all", search: "", collapsed: [], selected: null, cell: null, cellError: null };
}

export async function openStoredRun(runId: string): Promise<void> {
  if (runRunning()) {
    showToast({ kind: "warning", title: "A run is in progress", message: "Stop it or wait for it to finish first." });
    return;
  }
  if (runnerState.run?.runId === runId) {
    setRunnerState("view", "results");
    return;
  }
  // A finished run whose record waits for the database opens from what the page holds of
  // it; the engine has no record to read yet.
  const kept = unstoredViews.get(runId);
  if (kept) {
    ++rowsLoad;
    setRunnerState({ ...resultsOpened(), run: kept });
    return;
  }
  const waiting = runnerState.unstored.find((r) => r.item.run_id === runId);
  if (waiting) {
    showToast({ kind: "info", title: "The run is not saved yet", message: `It opens once its record is written: ${waiting.note}` });
    return;
  }
  const token = ++rowsLoad;
  // The first page carries the run without its rows: the first screen opens from one reply.
  const first = await commands.dataRunRows(runId, 0, FIRST_ROWS_PAGE);
  // A newer open (another entry pressed meanwhile) wins.
  if (token !== rowsLoad) return;
  if (first.status === "error") {
    errorToast("Could not open the run", replyMessage(first.error));
    return;
  }
  const record = first.data.record;
  if (!record) {
    errorToast("Could not open the run", "The run's first page came without the run.");
    return;
  }
  rowParts = new SharedRowParts();
  rowParts.take(first.data.rows);
  setRunnerState({ ...resultsOpened(), run: storedRunView(record, first.data) });
  // The rest waits until the first screen is drawn: its pages do not delay that frame.
  await afterNextPaint();
  if (token !== rowsLoad) return;
  await loadSavedRows(token, runId);
}

/** Resolves once the frame after the current work has been drawn; at once where nothing
 *  draws, and after PAINT_WAIT_MS in a hidden window, which draws no frames. */
function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== "function") return resolve();
    requestAnimationFrame(() => setTimeout(resolve, 0));
    setTimeout(resolve, PAINT_WAIT_MS);
  });
}
const PAINT_WAIT_MS = 200;

/** Rows of a stored run's first page, enough for the first screen of the results. */
export const FIRST_ROWS_PAGE = 40;
/** Rows of each later page: the most one page holds, since each page is read out of the
 *  whole stored record. */
export const ROWS_PAGE = 1000;
/** The stored run whose rows are coming: a newer open ends the pages of an older one. */
let rowsLoad = 0;
/** The shown run's repeated row parts, held once (see shared_row_parts.ts). */
let rowParts = new SharedRowParts();

/** Reads the rest of the shown stored run's rows page by page, appending each in place as
 *  a live run's batches are, until every saved row is in or another run is shown. */
async function loadSavedRows(token: number, runId: string): Promise<void> {
  const run = runnerState.run;
  if (!run) return;
  const rows = unwrap(run.rows);
  const total = run.savedRows;
  for (let page = 0; page <= Math.ceil(total / ROWS_PAGE) && rows.length < total; page++) {
    const reply = await commands.dataRunRows(runId, rows.length, ROWS_PAGE);
    if (token !== rowsLoad || runnerState.run?.runId !== runId) return;
    if (reply.status === "error") {
      errorToast("Could not open the run", replyMessage(reply.error));
      return;
    }
    if (reply.data.offset !== rows.length || reply.data.rows.length === 0) return;
    for (const row of rowParts.take(reply.data.rows)) rows.push(row);
    setRunnerState("run", "rowCount", rows.length);
  }
}

export async function deleteStoredRun(runId: string): Promise<void> {
  const reply = await commands.dataRunDelete(runId);
  if (reply.status === "ok") await reloadRunHistory();
}

export async function clearRunHistory(): Promise<void> {
  const reply = await commands.dataRunClearHistory(runnerState.historyAll ? null : runnerState.collectionId || null);
  if (reply.status === "ok") await reloadRunHistory();
}

// ---- results

export async function selectCell(row: number, step: number): Promise<void> {
  const run = runnerState.run;
  if (!run) return;
  setRunnerState({ selected: { row, step }, cell: null, cellError: null });
  const reply = await commands.dataRunCell(run.runId, row, step);
  const still = runnerState.selected;
  if (!still || still.row !== row || still.step !== step || runnerState.run?.runId !== run.runId) return;
  if (reply.status === "ok") setRunnerState("cell", reply.data);
  else setRunnerState("cellError", replyMessage(reply.error));
}

export function closeCell(): void {
  setRunnerState({ selected: null, cell: null, cellError: null });
}

export function toggleIteration(index: number): void {
  setRunnerState("collapsed", (list) => (list.includes(index) ? list.filter((i) => i !== index) : [...list, index]));
}

export function collapseAll(all: boolean): void {
  const run = runnerState.run;
  setRunnerState("collapsed", all && run ? plainRows(run).map((r) => r.index) : []);
}

export async function exportRun(format: ExportFormat): Promise<void> {
  const run = runnerState.run;
  if (!run || runRunning() || !isDesktop()) return;
  const { extension, filter } = EXPORT_FORMATS[format];
  let path: string | null;
  try {
    path = await saveDialog({
      title: "Export run results",
      defaultPath: exportDefaultPath(run.scopeLabel, run.startedAt, format),
      filters: [{ name: filter, extensions: [extension] }],
    });
  } catch (error) {
    errorToast("Export failed", String(error instanceof Error ? error.message : error));
    return;
  }
  if (!path) return;
  const reply = await commands.dataRunExport(run.runId, format, path);
  if (reply.status === "ok") showToast({ kind: "success", title: "Results exported", message: path });
  else errorToast("Export failed", replyMessage(reply.error));
}
