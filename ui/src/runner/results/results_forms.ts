// Forms of the results screen: sizes, the status pill and the counters.

import type { DataRunProgress, DataRunRow } from "../../gen/commands";
import type { RunView } from "../runner_derive";
import { durationText } from "../runner_derive";

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(2)} KB`;
  return `${(bytes / 1048576).toFixed(2)} MB`;
}

export type PillTone = "blue" | "lime" | "rose" | "yellow";

export function runFailed(p: DataRunProgress): boolean {
  return p.rows_failed + p.requests_failed + p.tests_failed > 0;
}

export function statusPill(run: Pick<RunView, "status" | "progress">): { text: string; tone: PillTone } {
  if (run.status === "running") return { text: "Running…", tone: "blue" };
  if (run.status === "completed") return runFailed(run.progress) ? { text: "Completed with failures", tone: "rose" } : { text: "Passed", tone: "lime" };
  return { text: run.status === "stopped" ? "Stopped" : "Cancelled", tone: "yellow" };
}

export interface Counter {
  label: string;
  value: string;
  second: string | null;
  tone: "red" | "green" | null;
}

/** The engine's note on an iteration that a script's setNextRequest(null) ended. */
const ENDED_BY_NULL = "called setNextRequest(null): the iteration ended here.";

/** Requests that iterations ended by setNextRequest(null) never reached: those after the
 *  ending request in the run order. They were skipped as much as a skipRequest() one.
 *  Only the rows from position `from` on are counted. */
export function skippedBySetNextRequestNull(run: { rows: readonly Pick<DataRunRow, "steps" | "note">[]; columns: readonly unknown[] }, from = 0): number {
  let skipped = 0;
  for (let r = from; r < run.rows.length; r++) {
    const row = run.rows[r];
    const last = row.steps[row.steps.length - 1];
    if (!last || !row.note?.endsWith(ENDED_BY_NULL)) continue;
    skipped += Math.max(0, run.columns.length - 1 - last.column);
  }
  return skipped;
}

/** The six counters; `finished` once the run has ended, `notReached` the requests that
 *  setNextRequest(null) skipped. */
export function counters(p: DataRunProgress, plannedRows: number, finished = false, notReached = 0): Counter[] {
  const tests = p.tests_passed + p.tests_failed;
  const noneFailed = finished ? "all passed" : "all passed so far";
  return [
    { label: "Iterations", value: `${p.rows_done} / ${plannedRows}`, second: p.rows_failed > 0 ? `${p.rows_failed} failed` : noneFailed, tone: null },
    {
      label: "All tests",
      value: tests > 0 ? `${p.tests_passed} / ${tests}` : "—",
      second: tests > 0 ? `${p.tests_failed} failed` : "no pm.test assertions",
      tone: p.tests_failed > 0 ? "red" : tests > 0 ? "green" : null,
    },
    {
      label: "Requests",
      value: String(p.requests_sent),
      second: `${p.requests_failed} failed · ${p.requests_skipped + notReached} skipped`,
      tone: p.requests_failed > 0 ? "red" : null,
    },
    { label: "Avg. response time", value: durationText(p.avg_ms), second: null, tone: null },
    { label: "Duration", value: durationText(p.elapsed_ms), second: null, tone: null },
    { label: "Data received", value: sizeText(p.total_bytes), second: null, tone: null },
  ];
}

export function progressPercent(rowsDone: number, plannedRows: number): number {
  return plannedRows > 0 ? Math.min(100, (rowsDone / plannedRows) * 100) : 0;
}
