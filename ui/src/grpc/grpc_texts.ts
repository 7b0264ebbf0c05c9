// The gRPC tab's texts and rules that need no screen: the deadline field, method kinds,
// status tones and labels, the end notice, row and footer texts, and the example rule.

import type { GrpcMethodKind } from "../gen/commands";
import type { BadgeColour } from "../workbench/pills";
import type { DirectionFilter, RowFilter } from "../live/log_filter_index";
import { clockTime, dataPreview, shortDuration } from "../response/stream/stream_format";

export { shortDuration };

/** The largest deadline the engine takes (milliseconds, unsigned 32 bits). */
export const MAX_DEADLINE_MS = 4_294_967_295;

const UNIT_FACTORS: [RegExp, number][] = [
  [/^ms$/, 1],
  [/^(s|sec|secs|second|seconds)$/, 1000],
  [/^(m|min|mins|minute|minutes)$/, 60_000],
];

/** A typed deadline in milliseconds: "" / "none" / "0" is 0 (no deadline); a number with
 *  an optional unit (no unit means seconds). Null when the text does not parse or the
 *  value is beyond what the engine takes. */
export function parseDeadline(typed: string): number | null {
  const text = typed.trim().toLowerCase();
  if (text === "" || text === "none" || text === "0") return 0;
  const match = /^(\d+(?:\.\d+)?)\s*([a-z]*)$/.exec(text);
  if (!match) return null;
  let factor = 1000;
  if (match[2] !== "") {
    const unit = UNIT_FACTORS.find(([pattern]) => pattern.test(match[2]));
    if (!unit) return null;
    factor = unit[1];
  }
  const ms = Math.round(Number(match[1]) * factor);
  return Number.isFinite(ms) && ms <= MAX_DEADLINE_MS ? ms : null;
}

/** A stored deadline as the field shows it: "" for none, "2 m", "30 s" or "250 ms". */
export function formatDeadline(ms: number): string {
  if (ms <= 0) return "";
  if (ms >= 60_000 && ms % 60_000 === 0) return `${ms / 60_000} m`;
  if (ms % 1000 === 0) return `${ms / 1000} s`;
  return `${ms} ms`;
}

export const KIND_LABELS: Record<GrpcMethodKind, string> = {
  unary: "Unary",
  server_streaming: "Server streaming",
  client_streaming: "Client streaming",
  bidi_streaming: "Bidi streaming",
};

export function grpcKindLabel(kind: GrpcMethodKind): string {
  return KIND_LABELS[kind] ?? kind;
}

export function kindStreamsFromClient(kind: GrpcMethodKind | null | undefined): boolean {
  return kind === "client_streaming" || kind === "bidi_streaming";
}

export function kindStreamsOutput(kind: GrpcMethodKind | null | undefined): boolean {
  return kind === "server_streaming" || kind === "bidi_streaming";
}

/** "hello.HelloRequest" as "HelloRequest". */
export function shortTypeName(full: string): string {
  const at = full.lastIndexOf(".");
  return at < 0 ? full : full.slice(at + 1);
}

export type StatusTone = "green" | "amber" | "red" | "idle";

const AMBER_CODES = new Set([1, 3, 5, 6, 7, 9, 11, 16]);

/** 0 green; the codes a caller can act on amber; every other code red. */
export function codeTone(code: number): StatusTone {
  if (code === 0) return "green";
  return AMBER_CODES.has(code) ? "amber" : "red";
}

export const TONE_COLOURS: Record<StatusTone, BadgeColour> = {
  green: "lime",
  amber: "yellow",
  red: "rose",
  idle: "neutral",
};

/** What the status indicator reads of a call. */
export interface CallState {
  status: "connecting" | "open" | "closed";
  clientStreams: boolean;
  halfClosed: boolean;
  streamingOutput: boolean;
  failure: { kind: string; message: string } | null;
  result: { code: number; name: string } | null;
}

/** The indicator of a call: its tone and label, and whether the call is still active
 *  (a pulsing dot rather than a pill); null without a call. */
