// What the traffic table and the exchange detail show: the filtered rows, a row's status
// cell and type label, the body viewer's height and language, the timing bars, and which
// captured headers are credentials (masked until revealed).

import type { ProxyBodyView, ProxyExchangeSummary, ProxyTiming } from "../gen/commands";
import type { BadgeColour } from "../workbench/pills";
import { statusColour } from "../workbench/pills";
import type { ProxyFilters } from "./proxy_store";
import { exchangeContentType, type ProxyContentType } from "./proxy_texts";

const CREDENTIAL_HEADERS = new Set(["authorization", "cookie", "proxy-authorization"]);

/** Whether a captured request header carries a credential, in any letter case. */
export function isCredentialHeader(name: string): boolean {
  return CREDENTIAL_HEADERS.has(name.trim().toLowerCase());
}

export const METHOD_OPTIONS: [string, string][] = [
  ["all", "Any method"],
  ...["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "CONNECT"].map((m): [string, string] => [m, m]),
];

export const STATUS_OPTIONS: [string, string][] = [
  ["all", "Any status"],
  ["2xx", "2xx"],
  ["3xx", "3xx"],
  ["4xx", "4xx"],
  ["5xx", "5xx"],
  ["failed", "Failed"],
  ["pending", "In progress"],
];

export const TYPE_OPTIONS: [string, string][] = [
  ["all", "Any type"],
  ["json", "JSON"],
  ["html", "HTML"],
  ["xml", "XML"],
  ["text", "Text / JS / CSS"],
  ["image", "Images"],
  ["other", "Other"],
  ["tunnel", "HTTPS tunnels"],
];

const TYPE_LABELS: Record<ProxyContentType, string> = {
  json: "JSON",
  html: "HTML",
  xml: "XML",
  text: "Text",
  image: "Image",
  other: "—",
  tunnel: "Tunnel",
};

export function typeLabel(row: Pick<ProxyExchangeSummary, "method" | "response_content_type" | "request_content_type">): string {
  return TYPE_LABELS[exchangeContentType(row)];
}

export function filtersSet(filters: ProxyFilters): boolean {
  return filters.text.trim() !== "" || filters.method !== "all" || filters.status !== "all" || filters.type !== "all";
}

function statusKept(row: ProxyExchangeSummary, status: string): boolean {
  if (status === "all") return true;
  if (status === "failed") return row.state === "failed";
  if (status === "pending") return row.state === "pending";
  if (row.method === "CONNECT") return false;
  const low = Number(status[0]) * 100;
  const code = row.status ?? 0;
  return code >= low && code <= low + 99;
}

export function filterExchanges(rows: readonly ProxyExchangeSummary[], filters: ProxyFilters): ProxyExchangeSummary[] {
  if (!filtersSet(filters)) return rows as ProxyExchangeSummary[];
  const text = filters.text.trim().toLowerCase();
  return rows.filter(
    (row) =>
      (filters.method === "all" || row.method === filters.method) &&
      (filters.type === "all" || exchangeContentType(row) === filters.type) &&
      statusKept(row, filters.status) &&
      (!text || row.url.toLowerCase().includes(text)),
  );
}

export type StatusCell = { kind: "pill"; text: string; colour: BadgeColour } | { kind: "waiting" };

export function statusCell(row: Pick<ProxyExchangeSummary, "state" | "method" | "status">): StatusCell {
  if (row.state === "failed") return { kind: "pill", text: "Failed", colour: "rose" };
  if (row.state === "pending" && row.method === "CONNECT") return { kind: "pill", text: "Open", colour: "neutral" };
  if (row.state === "tunnel") return { kind: "pill", text: "Tunnel", colour: "neutral" };
  if (row.status === null) return { kind: "waiting" };
  return { kind: "pill", text: String(row.status), colour: statusColour(row.status) };
}

const LINE_PX = 19;
const VIEWER_PAD = 14;
export const VIEWER_MIN = 72;
export const VIEWER_MAX = 420;

/** Lines counted up to 40, 19 px each and 14 px more, between 72 and 420 px. */
export function viewerHeight(text: string): number {
  let lines = 1;
  for (let i = 0; i < text.length && lines < 40; i++) if (text.charCodeAt(i) === 10) lines += 1;
  return Math.min(VIEWER_MAX, Math.max(VIEWER_MIN, lines * LINE_PX + VIEWER_PAD));
}

export function viewerLanguage(body: Pick<ProxyBodyView, "kind" | "json_error">, contentType: string): string {
  if (body.kind === "json" && !body.json_error) return "json";
  if (body.kind === "xml") return "xml";
  const type = contentType.toLowerCase();
  if (type.includes("html")) return "html";
  if (type.includes("javascript")) return "javascript";
  return "text";
}

export interface TimingBar {
  label: string;
  colour: string;
  ms: number;
  /** Start and width as percentages of the whole. */
  left: number;
  width: number;
}

const PHASES: { label: string; colour: string }[] = [
  { label: "TCP connect", colour: "#14b8a6" },
  { label: "TLS handshake", colour: "#8b5cf6" },
  { label: "Waiting (TTFB)", colour: "var(--accent-primary)" },
  { label: "Download", colour: "#84cc16" },
];

/** The four phases laid over the total; a phase above 0 is drawn at least 1 % wide. */
export function timingBars(timing: ProxyTiming, durationMs: number | null): { total: number; bars: TimingBar[] } {
  const total = Math.max(1, timing.total_ms ?? durationMs ?? 0);
  const connect = timing.connect_ms ?? 0;
  const tls = timing.tls_ms ?? 0;
  const wait = timing.ttfb_ms === null ? 0 : Math.max(0, timing.ttfb_ms - connect - tls);
  const download = timing.ttfb_ms === null ? 0 : Math.max(0, total - timing.ttfb_ms);
  let before = 0;
  const bars = [connect, tls, wait, download].map((ms, i) => {
    const bar = { ...PHASES[i], ms, left: (before / total) * 100, width: ms > 0 ? Math.max(1, (ms / total) * 100) : 0 };
    before += ms;
    return bar;
  });
  return { total, bars };
}
