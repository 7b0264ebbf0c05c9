// Pure values the collection runner derives from its state: which requests a scope holds,
// the run order, planned iterations, labels and the forms the screens share.

import { fileSlug } from "../lib/file_slug";
import { folderDisplayNames } from "../collections/lookups";
import type {
  CollectionSummary,
  DataRunCell,
  DataRunConfig,
  DataRunEvent,
  DataRunListItem,
  DataRunProgress,
  DataRunRecord,
  DataRunRow,
  DataRunRowsPage,
  DataRunStats,
  DataRunSummary,
  DataRunColumn,
  SavedRequestItem,
} from "../gen/commands";

export type RunnerFilter = "all" | "passed" | "failed" | "skipped";

export interface RunView {
  runId: string;
  status: DataRunSummary["status"];
  collectionId: string;
  collectionName: string;
  scopeLabel: string;
  environmentName: string;
  datasetSource: string;
  columns: DataRunColumn[];
  totalRows: number;
  /** The iterations on display, in arrival order. During a live run the array grows in
   *  place as batches arrive and `rowCount` follows it: readers track `rowCount`. */
  rows: DataRunRow[];
  rowCount: number;
  /** A stored run's saved iterations, all of them whether or not their pages have come
   *  yet; 0 for a live run. */
  savedRows: number;
  progress: DataRunProgress;
  stats: DataRunStats;
  summary: DataRunSummary | null;
  startedAt: string;
  config: DataRunConfig;
  fromHistory: boolean;
  rowsTruncated: boolean;
}

export const ZERO_PROGRESS: DataRunProgress = {
  rows_done: 0,
  rows_passed: 0,
  rows_failed: 0,
  requests_sent: 0,
  requests_passed: 0,
  requests_failed: 0,
  requests_skipped: 0,
  tests_passed: 0,
  tests_failed: 0,
  elapsed_ms: 0,
  avg_ms: 0,
  total_bytes: 0,
};

type StartedEvent = Extract<DataRunEvent, { type: "started" }>;

export function liveRunView(event: StartedEvent, config: DataRunConfig): RunView {
  return {
    runId: event.run_id,
    status: "running",
    collectionId: event.collection_id,
    collectionName: event.collection_name,
    scopeLabel: event.scope_label,
    environmentName: event.environment_name,
    datasetSource: event.dataset_source,
    columns: event.columns,
    totalRows: event.total_rows,
    rows: [],
    rowCount: 0,
    savedRows: 0,
    progress: { ...ZERO_PROGRESS },
    stats: { requests: [], tests: [], tests_truncated: false },
    summary: null,
    startedAt: event.started_at,
    config,
    fromHistory: false,
    rowsTruncated: false,
  };
}

/** A stored run (its record without rows) with the first page of its rows. */
export function storedRunView(record: DataRunRecord, first: DataRunRowsPage): RunView {
  return {
    runId: record.run_id,
    status: record.summary.status,
    collectionId: record.collection_id,
    collectionName: record.collection_name,
    scopeLabel: record.scope_label,
    environmentName: record.environment_name,
    datasetSource: record.dataset_source,
    columns: record.columns,
    totalRows: record.summary.total_rows,
    rows: first.rows,
    rowCount: first.rows.length,
    savedRows: first.total,
    progress: record.summary.progress,
    stats: record.stats,
    summary: record.summary,
    startedAt: record.summary.started_at,
    config: record.config,
    fromHistory: true,
    rowsTruncated: record.rows_truncated,
  };
}

const trimSlashes = (path: string) => path.replace(/^\/+|\/+$/g, "");

/** The HTTP and GraphQL requests of a collection, inside the folder when one is given. */
export function scopeRequests(collection: CollectionSummary | undefined, folderPath: string): SavedRequestItem[] {
  if (!collection) return [];
  const folder = trimSlashes(folderPath);
  return collection.requests.filter((request) => {
    const protocol = request.protocol ?? "http";
    if (protocol !== "http" && protocol !== "graphql") return false;
    if (!folder) return true;
    const path = trimSlashes(request.folder_path ?? "");
    return path === folder || path.startsWith(`${folder}/`);
  });
}

