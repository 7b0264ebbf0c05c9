// The WebSocket tab's texts and rules that need no screen: the filter of the log, row
// summaries, time formats, the setting clamps, templates and subprotocol lists.

import type { WsFrame, WsPayloadFormat, WsStats } from "../gen/commands";
import type { WsMessageTemplate } from "../workbench/tab_types";
import { closeCodeName } from "../live/close_codes";
import type { DirectionFilter, RowFilter } from "../live/log_filter_index";
import { prettyJson } from "../lib/json_indent";
import { formatBytes } from "../lib/format";
import { makeId } from "../lib/ids";
import { clockTime as clockTimeWithMs, dataPreview, shortDuration } from "../response/stream/stream_format";
import { isNote, type WsLogEntry } from "./ws_session_store";

export interface LogFilter {
  direction: DirectionFilter;
  hideControl: boolean;
  /** Trimmed and lower-cased. */
  keyword: string;
}

export const KIND_LABELS: Record<WsFrame["kind"], string> = {
  text: "Text",
  binary: "Binary",
  ping: "Ping",
  pong: "Pong",
  close: "Close",
};

export function isControl(frame: WsFrame): boolean {
  return frame.kind === "ping" || frame.kind === "pong" || frame.kind === "close";
}

export function filterActive(f: LogFilter): boolean {
  return f.direction !== "" || f.hideControl || f.keyword !== "";
}

export function entryPasses(entry: WsLogEntry, f: LogFilter): boolean {
  if (isNote(entry)) return f.direction === "" && (!f.keyword || entry.text.toLowerCase().includes(f.keyword));
  if (f.direction && entry.direction !== f.direction) return false;
  if (f.hideControl && isControl(entry)) return false;
  if (!f.keyword) return true;
  return entry.data.toLowerCase().includes(f.keyword) || entry.hex.includes(f.keyword) || entry.kind.includes(f.keyword);
}

