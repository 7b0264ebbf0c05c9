// The texts the flow views build from the store: durations, schedule intervals, the
// export file name, and the side panel's card lines.

import type { FlowListItem, FlowRunStatus } from "../gen/commands";
import { fileSlug } from "../lib/file_slug";

/** "999 ms", "1.25 s", "12.5 s". */
export function formatFlowDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  const secs = ms / 1000;
  return `${secs < 10 ? secs.toFixed(2) : secs.toFixed(1)} s`;
}

/** "1 h", "2 min", "45 s". */
export function formatInterval(secs: number): string {
  if (secs > 0 && secs % 3600 === 0) return `${secs / 3600} h`;
  if (secs > 0 && secs % 60 === 0) return `${secs / 60} min`;
  return `${secs} s`;
}

/** The default file name of an exported flow: "My Flow!" gives "my-flow.flow.json". */
export function flowFileName(name: string): string {
  return `${fileSlug(name, "flow")}.flow.json`;
}

export function countWord(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

const PASSED: Record<FlowRunStatus, string> = { running: "running", success: "passed", failed: "failed", cancelled: "cancelled" };

/** The card's second line: node count, then what runs or ran. */
export function flowCardLine(flow: FlowListItem): string {
  const nodes = countWord(flow.node_count, "node");
  if (flow.running) return `${nodes} · running…`;
  if (flow.schedule_secs !== null) return `${nodes} · scheduled every ${formatInterval(flow.schedule_secs)}`;
  if (!flow.last_run) return `${nodes} · never run`;
  return `${nodes} · last run ${PASSED[flow.last_run.status]} ${formatFlowDuration(flow.last_run.duration_ms)}`;
}

export type FlowDotTone = "running" | "success" | "failed" | "none";

export function flowDotTone(flow: FlowListItem): FlowDotTone {
  if (flow.running) return "running";
  const status = flow.last_run?.status;
  if (status === "success") return "success";
  if (status === "failed") return "failed";
  return "none";
}

/** The status dot's title. */
export function flowDotTitle(flow: FlowListItem, formatTime: (iso: string) => string = (iso) => new Date(iso).toLocaleString()): string {
  const run = flow.last_run;
  if (!run) return "Never run";
  return `Last run: ${run.status} · ${formatFlowDuration(run.duration_ms)} · ${formatTime(run.started_at)}`;
}

/** The flows whose name contains the trimmed filter, compared in lower case. */
export function filterFlows(list: readonly FlowListItem[], filter: string): FlowListItem[] {
  const q = filter.trim().toLowerCase();
  return q ? list.filter((f) => f.name.toLowerCase().includes(q)) : [...list];
}
