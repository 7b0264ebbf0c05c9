// Pure values of the schedules view: the cron presets, a new draft, the latency field,
// the alert list's rules, and this view's own forms of relative times and durations.

import type { CollectionSummary, Schedule, ScheduleRun } from "../gen/commands";

export const CRON_PRESETS: readonly { label: string; cron: string }[] = [
  { label: "Every 30 s (test mode)", cron: "*/30 * * * * *" },
  { label: "Every minute", cron: "*/1 * * * *" },
  { label: "Every 5 minutes", cron: "*/5 * * * *" },
  { label: "Every 15 minutes", cron: "*/15 * * * *" },
  { label: "Hourly", cron: "0 * * * *" },
  { label: "Daily at 09:00", cron: "0 9 * * *" },
  { label: "Weekdays at 09:00", cron: "0 9 * * 1-5" },
];

export const presetActive = (cron: string, preset: string) => cron.trim() === preset;

/** The name a schedule gets from its target: "<target name> health check". */
export const defaultScheduleName = (targetName: string | undefined) => (targetName ? `${targetName} health check` : "Health check");

/** The name after the target changed: a name that is still the old target's default
 *  follows the new target; a name the user gave stays. */
export function nameForTarget(name: string, oldTargetName: string | undefined, newTargetName: string | undefined): string {
  return name === defaultScheduleName(oldTargetName) ? defaultScheduleName(newTargetName) : name;
}

export function newScheduleDraft(collections: readonly Pick<CollectionSummary, "id" | "name">[]): Schedule {
  const first = collections[0];
  return {
    id: "",
    name: defaultScheduleName(first?.name),
    cron: "*/5 * * * *",
    target: { kind: "collection", collection_id: first?.id ?? "", folder_path: null },
    environment_id: null,
    enabled: true,
    latency_threshold_ms: null,
    notify_on_failure: true,
  };
}

/** A positive number is kept rounded down; anything else means no limit. */
export function latencyValue(input: unknown): number | null {
  const n = typeof input === "number" ? input : typeof input === "string" && input.trim() !== "" ? Number(input) : Number.NaN;
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : null;
}

export const MAX_ALERTS = 5;

/** The alerts after a finished run: a raised alert goes first and replaces its schedule's
 *  others (five at most); a passed run without one clears its schedule's. */
export function alertsAfter(alerts: readonly ScheduleRun[], run: ScheduleRun, alert: boolean): ScheduleRun[] {
  if (alert) return [run, ...alerts.filter((a) => a.schedule_id !== run.schedule_id)].slice(0, MAX_ALERTS);
  if (run.status === "passed") return alerts.filter((a) => a.schedule_id !== run.schedule_id);
  return [...alerts];
}

/** "in 30 s", "5 min ago", "in 2 h"; a day or more away, the locale's date and time. */
export function scheduleRelativeTime(at: string | null | undefined, now: number, locale?: string): string {
  if (!at) return "—";
  const time = Date.parse(at);
  if (!Number.isFinite(time)) return "—";
  const seconds = Math.round((time - now) / 1000);
  const distance = Math.abs(seconds);
  if (distance >= 86400) return new Date(time).toLocaleString(locale);
  const text = distance < 60 ? `${distance} s` : distance < 3600 ? `${Math.round(distance / 60)} min` : `${Math.round(distance / 3600)} h`;
  return seconds >= 0 ? `in ${text}` : `${text} ago`;
}

export function scheduleDuration(ms: number): string {
  return ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${Math.round(ms)} ms`;
}

export const passRateGood = (rate: number) => rate >= 99.95;

export type RunTone = "lime" | "rose" | "yellow";
export const runStatusTone = (status: string): RunTone => (status === "passed" ? "lime" : status === "failed" ? "rose" : "yellow");

/** The sidebar row's dot: running, then the last run's status, else none. */
export function scheduleDot(running: boolean, last: Pick<ScheduleRun, "status"> | null): "running" | "passed" | "failed" | "none" {
  if (running) return "running";
  if (!last) return "none";
  return last.status === "passed" ? "passed" : "failed";
}

export interface ResponseBar {
  run: ScheduleRun;
  /** Per cent of the 56 px area. */
  height: number;
  failed: boolean;
}

/** The newest 40 runs, oldest on the left, each as tall as its average against the largest. */
export function responseBars(runs: readonly ScheduleRun[]): ResponseBar[] {
  const shown = runs.slice(0, 40).reverse();
  const largest = Math.max(1, ...shown.map((r) => r.avg_ms));
  return shown.map((run) => ({ run, height: Math.max(8, (run.avg_ms / largest) * 100), failed: run.status !== "passed" }));
}
