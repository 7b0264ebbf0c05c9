// A captured hit as a curl command, the status reason phrases, and what counts as an
// unsaved change in an inbox's auto-response editor.

import type { KeyValueRow, WebhookHitDetail, WebhookResponseTemplate } from "../gen/commands";
import { compactJson } from "../lib/json_indent";
import { shellQuote } from "../lib/shell_quote";

/** Headers a resent request must not carry over: the client sets them itself. */
const HIT_CURL_SKIPPED = new Set(["host", "content-length", "connection", "accept-encoding", "transfer-encoding"]);

/** The hit as a curl command: one option a line, or all on one line. A whole JSON body is
 *  compacted token by token, so big numbers and repeated keys are sent as received. */
export function hitAsCurl(
  detail: Pick<WebhookHitDetail, "summary" | "url" | "headers" | "body_text" | "body_is_binary" | "body_text_truncated" | "json_error">,
  oneLine = false,
): string {
  const lines = [`curl -X ${detail.summary.method} ${shellQuote(detail.url)}`];
  for (const header of detail.headers) {
    if (HIT_CURL_SKIPPED.has(header.key.toLowerCase())) continue;
    lines.push(`  -H ${shellQuote(`${header.key}: ${header.value}`)}`);
  }
  if (detail.summary.body_size > 0 && !detail.body_is_binary && detail.summary.body_kind !== "multipart") {
    const whole = detail.summary.body_kind === "json" && !detail.json_error && !detail.body_text_truncated;
    const body = (whole ? compactJson(detail.body_text) : null) ?? detail.body_text;
    lines.push(`  --data-raw ${shellQuote(body)}`);
  }
  return oneLine ? lines.map((line) => line.trim()).join(" ") : lines.join(" \\\n");
}

export const REASON_PHRASES: Record<number, string> = {
  100: "Continue",
  200: "OK",
  201: "Created",
  202: "Accepted",
  204: "No Content",
  301: "Moved Permanently",
  302: "Found",
  304: "Not Modified",
  307: "Temporary Redirect",
  308: "Permanent Redirect",
  400: "Bad Request",
  401: "Unauthorized",
  403: "Forbidden",
  404: "Not Found",
  405: "Method Not Allowed",
  409: "Conflict",
  410: "Gone",
  413: "Content Too Large",
  415: "Unsupported Media Type",
  422: "Unprocessable Content",
  429: "Too Many Requests",
  500: "Internal Server Error",
  501: "Not Implemented",
  502: "Bad Gateway",
  503: "Service Unavailable",
  504: "Gateway Timeout",
};

/** "200 OK", or the bare status outside the table. */
export function statusWithReason(status: number): string {
  const phrase = REASON_PHRASES[status];
  return phrase ? `${status} ${phrase}` : String(status);
}

/** The fields of the response editor, as typed. */
export interface ResponseFields {
  status: string;
  delay: string;
  headers: KeyValueRow[];
  body: string;
}

/** A whole number from 100 to 999, or null. */
export function parseStatus(text: string): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return n >= 100 && n <= 999 ? n : null;
}

/** A number from 0 to 60000 (empty is 0), or null. */
export function parseDelay(text: string): number | null {
  const t = text.trim();
  if (t === "") return 0;
  const n = Number(t);
  return Number.isFinite(n) && n >= 0 && n <= 60000 ? n : null;
}

function keyedRows(rows: readonly KeyValueRow[]): string {
  return JSON.stringify(rows.filter((row) => row.key.trim() !== "").map((row) => [row.key, row.value, row.enabled !== false]));
}

export function responseChanged(fields: ResponseFields, stored: WebhookResponseTemplate): boolean {
  return (
    Number(fields.status) !== stored.status ||
    (fields.delay.trim() === "" ? 0 : Number(fields.delay)) !== (stored.delay_ms ?? 0) ||
    fields.body !== (stored.body ?? "") ||
    keyedRows(fields.headers) !== keyedRows(stored.headers ?? [])
  );
}

/** What the editor saves: the stored CORS choice kept, only rows with a key. */
export function responseFromFields(fields: ResponseFields, stored: WebhookResponseTemplate): WebhookResponseTemplate {
  return {
    status: parseStatus(fields.status) ?? stored.status,
    delay_ms: Math.round(parseDelay(fields.delay) ?? 0),
    cors: stored.cors,
    headers: fields.headers.filter((row) => row.key.trim() !== ""),
    body: fields.body,
  };
}

/** The editor's language from its first enabled Content-Type header. */
export function responseLanguage(headers: readonly KeyValueRow[]): string {
  const type = headers.find((row) => row.enabled !== false && row.key.trim().toLowerCase() === "content-type")?.value.toLowerCase() ?? "";
  if (type.includes("json")) return "json";
  if (type.includes("xml")) return "xml";
  if (type.includes("html")) return "html";
  return "text";
}

/** The payload viewer's language. */
export function payloadLanguage(kind: string, jsonError: string | null, contentType: string): string {
  if (kind === "json" && !jsonError) return "json";
  if (kind === "xml") return "xml";
  if (contentType.toLowerCase().includes("html")) return "html";
  return "text";
}
