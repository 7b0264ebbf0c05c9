// The call log's texts: row times, the labels of chaos actions, what the Response column
// says, the filter and the keyboard moves. Pure, so the tables below are the rules.

import type { ChaosAction, ChaosLogEntry } from "../../gen/commands";
import { shortSeconds } from "../../lib/format";
import type { BadgeColour } from "../../workbench/pills";

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** The local time of an RFC 3339 text as 24-hour "hh:mm:ss.mmm"; other text as it is. */
export function rowTime(at: string): string {
  const when = new Date(at);
  if (Number.isNaN(when.getTime())) return at;
  return `${pad(when.getHours())}:${pad(when.getMinutes())}:${pad(when.getSeconds())}.${pad(when.getMilliseconds(), 3)}`;
}

export interface ActionPill {
  label: string;
  tone: BadgeColour;
}

/** One pill per chaos action: its label and colour. */
export function actionPill(action: ChaosAction): ActionPill {
  switch (action.kind) {
    case "error":
      return { label: `${action.status} injected`, tone: "rose" };
    case "latency":
      return { label: `+${action.ms} ms`, tone: "yellow" };
    case "reset":
      return { label: "connection reset", tone: "orange" };
    case "hang":
      return { label: `hung ${shortSeconds(action.ms)} s`, tone: "orange" };
    case "truncate":
      return { label: `cut to ${action.kept}/${action.original} B`, tone: "purple" };
    case "corrupt":
      return { label: `${action.bytes} B corrupted`, tone: "purple" };
    case "skipped":
      return { label: `${action.fault} skipped`, tone: "neutral" };
  }
}

/** A row has chaos when at least one of its actions was applied. */
export function hasChaos(entry: Pick<ChaosLogEntry, "chaos">): boolean {
  return entry.chaos.some((a) => a.kind !== "skipped");
}

/** The status pill's text when no response was sent. */
export function noResponseLabel(entry: Pick<ChaosLogEntry, "outcome">): string {
  return entry.outcome === "hung" ? "Hung" : "Reset";
}

/** The Response column of a row without chaos: "no route (404)", the response name, the note, or nothing. */
export function responseText(entry: Pick<ChaosLogEntry, "outcome" | "response_name" | "note">): string {
  if (entry.outcome === "unmatched") return "no route (404)";
  return entry.response_name ?? entry.note ?? "";
}

/** The rows of one server, kept by a filter on the path, the route name or the status's first digits. */
export function filterCallLog(log: readonly ChaosLogEntry[], serverId: string, text: string): ChaosLogEntry[] {
  const needle = text.trim().toLowerCase();
  return log.filter((entry) => {
    if (entry.server_id !== serverId) return false;
    if (!needle) return true;
    if (entry.path.toLowerCase().includes(needle)) return true;
    if ((entry.route_name ?? "").toLowerCase().includes(needle)) return true;
    return (entry.status === null ? "" : String(entry.status)).startsWith(needle);
  });
}

/** The row an arrow key moves to: one step on, held at the ends; the first row when none is selected. */
export function steppedIndex(ids: readonly string[], selected: string | null, step: 1 | -1): number {
  if (!ids.length) return -1;
  const at = selected === null ? -1 : ids.indexOf(selected);
  if (at < 0) return step > 0 ? 0 : ids.length - 1;
  return Math.min(ids.length - 1, Math.max(0, at + step));
}

/** A script output line that reports a failure or a state change shows in red. */
export function scriptLineStands(line: string): boolean {
  return line.startsWith("error:") || line.startsWith("state:");
}