export function callStatus(call: CallState | null): { tone: StatusTone; label: string; active: boolean } | null {
  if (!call) return null;
  if (call.status === "connecting") return { tone: "amber", label: "Connecting…", active: true };
  if (call.status === "open") {
    if (call.clientStreams && !call.halfClosed) return { tone: "green", label: "Stream open", active: true };
    return { tone: "green", label: call.streamingOutput ? "Streaming…" : "Waiting…", active: true };
  }
  if (call.failure) return { tone: "red", label: call.failure.kind === "Cancelled" ? "Cancelled" : "Failed", active: false };
  if (call.result) return { tone: codeTone(call.result.code), label: `${call.result.name} (${call.result.code})`, active: false };
  return { tone: "idle", label: "Ended", active: false };
}

export const ENDED_BY_CORVANITE = " (ended by Corvanite)";

/** The notice under the header when a call could not start or ended with an error. A
 *  status made on this side says so once, even when its message already does. */
export function endNotice(
  failure: { message: string } | null,
  result: { code: number; message: string; local: boolean } | null,
): { text: string; tone: StatusTone } | null {
  if (failure) return failure.message ? { text: failure.message, tone: "red" } : null;
  if (!result || result.code === 0) return null;
  let text = result.message;
  if (result.local) {
    if (text === "") text = "Ended by Corvanite";
    else if (!text.endsWith(ENDED_BY_CORVANITE)) text += ENDED_BY_CORVANITE;
  }
  return text ? { text, tone: codeTone(result.code) } : null;
}

/** Local time with milliseconds: 09:05:07.042. */
export const preciseTime = clockTime;

/** The gap before a message: "+12 ms" under 10 s, else "+12.3 s". */
export function gapText(deltaMs: number): string {
  if (deltaMs < 10_000) return `+${Math.round(deltaMs)} ms`;
  return `+${(deltaMs / 1000).toFixed(1)} s`;
}

export const grouped = (n: number) => n.toLocaleString("en-US");

/** What a Stream row needs of a message. */
export interface StreamEntry {
  seq: number;
  direction: "sent" | "received";
  kind: "message" | "end_of_stream";
  at_ms: number;
  delta_ms: number;
  size: number;
  json: string;
  decode_error: string | null;
  hex: string;
  note: string | null;
}

const SUMMARY_LIMIT = 400;

export function rowSummary(entry: StreamEntry): string {
  if (entry.kind === "end_of_stream") return "End of stream (client finished sending)";
  if (entry.decode_error !== null) return `${entry.decode_error} · ${entry.hex}`;
  return dataPreview(entry.json, SUMMARY_LIMIT);
}

export function rowMeta(entry: StreamEntry): string {
  return `#${entry.seq} · ${gapText(entry.delta_ms)}`;
}

export function rowTooltip(entry: StreamEntry, formatBytes: (n: number) => string): string {
  let text = `${entry.direction === "sent" ? "Sent" : "Received"} at ${preciseTime(entry.at_ms)}`;
  if (entry.kind === "message") text += ` · ${formatBytes(entry.size)}`;
  if (entry.note) text += ` · ${entry.note}`;
  return text;
}

/** The Stream footer's call state. */
export function streamFooter(
  status: "connecting" | "open" | "closed",
  clientStreams: boolean,
  halfClosed: boolean,
  stats: { sent_messages: number; received_messages: number } | null,
): string {
  if (status === "connecting") return "Connecting…";
  if (status === "open") return clientStreams ? `Stream open · half-closed by client: ${halfClosed ? "yes" : "no"}` : "Stream open";
  return `Stream closed · ${grouped(stats?.sent_messages ?? 0)} sent · ${grouped(stats?.received_messages ?? 0)} received`;
}

/** "1,024 messages · 1.20 KB". */
export function messageTotals(count: number, bytes: string): string {
  return `${grouped(count)} message${count === 1 ? "" : "s"} · ${bytes}`;
}

export function problemsText(count: number): string {
  return `${count} problem${count === 1 ? "" : "s"}`;
}

/** Whether a fetched example goes into the composer: when asked for, when the composer
 *  is blank or "{}", or when it still holds the example the panel put there last. */
