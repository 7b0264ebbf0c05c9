// The Summary tab's rows: tests sorted by failures, the failed steps of the run in order
// with their reasons, and the parts of a pass-rate bar.

import type { DataRunCell, DataRunRow, TestStat } from "../../gen/commands";

/** Most failures first, then by the request's place in the run order. */
export function sortedTests(tests: readonly TestStat[]): TestStat[] {
  return [...tests].sort((a, b) => b.failed - a.failed || a.column - b.column);
}

export interface FailureRow {
  row: DataRunRow;
  step: DataRunCell;
  stepIndex: number;
}

export function failureRows(rows: readonly DataRunRow[]): FailureRow[] {
  const out: FailureRow[] = [];
  for (const row of rows) {
    row.steps.forEach((step, stepIndex) => {
      if (step.outcome === "fail" || step.outcome === "error") out.push({ row, step, stepIndex });
    });
  }
  return out;
}

/** The failed tests as "<name>: <error>", else the step's error, else its summary. */
export function failureReason(step: Pick<DataRunCell, "tests" | "error" | "summary">): string {
  const failed = step.tests.filter((t) => t.status === "failed");
  if (failed.length > 0) return failed.map((t) => (t.error ? `${t.name}: ${t.error}` : t.name)).join(" · ");
  return step.error || step.summary;
}

export interface RateBar {
  /** Shares of the bar in per cent. */
  pass: number;
  fail: number;
  error: number;
  /** "<rounded %>%", or "—" when nothing ran. */
  text: string;
}

export function rateBar(passed: number, failed: number, errors = 0): RateBar {
  const total = passed + failed + errors;
  if (total <= 0) return { pass: 0, fail: 0, error: 0, text: "—" };
  const share = (n: number) => (n / total) * 100;
  return { pass: share(passed), fail: share(failed), error: share(errors), text: `${Math.round(share(passed))}%` };
}