/** The log's filter, or null while it shows every entry. */
export function wsLogFilter(f: LogFilter): RowFilter<WsLogEntry> | null {
  if (!filterActive(f)) return null;
  return { key: [f.direction, f.hideControl, f.keyword].join("\u0000"), passes: (entry) => entryPasses(entry, f) };
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local time: 09:05:07. */
export function clockTime(epochMs: number): string {
  const d = new Date(epochMs);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** Local time with milliseconds: 09:05:07.042. */
export const preciseTime = clockTimeWithMs;

/** Whole seconds as 00:00:07 (hours not wrapped at 24). */
export function connectedFor(ms: number): string {
  const secs = Math.max(0, Math.floor(ms / 1000));
  return `${two(Math.floor(secs / 3600))}:${two(Math.floor(secs / 60) % 60)}:${two(secs % 60)}`;
}

const SUMMARY_LIMIT = 600;

const oneLine = (text: string) => dataPreview(text, SUMMARY_LIMIT);

export function closeLine(code: number | null): string {
  const c = code ?? 1005;
  return `${c} ${closeCodeName(c)}`;
}

export function entrySummary(entry: WsLogEntry): string {
  if (isNote(entry)) return entry.text;
  switch (entry.kind) {
    case "text": return entry.data.trim() ? oneLine(entry.data) : "(empty)";
    case "binary": return entry.hex.trim() ? oneLine(entry.hex) : "(empty binary)";
    case "ping": return "ping";
    case "pong": return entry.rtt_us != null ? `pong · ${shortDuration(entry.rtt_us / 1000)}` : "pong";
    case "close": return `close · ${closeLine(entry.close_code)}${entry.data ? ` · ${entry.data}` : ""}`;
  }
}

export function entryMeta(entry: WsLogEntry): string {
  if (isNote(entry)) return clockTime(entry.at_ms);
  if (isControl(entry)) return `control · ${clockTime(entry.at_ms)}`;
  return `${entry.kind === "binary" ? "bin · " : ""}${formatBytes(entry.size)} · ${clockTime(entry.at_ms)}`;
}

export function footerTotals(stats: WsStats): string {
  const n = stats.sent_frames + stats.received_frames;
  return `${n.toLocaleString("en-US")} message${n === 1 ? "" : "s"} · ${stats.sent_frames.toLocaleString("en-US")} sent · ${stats.received_frames.toLocaleString("en-US")} received · ${formatBytes(stats.sent_bytes + stats.received_bytes)}`;
}

/** Space-separated hex bytes as base64. */
export function hexToBase64(hex: string): string {
  const digits = hex.replace(/\s+/g, "");
  let binary = "";
  for (let i = 0; i + 1 < digits.length; i += 2) binary += String.fromCharCode(parseInt(digits.slice(i, i + 2), 16));
  return btoa(binary);
}

/** The text shown in a frame's details. */
export function frameBody(frame: WsFrame): string {
  if (frame.kind === "text" || frame.kind === "close") {
    if (!frame.data) return frame.kind === "close" ? "(no reason)" : "(empty)";
    return frame.is_json ? prettyJson(frame.data) : frame.data;
  }
  return frame.hex || "(empty payload)";
}

/** A logged frame put back into the composer. */
export function reusedDraft(frame: WsFrame): { format: WsPayloadFormat; draft: string } {
  if (frame.kind === "binary") return { format: "hex", draft: frame.hex };
  if (frame.is_json) return { format: "json", draft: prettyJson(frame.data) };
  return { format: "text", draft: frame.data };
}

export const MAX_AUTO_PING_SECS = 3600;
export const MAX_MESSAGE_MB = 1024;
export const DEFAULT_MESSAGE_MB = 64;

/** A typed number made whole (rounded down); finite values above 0 capped, others 0. */
function clampWhole(typed: string | number, cap: number): number {
  const n = Math.floor(typeof typed === "number" ? typed : typed.trim() === "" ? NaN : Number(typed));
  return Number.isFinite(n) && n > 0 ? Math.min(n, cap) : 0;
}

export function clampAutoPing(typed: string | number): number {
  return clampWhole(typed, MAX_AUTO_PING_SECS);
}

/** The stored max message size: the default size is stored as 0. */
export function clampMaxMessage(typed: string | number): number {
  const n = clampWhole(typed, MAX_MESSAGE_MB);
  return n === DEFAULT_MESSAGE_MB ? 0 : n;
}

export function shownAutoPing(stored: number): string {
  return stored > 0 ? String(stored) : "";
}

export function shownMaxMessage(stored: number): string {
  return String(stored > 0 ? stored : DEFAULT_MESSAGE_MB);
}

/** The draft on one line, trimmed, cut to 32 characters; "Message N+1" when blank. */
export function defaultTemplateName(draft: string, count: number): string {
  const name = draft.replace(/\s+/g, " ").trim().slice(0, 32);
  return name || `Message ${count + 1}`;
}

/** The list with the draft saved under the name: a template of that exact name is
 *  replaced in place (its id kept), else a new one is appended. */
export function saveTemplate(
  list: readonly WsMessageTemplate[],
  typedName: string,
  format: WsPayloadFormat,
  draft: string,
): WsMessageTemplate[] {
  const name = typedName.trim() || defaultTemplateName(draft, list.length);
  const at = list.findIndex((t) => t.name === name);
  if (at >= 0) return list.map((t, i) => (i === at ? { ...t, format, payload: draft } : { ...t }));
  return [...list.map((t) => ({ ...t })), { id: makeId("wst"), name, format, payload: draft }];
}

/** The note a template's Send writes on its frame. */
export function templateNote(name: string): string {
  return `Template "${name}"`;
}

/** The list with the typed names added: split on commas and white space, blanks and
 *  names already listed dropped. */
export function addSubprotocols(list: readonly string[], typed: string): string[] {
  const out = [...list];
  for (const part of typed.split(/[,\s]+/)) {
    const name = part.trim();
    if (name && !out.includes(name)) out.push(name);
  }
  return out;
}
