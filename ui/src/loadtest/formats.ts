// How the load-test view writes latencies, counts and the history entries' status dots.

import type { LoadTestRunSummary } from "../gen/commands";

/** "—" when missing; seconds from 1000 ms, one decimal from 10 ms, else two decimals. */
export function formatLatency(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return "—";
  if (ms >= 1000) return `${(ms / 1000).toFixed(2)} s`;
  if (ms >= 10) return `${ms.toFixed(1)} ms`;
  return `${ms.toFixed(2)} ms`;
}

const grouping = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });

/** A whole number with digit grouping: 12,345. */
export function groupedCount(value: number): string {
  return grouping.format(Math.round(Number.isFinite(value) ? value : 0));
}

/** Seconds with one decimal when there is a fraction: 40, 2.5. */
export function secondsLabel(ms: number): string {
  const s = Math.round(ms / 100) / 10;
  return Number.isInteger(s) ? String(s) : s.toFixed(1);
}

export type HistoryDot = "red" | "yellow" | "green";

/** Red for a failed or error-heavy run, yellow for a stopped one, else green. */
export function historyDot(run: Pick<LoadTestRunSummary, "passed" | "error_rate_pct" | "status">): HistoryDot {
  if (!run.passed || run.error_rate_pct > 1) return "red";
  if (run.status === "cancelled") return "yellow";
  return "green";
}

/** The second line of a history entry. */
export function historyFigures(run: Pick<LoadTestRunSummary, "rps" | "p95_ms" | "error_rate_pct">): string {
  return `${groupedCount(run.rps)} req/s · p95 ${formatLatency(run.p95_ms)} · ${run.error_rate_pct.toFixed(1)}% err`;
}

/** "14:03:12" style local start time, or the raw text when it does not parse. */
export function startTimeLabel(startedAt: string): string {
  const date = new Date(startedAt);
  if (Number.isNaN(date.getTime())) return startedAt;
  return date.toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit", second: "2-digit" });
}