/** The scope requests in the user's order; ones the order does not list come after, in scope order. */
export function orderedRequests(scope: SavedRequestItem[], order: string[]): SavedRequestItem[] {
  if (order.length === 0) return scope;
  const position = new Map(order.map((id, index) => [id, index]));
  const listed = scope.filter((r) => position.has(r.id)).sort((a, b) => position.get(a.id)! - position.get(b.id)!);
  return [...listed, ...scope.filter((r) => !position.has(r.id))];
}

export function orderChanged(scope: SavedRequestItem[], ordered: SavedRequestItem[]): boolean {
  return ordered.some((request, index) => scope[index]?.id !== request.id);
}

/** The ordered ids after moving one entry; null when the move does nothing. */
export function movedOrder(ids: string[], from: number, to: number): string[] | null {
  if (from === to || from < 0 || to < 0 || from >= ids.length || to >= ids.length) return null;
  const next = [...ids];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

export function wholeAtLeast(value: unknown, least: number): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.max(least, Math.floor(value)) : least;
}

export function plannedIterations(datasetRows: number | null, iterations: unknown): number {
  return datasetRows ?? wholeAtLeast(iterations, 1);
}

/** "API / Users" for api/users when the folders are named so; a segment without a folder stays itself. */
export function folderLabel(collection: CollectionSummary | undefined, path: string): string {
  return folderDisplayNames(collection, path).join(" / ");
}

export function failedRequestIds(stats: DataRunStats): string[] {
  return stats.requests.filter((r) => r.failed + r.errors > 0).map((r) => r.request_id);
}

export function finishToast(summary: DataRunSummary): { kind: "success" | "warning" | "info"; title: string; message: string } {
  const p = summary.progress;
  const clean = p.requests_failed === 0 && p.tests_failed === 0;
  const kind = summary.status === "completed" ? (clean ? "success" : "warning") : "info";
  const title =
    summary.status === "completed"
      ? `Run finished: ${p.tests_passed} ${p.tests_passed === 1 ? "test" : "tests"} passed, ${p.tests_failed} failed`
      : summary.status === "stopped"
        ? "Run stopped at the first failure"
        : "Run cancelled";
  // The counts are named in the plural whatever they are: "1 iterations · 3 requests · 42 ms".
  const count = (n: number) => n.toLocaleString("en-US");
  const message = summary.message || `${count(p.rows_done)} iterations · ${count(p.requests_sent)} requests · ${Math.round(p.elapsed_ms)} ms`;
  return { kind, title, message };
}

/** The history list with unchanged entries kept as the same objects. */
export function mergeHistory(previous: DataRunListItem[], next: DataRunListItem[]): DataRunListItem[] {
  const byId = new Map(previous.map((item) => [item.run_id, item]));
  return next.map((item) => {
    const old = byId.get(item.run_id);
    return old && JSON.stringify(old) === JSON.stringify(item) ? old : item;
  });
}

/** A finished run whose record the engine could not write yet (the database is held by
 *  another program): listed with the engine's word for it until the history holds it. */
export interface UnstoredRun {
  item: DataRunListItem;
  /** The `finished` event's `record_error`. */
  note: string;
}

/** The history entry of a run that has just finished, from what the page knows of it. */
export function finishedRunItem(run: RunView, summary: DataRunSummary): DataRunListItem {
  const p = summary.progress;
  return {
    run_id: run.runId,
    collection_id: run.collectionId,
    collection_name: run.collectionName,
    scope_label: run.scopeLabel,
    environment_name: run.environmentName,
    dataset_source: run.datasetSource,
    status: summary.status,
    started_at: summary.started_at,
    duration_ms: p.elapsed_ms,
    total_rows: summary.total_rows,
    rows_done: p.rows_done,
    rows_failed: p.rows_failed,
    requests_sent: p.requests_sent,
    requests_failed: p.requests_failed,
    tests_passed: p.tests_passed,
    tests_failed: p.tests_failed,
    avg_ms: p.avg_ms,
  };
}

/** The runs the history list shows: those not stored yet first (newest first), within the
 *  scope (`collectionId` null: every collection), then the stored ones. A run the stored
 *  list holds already is listed once, as stored. The entries are those given, so that an
 *  entry keeps its identity from one list to the next. */
