// The Socket.IO panel's rules that need no screen: the acknowledgement-timeout clamp,
// adding listeners, counting received events, and how a logged event is reused.

import type { LiveEntry, SocketIoVersion, WsPayloadFormat } from "../gen/commands";
import { indentJson } from "../lib/json_indent";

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

/** Received events per name, in the order the names first appear in the log. */
export function eventCounts(entries: readonly LiveEntry[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const entry of entries) {
    if (isReceivedEvent(entry)) counts.set(entry.name, (counts.get(entry.name) ?? 0) + 1);
  }
  return counts;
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
