// The line charts' scales, steps, hover look-up and axis formats.

import { formatLatency } from "../formats";

const NICE_FACTORS = [1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10];

/** The axis maximum for a largest value m: a nice factor of its power of ten, 1 for m ≤ 0. */
export function niceMax(m: number): number {
  if (!(m > 0) || !Number.isFinite(m)) return 1;
  const p = 10 ** Math.floor(Math.log10(m));
  for (const f of NICE_FACTORS) {
    if (m * 1.05 <= f * p) return f * p;
  }
  return 10 * p;
}

const TIME_STEPS_S = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600];

/** Seconds between time labels: the first step of at least a sixth of the span. */
export function timeStepS(maxMs: number): number {
  const wanted = maxMs / 1000 / 6;
  return TIME_STEPS_S.find((s) => s >= wanted) ?? 3600;
}

/** The time labels' positions in milliseconds, from 0 up to the span. */
export function timeTicks(maxMs: number): number[] {
  const stepMs = timeStepS(maxMs) * 1000;
  const ticks: number[] = [];
  for (let t = 0; t <= maxMs + 1e-6 && ticks.length < 10000; t += stepMs) ticks.push(t);
  return ticks;
}

/** The time axis's span: the planned duration, the last point or one second, whichever is largest. */
export function timeSpanMs(plannedMs: number | undefined, lastPointMs: number | undefined): number {
  return Math.max(plannedMs ?? 0, lastPointMs ?? 0, 1000);
}

/** The index of the point nearest to t among `length` times ascending (`timeAt` reads one); the earlier one on a tie or when closer. -1 when empty. */
export function nearestIndex(length: number, timeAt: (i: number) => number, t: number): number {
  if (length === 0) return -1;
  let lo = 0;
  let hi = length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (timeAt(mid) < t) lo = mid + 1;
    else hi = mid;
  }
  if (lo > 0 && t - timeAt(lo - 1) <= timeAt(lo) - t) return lo - 1;
  return lo;
}

/** Left axis of the throughput chart: thousands with one decimal and "k", else integers. */
export function rateLabel(v: number): string {
  return v >= 1000 ? `${(v / 1000).toFixed(1)}k` : String(Math.round(v));
}

/** Right axis of the throughput chart. */
export function vusLabel(v: number): string {
  return `${Math.round(v)} VU`;
}

export const latencyLabel = (v: number) => formatLatency(v);

/** Where the tooltip goes: 12 px right of the pointer, never closer than 170 px to the right edge. */
export function tooltipLeft(pointerX: number, canvasWidth: number): number {
  return Math.max(0, Math.min(pointerX + 12, canvasWidth - 170));
}

/** Seconds with two decimals for the tooltip's heading. */
export const tooltipTime = (tMs: number) => `${(tMs / 1000).toFixed(2)} s`;