export function listedRuns(
  stored: readonly DataRunListItem[],
  unstored: readonly UnstoredRun[],
  collectionId: string | null,
): DataRunListItem[] {
  const storedIds = new Set(stored.map((item) => item.run_id));
  const waiting = unstored
    .filter((run) => !storedIds.has(run.item.run_id) && (collectionId === null || run.item.collection_id === collectionId))
    .map((run) => run.item)
    .reverse();
  return [...waiting, ...stored];
}

/** What the engine said of a listed run that is not stored yet; null for a stored one. */
export function unstoredNote(unstored: readonly UnstoredRun[], stored: readonly DataRunListItem[], runId: string): string | null {
  if (stored.some((item) => item.run_id === runId)) return null;
  return unstored.find((run) => run.item.run_id === runId)?.note ?? null;
}

export function exportSlug(scopeLabel: string): string {
  return fileSlug(scopeLabel, "collection-run", 60);
}

export const EXPORT_FORMATS = {
  json: { extension: "json", filter: "JSON report" },
  junit: { extension: "xml", filter: "JUnit XML report" },
  html: { extension: "html", filter: "HTML report" },
} as const;
export type ExportFormat = keyof typeof EXPORT_FORMATS;

export function exportDefaultPath(scopeLabel: string, startedAt: string, format: ExportFormat): string {
  return `${exportSlug(scopeLabel)}-${startedAt.slice(0, 10)}.${EXPORT_FORMATS[format].extension}`;
}

export function relativeTime(startedAt: string, now: number, locale?: string): string {
  const at = Date.parse(startedAt);
  if (!Number.isFinite(at)) return "";
  const seconds = (now - at) / 1000;
  if (seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)} h ago`;
  return new Date(at).toLocaleDateString(locale, { month: "short", day: "numeric" });
}

export type StatusDot = "running" | "warning" | "failed" | "passed";

export function statusDot(item: Pick<DataRunListItem, "status" | "rows_failed" | "requests_failed" | "tests_failed">): StatusDot {
  if (item.status === "running") return "running";
  if (item.status === "stopped" || item.status === "cancelled") return "warning";
  return item.rows_failed + item.requests_failed + item.tests_failed > 0 ? "failed" : "passed";
}

export function keepsOutcome(filter: RunnerFilter, outcome: DataRunCell["outcome"]): boolean {
  if (filter === "passed") return outcome === "pass";
  if (filter === "failed") return outcome === "fail" || outcome === "error";
  if (filter === "skipped") return outcome === "skipped";
  return true;
}

const OUTCOME_LABELS: Record<string, string> = { pass: "PASS", fail: "FAIL", error: "ERROR", skipped: "SKIPPED" };

export function outcomeLabel(outcome: DataRunCell["outcome"]): string {
  return OUTCOME_LABELS[outcome] ?? String(outcome).toUpperCase();
}

export function durationText(ms: unknown): string {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return "—";
  return ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${Math.round(ms)} ms`;
}

/** "Iteration <n>", followed by the row's label when it says more: the engine's own
 *  labels of a row without a first value ("Row <n>", "Iteration <n>") say nothing more. */
export function iterationTitle(row: Pick<DataRunRow, "index" | "label">): string {
  const plain = `Iteration ${row.index + 1}`;
  return row.label === plain || row.label === `Row ${row.index + 1}` ? plain : `${plain} · ${row.label}`;
}

/** Per column, the index of the row's (last) step for it, or null. */
export function matrixColumns(row: Pick<DataRunRow, "steps">, columnCount: number): (number | null)[] {
  return Array.from(matrixColumnsInto(row, new Int32Array(columnCount)), (index) => (index < 0 ? null : index));
}

/** `matrixColumns` written into `into` (one place per column, -1 for none), which it answers. */
export function matrixColumnsInto(row: Pick<DataRunRow, "steps">, into: Int32Array): Int32Array {
  into.fill(-1);
  const steps = row.steps;
  for (let index = 0; index < steps.length; index++) {
    const column = steps[index].column;
    if (column >= 0 && column < into.length) into[column] = index;
  }
  return into;
}

export const plural = (n: number, word: string) => `${n.toLocaleString("en-US")} ${word}${n === 1 ? "" : "s"}`;
