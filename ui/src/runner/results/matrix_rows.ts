// The Matrix tab's values: the iterations the outcome filter keeps, the grid template and
// a cell's title.

import type { DataRunCell, DataRunRow } from "../../gen/commands";
import { durationText, keepsOutcome, outcomeLabel, type RunnerFilter } from "../runner_derive";

export const matrixRows = (rows: readonly DataRunRow[], filter: RunnerFilter) => rows.filter((row) => keepsOutcome(filter, row.outcome));

export function matrixTemplate(columnCount: number): { columns: string; minWidth: number } {
  return { columns: `56px 180px repeat(${columnCount}, minmax(130px, 1fr)) 84px`, minWidth: 236 + columnCount * 130 + 84 };
}

/** What a cell shows: its summary (else the outcome label) and, when timed, the duration. */
export function cellText(step: Pick<DataRunCell, "summary" | "outcome" | "duration_ms">): { text: string; duration: string | null } {
  return { text: step.summary || outcomeLabel(step.outcome), duration: step.duration_ms > 0 ? durationText(step.duration_ms) : null };
}

export function cellTitle(step: Pick<DataRunCell, "summary" | "outcome" | "duration_ms" | "tests_passed" | "tests_failed">): string {
  const tests = step.tests_passed + step.tests_failed;
  return `${step.summary || outcomeLabel(step.outcome)}${tests > 0 ? ` · tests ${step.tests_passed}/${tests}` : ""}${step.duration_ms > 0 ? ` · ${durationText(step.duration_ms)}` : ""}`;
}
