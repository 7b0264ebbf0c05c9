// How the load-test view writes latencies, counts and the history entries' status dots.

import type { LoadProfile, LoadTestRunSummary } from "../gen/commands";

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

const tenths = new Intl.NumberFormat("en-US", { minimumFractionDigits: 1, maximumFractionDigits: 1 });

/** One decimal with digit grouping, like every other figure: 12,345.6. */
export function groupedTenths(value: number): string {
  return tenths.format(Number.isFinite(value) && value > 0 ? value : 0);
}

/** What a rate cap says beside the achieved rate: a fixed or ramp profile with a cap sent
 *  no faster than it, so the figure may be the cap's, not the target's ("capped at 1,000
 *  req/s"); nothing without a cap, and nothing for a constant-rate profile (its rate is a
 *  target, not a cap). */
export function rateCapNote(profile: Pick<LoadProfile, "kind" | "rps"> | null | undefined): string | undefined {
  if (!profile || profile.kind === "rps" || !(profile.rps && profile.rps > 0)) return undefined;
  return `capped at ${groupedCount(profile.rps)} req/s`;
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
