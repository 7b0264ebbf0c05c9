// Texts of the capture proxy: the content type of a captured exchange, the sample curl
// command, an exchange as a curl command, and the host lists of the sidebar.

import type { ProxyExchangeDetail, ProxyExchangeSummary, ProxyStatus } from "../gen/commands";
import { shellQuote } from "../lib/shell_quote";

export type ProxyContentType = "tunnel" | "json" | "html" | "xml" | "image" | "text" | "other";

/** What a row carries, from its response's content type or else its request's. */
export function exchangeContentType(row: Pick<ProxyExchangeSummary, "method" | "response_content_type" | "request_content_type">): ProxyContentType {
  if (row.method === "CONNECT") return "tunnel";
  const type = (row.response_content_type || row.request_content_type || "").toLowerCase();
  if (!type) return "other";
  if (type.includes("json")) return "json";
  if (type.includes("html")) return "html";
  if (type.includes("xml")) return "xml";
  if (type.startsWith("image/")) return "image";
  if (type.startsWith("text/") || type.includes("javascript") || type.includes("css")) return "text";
  return "other";
}

/** The public echo service the sample commands call (GET /get answers the request back). */
export const ECHO_HOST = "httpbin.org";

export function echoUrl(https: boolean): string {
  return `${https ? "https" : "http"}://${ECHO_HOST}/get?captured_by=corvanite`;
}

/** A curl command through the proxy; with `https` and decryption on, over https and
 *  trusting the Root CA's file. */
export function sampleCurl(status: Pick<ProxyStatus, "proxy_url" | "settings" | "ca">, https: boolean): string {
  const decrypt = https && !!status.settings.https_decrypt;
  const cacert = decrypt ? ` --cacert "${status.ca.cert_path || "corvanite-root-ca.pem"}"` : "";
  return `curl -x ${status.proxy_url}${cacert} "${echoUrl(https)}" -H "X-App-Client: ZiridoZor"`;
}

/** Headers a resent request must not carry over: the client sets them itself. */
const CURL_SKIPPED_HEADERS = new Set(["host", "content-length", "connection", "proxy-connection", "accept-encoding", "transfer-encoding"]);

/** The captured request as a curl command, one option a line. */
export function exchangeAsCurl(detail: Pick<ProxyExchangeDetail, "summary" | "request_headers" | "request_body">): string {
  const lines = [`curl -X ${detail.summary.method} ${shellQuote(detail.summary.url)}`];
  for (const header of detail.request_headers) {
    if (CURL_SKIPPED_HEADERS.has(header.key.toLowerCase())) continue;
    lines.push(`  -H ${shellQuote(`${header.key}: ${header.value}`)}`);
  }
  const body = detail.request_body;
  if (body.size > 0 && !body.is_binary && body.kind !== "multipart" && !body.truncated) lines.push(`  --data-raw ${shellQuote(body.text)}`);
  return lines.join(" \\\n");
}

/** Typed host patterns: split at line breaks and commas, trimmed, empty ones dropped. */
export function parseHostList(text: string): string[] {
  return text
    .split(/[\n,]/)
    .map((entry) => entry.trim())
    .filter((entry) => entry.length > 0);
}

export function hostListText(hosts: readonly string[] | undefined): string {
  return (hosts ?? []).join("\n");
}

/** The typed text means another list than the stored one. */
export function hostListChanged(text: string, stored: readonly string[] | undefined): boolean {
  return parseHostList(text).join("\n") !== hostListText(stored);
}

/** The port the proxy listens on (or will): the address's port, else the stored one. */
export function proxyPort(status: Pick<ProxyStatus, "proxy_url" | "settings">): number {
  const match = /:(\d+)\/?$/.exec(status.proxy_url);
  return match ? Number(match[1]) : status.settings.port;
}