export function exampleReplaces(message: string, lastExample: string | null, forced: boolean): boolean {
  if (forced) return true;
  const trimmed = message.trim();
  if (trimmed === "" || trimmed === "{}") return true;
  return lastExample !== null && message === lastExample;
}

/** The method picker's option text: "SayHello (unary)". */
export function methodOption(name: string, kind: GrpcMethodKind): string {
  return `${name} (${grpcKindLabel(kind).toLowerCase()})`;
}

/** The source pill's tooltip. */
export function catalogSummary(
  source: "reflection" | "proto_files",
  catalog: { origin: string; services: unknown[]; files: string[] } | null,
): string {
  if (!catalog) {
    return source === "reflection"
      ? "Services come from gRPC Server Reflection. Change in Settings."
      : "Services come from imported .proto files. Change in Settings.";
  }
  const n = catalog.services.length;
  return `${catalog.origin}\n${n} service${n === 1 ? "" : "s"}\n\n${catalog.files.join("\n")}`;
}

/** The paths not yet listed appended to the list. */
export function appendNew(list: readonly string[], paths: readonly string[]): string[] {
  const out = [...list];
  for (const p of paths) {
    const path = p.trim();
    if (path && !out.includes(path)) out.push(path);
  }
  return out;
}

export const UNKNOWN_DETAIL = " bytes (type not in the loaded descriptors)";

/** The Stream filter: the direction ("" for all) and the trimmed, lower-cased keyword,
 *  matched in the message's JSON or its note. */
export function grpcEntryPasses(entry: StreamEntry, f: { direction: DirectionFilter; keyword: string }): boolean {
  if (f.direction && entry.direction !== f.direction) return false;
  if (!f.keyword) return true;
  return entry.json.toLowerCase().includes(f.keyword) || (entry.note ?? "").toLowerCase().includes(f.keyword);
}

/** The stream's filter, or null while it shows every message. */
export function grpcLogFilter<T extends StreamEntry>(direction: DirectionFilter, keyword: string): RowFilter<T> | null {
  if (direction === "" && keyword === "") return null;
  return { key: `${direction}\u0000${keyword}`, passes: (entry) => grpcEntryPasses(entry, { direction, keyword }) };
}

/** The Connection sub-tab's "Protocol" row. */
export function protocolText(tls: { protocol_version: string; alpn: string | null } | null): string {
  return tls ? `HTTP/2 over ${tls.protocol_version} (ALPN ${tls.alpn ?? "none"})` : "HTTP/2 (h2c)";
}

/** The connect phases after the total: DNS, TCP, Proxy (when used), TLS (with TLS), HTTP/2. */
export function connectPhases(
  timing: { dns_lookup_us: number; tcp_connect_us: number; proxy_tunnel_us: number; tls_handshake_us: number; h2_handshake_us: number },
  withTls: boolean,
  duration: (us: number) => string,
): string {
  const parts = [`DNS ${duration(timing.dns_lookup_us)}`, `TCP ${duration(timing.tcp_connect_us)}`];
  if (timing.proxy_tunnel_us > 0) parts.push(`Proxy ${duration(timing.proxy_tunnel_us)}`);
  if (withTls) parts.push(`TLS ${duration(timing.tls_handshake_us)}`);
  parts.push(`HTTP/2 ${duration(timing.h2_handshake_us)}`);
  return parts.join(" · ");
}

export function deadlineText(ms: number): string {
  return ms > 0 ? `${grouped(ms)} ms (grpc-timeout)` : "None";
}

/** The Response sub-tab's empty text. */
export function responseEmptyText(status: "connecting" | "open" | "closed" | null, code: number | null): string {
  if (status === null) return "The decoded response message appears here.";
  if (status === "closed") return code === 0 ? "The call finished without a response message." : "No response message.";
  return "Waiting for the response…";
}

/** The Stream sub-tab's empty text. */
export function streamEmptyText(status: "connecting" | "open" | "closed" | null, filtering: boolean): string {
  if (status === null) return "Messages you send and receive appear here.";
  if (filtering) return "No messages match the filter.";
  if (status === "closed") return "No messages.";
  return "Waiting for messages…";
}
