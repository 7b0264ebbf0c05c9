// The live message log's texts and rules that need no screen: the connection status, the
// connected-for time, the filter and its incremental index, pill colours, the payload cell
// and the details body.

import type { LiveEntry } from "../gen/commands";
import { dataPreview, elapsedTime, prettyPayload } from "../response/stream/stream_format";
import type { BadgeColour } from "../workbench/pills";
import type { LiveSessionModel } from "./live_session_store";
import type { DirectionFilter, RowFilter } from "./log_filter_index";

export type LiveTone = "green" | "amber" | "red" | "idle";

export interface LiveStatusRow {
  tone: LiveTone;
  label: string;
  detail: string;
}

/** The header's status: tone, label and detail line. */
export function liveStatusRow(model: LiveSessionModel | undefined, idleHint: string): LiveStatusRow {
  if (!model) return { tone: "idle", label: "Not connected", detail: idleHint };
  switch (model.status()) {
    case "connecting": return { tone: "amber", label: "Connecting…", detail: model.url };
    case "connected": return { tone: "green", label: "Connected", detail: model.info()?.url ?? model.url };
    case "closing": return { tone: "green", label: "Closing…", detail: model.info()?.url ?? model.url };
  }
  const close = model.closeInfo();
  if (!close) return { tone: "idle", label: "Disconnected", detail: "" };
  switch (close.kind) {
    case "failed": return { tone: "red", label: "Connection failed", detail: close.message };
    case "reset": return { tone: "red", label: "Disconnected (connection lost)", detail: close.message };
    case "server_closed": return { tone: "amber", label: "Ended by the server", detail: close.message };
    default: return { tone: "idle", label: "Disconnected", detail: close.message };
  }
}

/** With hours "1h 02m", with minutes "1m 15s", else "4.2s". */
export function connectedForText(ms: number): string {
  const safe = Math.max(0, ms);
  if (safe >= 3_600_000) {
    const mins = Math.floor(safe / 60_000);
    return `${Math.floor(mins / 60)}h ${String(mins % 60).padStart(2, "0")}m`;
  }
  return elapsedTime(safe);
}

export interface LiveFilter {
  direction: DirectionFilter;
  showControl: boolean;
  highlightOnly: boolean;
  /** Trimmed and lower-cased. */
  keyword: string;
}

export type HighlightRule = (entry: LiveEntry) => boolean;

export function liveFilterActive(f: LiveFilter): boolean {
  return f.direction !== "" || !f.showControl || f.highlightOnly || f.keyword !== "";
}

export function livePasses(entry: LiveEntry, f: LiveFilter, highlight: HighlightRule | undefined): boolean {
  if (f.direction && entry.direction !== f.direction) return false;
  if (!f.showControl && entry.control) return false;
  if (f.highlightOnly && highlight && !highlight(entry)) return false;
  if (!f.keyword) return true;
  return (
    entry.name.toLowerCase().includes(f.keyword) ||
    entry.data.toLowerCase().includes(f.keyword) ||
    entry.kind.includes(f.keyword) ||
    entry.hex.includes(f.keyword)
  );
}

/** The log's filter, or null while it shows every entry. While only highlighted entries
 *  are shown every pass scans anew: the rule's answers can change (a listener added). */
export function liveLogFilter(f: LiveFilter, highlight: HighlightRule | undefined): RowFilter<LiveEntry> | null {
  if (!liveFilterActive(f)) return null;
  return {
    key: [f.direction, f.showControl, f.highlightOnly, f.keyword].join("\u0000"),
    passes: (entry) => livePasses(entry, f, highlight),
    rescan: f.highlightOnly,
  };
}

const ALERT_KINDS = new Set(["error", "connect_error", "disconnect", "ack_timeout"]);

/** The colour of an entry's kind pill. */
export function kindColour(entry: LiveEntry): BadgeColour {
  if (entry.direction === "info") return "yellow";
  if (ALERT_KINDS.has(entry.kind)) return "rose";
  if (entry.control) return "neutral";
  if (entry.kind === "ack") return "teal";
  return "purple";
}

export interface PayloadCell {
  text: string;
  muted: boolean;
}

/** The table's payload cell after the tags: the data on one line, else the hex, else the
 *  note (muted). */
export function payloadCell(entry: LiveEntry): PayloadCell {
  if (entry.data) return { text: dataPreview(entry.data, 400), muted: false };
  if (entry.hex) return { text: entry.hex, muted: false };
  return { text: entry.note ?? "", muted: true };
}

/** The details body: JSON re-indented at token level (numbers keep their source text),
 *  other data as it is. */
export function entryBody(entry: LiveEntry): string {
  if (!entry.data) return "(no payload)";
  return prettyPayload(entry.data, entry.is_json);
}

/** The empty table's text, the first that applies. */
export function emptyLogText(model: LiveSessionModel | undefined, filtering: boolean): string {
  if (!model) return "Messages you send and receive appear here.";
  model.log.version();
  if (filtering && model.log.entries.length > 0) return "No messages match the filter (tick Control packets to see pings and acks).";
  if (model.status() === "connected") return "Connected. Waiting for messages…";
  if (model.status() === "connecting") return "Opening the connection…";
  if (model.log.base > 0) return "Log cleared.";
  return "No messages.";
}
