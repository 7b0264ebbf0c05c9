// The Socket.IO panel's rules that need no screen: the acknowledgement-timeout clamp,
// adding listeners, counting received events, and how a logged event is reused.

import type { LiveEntry, SocketIoVersion, WsPayloadFormat } from "../gen/commands";
import { indentJson } from "../lib/json_indent";
import type { LogSource } from "../live/log_filter_index";

export const SIO_FORMATS: [WsPayloadFormat, string][] = [
  ["json", "JSON argument"],
  ["text", "Text (string argument)"],
];

export const SIO_VERSIONS: [SocketIoVersion, string][] = [
  ["v4", "Socket.IO v3 / v4 (Engine.IO 4)"],
  ["v2", "Socket.IO v2 (Engine.IO 3)"],
];

export const DEFAULT_ACK_TIMEOUT_MS = 10_000;
export const MIN_ACK_TIMEOUT_MS = 100;

/** The typed acknowledgement timeout as stored: 10,000 when empty, zero or not a number,
 *  never below 100. */
export function clampAckTimeout(typed: string): number {
  const n = Math.floor(typed.trim() === "" ? NaN : Number(typed));
  if (!Number.isFinite(n) || n === 0) return DEFAULT_ACK_TIMEOUT_MS;
  return Math.max(MIN_ACK_TIMEOUT_MS, n);
}

/** The listeners with the typed names added: split on commas, trimmed, blanks and names
 *  already listened dropped. */
export function addListeners(list: readonly string[], typed: string): string[] {
  const out = [...list];
  for (const part of typed.split(",")) {
    const name = part.trim();
    if (name && !out.includes(name)) out.push(name);
  }
  return out;
}

export const isReceivedEvent = (entry: LiveEntry) => entry.kind === "event" && entry.direction === "received";

/** Received events per name, in the order the names first appear in the log; given a
 *  map and a start, the entries from there on are added to it. */
export function eventCounts(entries: readonly LiveEntry[], counts = new Map<string, number>(), from = 0): Map<string, number> {
  for (let i = from; i < entries.length; i++) {
    const entry = entries[i];
    if (isReceivedEvent(entry)) counts.set(entry.name, (counts.get(entry.name) ?? 0) + 1);
  }
  return counts;
}

/** The received-event counts of a live log, grown with the log and counted anew when the
 *  log's epoch or the model changes. */
export class EventCounter {
  private counts = new Map<string, number>();
  private scanned = 0;
  private epoch = -1;
  private owner: unknown = null;

  update(owner: unknown, log: LogSource<LiveEntry>): Map<string, number> {
    if (owner !== this.owner || log.epoch !== this.epoch) {
      this.owner = owner;
      this.epoch = log.epoch;
      this.counts = new Map();
      this.scanned = log.base;
    }
    eventCounts(log.entries, this.counts, Math.max(this.scanned, log.base) - log.base);
    this.scanned = log.base + log.entries.length;
    return this.counts;
  }
}

export interface SocketIoReuse {
  event: string;
  payload: string;
}

/** A logged event put back into the composer (format JSON); other kinds give null. JSON
 *  is re-indented at token level; other data becomes a JSON string literal. */
export function socketIoReuse(entry: LiveEntry): SocketIoReuse | null {
  if (entry.kind !== "event") return null;
  const payload = entry.is_json ? (indentJson(entry.data) ?? entry.data) : JSON.stringify(entry.data);
  return { event: entry.name, payload };
}
