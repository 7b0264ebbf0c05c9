// Figures the live area and the report derive from the engine's numbers.

import type { LoadCount, LoadDistributionPoint, LoadTotals } from "../../gen/commands";

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/** Bytes by steps of 1024: whole bytes, larger units with one decimal ("1.5 MB"). */
export function formatBytes(bytes: number): string {
  let value = Number.isFinite(bytes) ? Math.max(0, bytes) : 0;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${Math.round(value)} B` : `${value.toFixed(1)} ${UNITS[unit]}`;
}

/** Percent of the planned duration done, 0 without figures, at most 100. */
export function progressPct(totals: Pick<LoadTotals, "elapsed_ms"> | null | undefined, plannedMs: number): number {
  if (!totals || !(plannedMs > 0)) return 0;
  return Math.min(100, (totals.elapsed_ms / plannedMs) * 100);
}

export interface StatusShare {
  label: string;
  count: number;
  share: number;
  barPct: number;
  colour: string;
}

/** A status code's or an error kind's bar colour variable. */
export function statusColour(label: string, isError: boolean): string {
  const code = Number(label);
  if (isError || !Number.isFinite(code) || code >= 500) return "--chart-error";
  if (code >= 400) return "--chart-p95";
  if (code >= 300) return "--chart-rps";
  return "--chart-p50";
}

/** Codes first, then error kinds, in the engine's order, with their share of all requests. */
export function statusShares(totals: Pick<LoadTotals, "requests" | "statuses" | "errors_by_kind"> | null | undefined): StatusShare[] {
  if (!totals) return [];
  const all = Math.max(1, totals.requests);
  const entry = (c: LoadCount, isError: boolean): StatusShare => {
    const share = (c.count / all) * 100;
    return { label: isError ? c.label : `HTTP ${c.label}`, count: c.count, share, barPct: Math.max(0.5, share), colour: statusColour(c.label, isError) };
  };
  return [...totals.statuses.map((c) => entry(c, false)), ...totals.errors_by_kind.map((c) => entry(c, true))];
}

export type ErrorTone = "red" | "green" | "plain";

/** Red above 1 %, green when requests were sent, else plain. */
export function errorRateTone(errorRatePct: number, requests: number): ErrorTone {
  if (errorRatePct > 1) return "red";
  return requests > 0 ? "green" : "plain";
}

const SHOWN_PERCENTILES = [50, 75, 90, 95, 99, 99.9, 99.99, 100];

/** The distribution rows the report lists: the known percentiles present, "max" for 100. */
export function percentileRows(distribution: readonly LoadDistributionPoint[]): { label: string; ms: number }[] {
  const rows: { label: string; ms: number }[] = [];
  for (const p of SHOWN_PERCENTILES) {
    const point = distribution.find((d) => Math.abs(d.percentile - p) < 1e-9);
    if (point) rows.push({ label: p === 100 ? "max" : `p${p}`, ms: point.ms });
  }
  return rows;
}
