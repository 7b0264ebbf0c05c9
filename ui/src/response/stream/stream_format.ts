// Display formats of the stream view.

import { prettyJson } from "../../lib/json_indent";

/** Local clock time: 09:05:07.042. */
export function clockTime(epochMs: number): string {
  const d = new Date(epochMs);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, "0")}`;
}

/** Below 1 ms two decimals, below 1 s one decimal, else seconds with two decimals. */
export function shortDuration(ms: number): string {
  if (ms < 1) return `${ms.toFixed(2)} ms`;
  if (ms < 1000) return `${ms.toFixed(1)} ms`;
  return `${(ms / 1000).toFixed(2)} s`;
}

/** From a minute on "1m 05s", below it "42.0s". */
export function elapsedTime(ms: number): string {
  if (ms >= 60_000) {
    const secs = Math.floor(ms / 1000);
    return `${Math.floor(secs / 60)}m ${String(secs % 60).padStart(2, "0")}s`;
  }
  return `${(ms / 1000).toFixed(1)}s`;
}

/** The data as one line: cut to `limit` characters with "…", whitespace runs as one space. */
export function dataPreview(data: string, limit = 400): string {
  const cut = data.length > limit ? `${data.slice(0, limit)}…` : data;
  return cut.replace(/\s+/g, " ");
}

/** A JSON event's payload with two-space indent, numbers kept as written; data that does
 *  not parse stays as is. */
export function prettyPayload(data: string, isJson: boolean): string {
  return isJson ? prettyJson(data) : data;
}

/** The estimate of the time left of a download, seconds, or null. */
export function remainingSecs(live: boolean, total: number | null, wire: number, speedBps: number): number | null {
  if (!live || total === null || speedBps <= 0) return null;
  return Math.max(0, total - wire) / speedBps;
}
