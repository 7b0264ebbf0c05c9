// What the studio's panels say and store, free of any component: the header's status
// line, the issue pill, key checks, the number fields' rules, the flow variables table,
// the run history rows, and the copies between a node and a saved request.

import type {
  CollectionSummary,
  FlowDocument,
  FlowHttpConfig,
  FlowIssue,
  FlowNode,
  FlowRunBrief,
  FlowRunSummary,
  KeyValueRow,
  SavedRequestItem,
} from "../../gen/commands";
import type { RequestTabState } from "../../workbench/tab_types";
import type { NodeRunRecord } from "../flow_rules";
import { countWord, formatFlowDuration, formatInterval } from "../flow_texts";
import type { FlowRunState } from "../flow_store";

export interface StatusInputs {
  runState: FlowRunState;
  runError: string | null;
  runSummary: Pick<FlowRunSummary, "run_id" | "status" | "duration_ms" | "succeeded" | "failed"> | null;
  nodeRuns: Readonly<Record<string, Pick<NodeRunRecord, "state">>>;
  nodeCount: number;
  history: readonly Pick<FlowRunBrief, "run_id">[];
}

const ENDED: Record<string, string> = { success: "passed", failed: "failed", cancelled: "was cancelled", running: "is running" };

/** The interval of the flow's schedule when it is kept but switched off (an imported
 *  flow waits for the user), else null: the first scheduled Start node decides. */
export function pausedScheduleSecs(flow: Pick<FlowDocument, "nodes">): number | null {
  for (const node of flow.nodes) {
    const c = node.config;
    if (c.kind !== "start" || c.trigger !== "schedule") continue;
    return c.schedule_paused ? Math.max(c.every_secs ?? 300, 1) : null;
  }
  return null;
}

/** The header's pill and its title for a schedule that is switched off. */
export function pausedScheduleTexts(secs: number): { pill: string; title: string } {
  return {
    pill: "Schedule off",
    title: `This flow was imported: it runs every ${formatInterval(secs)} once you switch its schedule on. Until then it runs only when you start it.`,
  };
}

/** The header's status text, first match wins: running, a run on display, a run that
 *  could not start, nothing yet. */
export function flowStatusText(s: StatusInputs): string {
  if (s.runState === "running") {
    const done = Object.values(s.nodeRuns).filter((r) => r.state !== "idle" && r.state !== "running").length;
    return `Running… ${done} of ${s.nodeCount} nodes done`;
  }
  const summary = s.runSummary;
  if (summary) {
    const older = s.history.length > 0 && s.history[0]!.run_id !== summary.run_id ? " · older run" : "";
    return `Last run ${ENDED[summary.status]} in ${formatFlowDuration(summary.duration_ms)} · ${summary.succeeded + summary.failed} of ${s.nodeCount} nodes ran${older}`;
  }
  if (s.runState === "failed" && s.runError !== null) return "Could not run: fix the problems shown on the nodes";
  return `Not run yet · ${countWord(s.nodeCount, "node")}`;
}

/** What follows the status text: the save's progress. */
export function saveStateText(saving: boolean, dirty: boolean): string {
  return saving ? "Saving…" : dirty ? "Unsaved changes" : "Saved";
}

/** The node the issue pill and Validate jump to: the first issue that names one. */
export function firstIssueNode(issues: readonly FlowIssue[]): string | null {
  return issues.find((i) => i.node_id !== null && i.node_id !== "")?.node_id ?? null;
}

export const KEY_FORM_MESSAGE = "Letters, digits and _ only; not starting with a digit.";
export const KEY_TAKEN_MESSAGE = "Another node uses this key.";

/** The key to store for the typed text, or why it is not stored. */
export function checkNodeKey(text: string, nodes: readonly Pick<FlowNode, "id" | "key">[], selfId: string): { key: string } | { error: string } {
  const key = text.trim();
  if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(key)) return { error: KEY_FORM_MESSAGE };
  if (nodes.some((n) => n.id !== selfId && n.key === key)) return { error: KEY_TAKEN_MESSAGE };
  return { key };
}

export type IntervalUnit = 1 | 60 | 3600;

export const INTERVAL_UNITS: { value: IntervalUnit; label: string }[] = [
  { value: 1, label: "seconds" },
  { value: 60, label: "minutes" },
  { value: 3600, label: "hours" },
];

/** The unit an interval is shown in: hours when whole hours, else minutes, else seconds. */
export function intervalUnit(everySecs: number): IntervalUnit {
  if (everySecs % 3600 === 0) return 3600;
  if (everySecs % 60 === 0) return 60;
  return 1;
}

/** A rounded whole number of at least `min`; `min` for text that is no number. */
function wholeAtLeast(text: string, min: number): number {
  const n = text.trim() === "" ? Number.NaN : Number(text);
  return Number.isFinite(n) ? Math.max(min, Math.round(n)) : min;
}

/** The interval stored for a typed number of `unit`s. */
export function intervalFromNumber(text: string, unit: IntervalUnit): number {
  return wholeAtLeast(text, 1) * unit;
}

/** The interval stored when the unit changes: the same length, in whole new units. */
export function intervalForUnit(everySecs: number, unit: IntervalUnit): number {
  return Math.max(1, Math.round(everySecs / unit)) * unit;
}

export function maxIterationsFrom(text: string): number {
  return wholeAtLeast(text, 1);
}

export function waitMsFrom(text: string): number {
  return wholeAtLeast(text, 0);
}

/** The rows of the flow variables table: a JSON object's entries, texts as they are and
 *  other values as JSON; none for anything else. */
export function variableRows(text: string | null | undefined): { name: string; value: string }[] {
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return [];
  return Object.entries(parsed as Record<string, unknown>).map(([name, value]) => ({
    name,
    value: typeof value === "string" ? value : JSON.stringify(value),
  }));
}

/** The flow panel's "Last run" line. */
export function lastRunLine(s: Pick<FlowRunSummary, "status" | "duration_ms" | "succeeded" | "failed" | "skipped">): string {
  return `${s.status.toUpperCase()} · ${formatFlowDuration(s.duration_ms)} · ${s.succeeded} succeeded · ${s.failed} failed · ${s.skipped} skipped`;
}

/** A node's "Last run" line after its state chip. */
export function nodeRunLine(r: { detail: string; durationMs: number | null; port: string | null; state: string }): string {
  let line = r.detail;
  if (r.durationMs !== null && r.state !== "running") line += ` · ${formatFlowDuration(r.durationMs)}`;
  if (r.port) line += ` · ${r.port}`;
  return line;
}

/** A row of the Runs tab. */
export function runRowText(run: Pick<FlowRunBrief, "status" | "duration_ms" | "trigger">): string {
  return `${run.status} · ${formatFlowDuration(run.duration_ms)} · ${run.trigger === "schedule" ? "scheduled" : "manual"}`;
}

export interface RequestGroup {
  collection: string;
  requests: SavedRequestItem[];
}

/** The saved requests a flow node can run, by collection: HTTP and GraphQL ones only,
 *  collections without any left out. */
export function runnableRequestGroups(collections: readonly Pick<CollectionSummary, "name" | "requests">[]): RequestGroup[] {
  return collections
    .map((c) => ({ collection: c.name, requests: c.requests.filter((r) => r.protocol === "http" || r.protocol === "graphql") }))
    .filter((g) => g.requests.length > 0);
}

/** The saved request with `id` and its collection's name. */
export function findSavedRequest(collections: readonly Pick<CollectionSummary, "name" | "requests">[], id: string): { request: SavedRequestItem; collection: string } | null {
  for (const c of collections) {
    const request = c.requests.find((r) => r.id === id);
    if (request) return { request, collection: c.name };
  }
  return null;
}

/** Methods that send no body: the body editor hides for them (the text is kept). */
export function methodTakesBody(method: string | undefined): boolean {
  return method !== "GET" && method !== "HEAD" && method !== undefined;
}

/** What "Copy into node" stores: the saved request's own fields, unlinked. */
export function httpConfigFromRequest(item: SavedRequestItem, keep: Pick<FlowHttpConfig, "fail_on_error_status" | "fail_on_test_failure">): { kind: "http" } & FlowHttpConfig {
  const raw = item.body_mode === "raw";
  return {
    kind: "http",
    request_id: null,
    method: item.method,
    url: item.url,
    headers: item.headers.map((h) => ({ ...h })),
    body: raw ? item.body : "",
    body_language: item.raw_language,
    disabled_body_paths: raw ? [...item.disabled_json_paths] : [],
    fail_on_error_status: keep.fail_on_error_status ?? false,
    fail_on_test_failure: keep.fail_on_test_failure ?? false,
  };
}

/** The request tab "Open in a request tab" makes of an inline node. */
export function requestTabFromNode(title: string, config: FlowHttpConfig, newRowId: () => string): Partial<RequestTabState> {
  const method = config.method ?? "GET";
  const body = config.body ?? "";
  const headers: KeyValueRow[] = (config.headers ?? []).map((h) => ({ ...h, id: h.id || newRowId() }));
  return {
    name: title,
    method,
    url: config.url ?? "",
    headers,
    body,
    body_mode: methodTakesBody(method) && body.trim() !== "" ? "raw" : "none",
    raw_language: config.body_language ?? "json",
    disabled_json_paths: [...(config.disabled_body_paths ?? [])],
  };
}

/** The header row the headers editor adds. */
export function newHeaderRow(id: string): KeyValueRow {
  return { id, key: "", value: "", description: "", enabled: true };
}
