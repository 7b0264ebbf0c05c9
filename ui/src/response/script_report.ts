// What the response panel shows of a send's script report: the test counts behind the
// "Test Results" label, the tests pill and the test list's header, the phase names and
// error titles, the test filters and the console level colours.

import type { ScriptPhase, ScriptPhaseReport, ScriptReport } from "../gen/commands";
import type { BadgeColour } from "../workbench/pills";

export interface ScriptTestCounts {
  /** Tests that ran: every test whose status is not skipped. */
  total: number;
  passed: number;
  /** `total − passed`: a status other than passed or skipped counts as a failure. */
  failed: number;
}

/** The test counts of a report; without a report (no script ran) all are 0. */
export function scriptTestCounts(report: ScriptReport | null | undefined): ScriptTestCounts {
  let total = 0;
  let passed = 0;
  for (const t of report?.tests ?? []) {
    if (t.status === "skipped") continue;
    total += 1;
    if (t.status === "passed") passed += 1;
  }
  return { total, passed, failed: total - passed };
}

/** The Test Results sub-tab's label: the counts only when a test ran. */
export function testsTabLabel(report: ScriptReport | null | undefined): string {
  const c = scriptTestCounts(report);
  return c.total > 0 ? `Test Results (${c.passed}/${c.total})` : "Test Results";
}

/** The Console sub-tab's label: the number of console lines when there are any. */
export function consoleTabLabel(report: ScriptReport | null | undefined): string {
  const n = report?.console.length ?? 0;
  return n > 0 ? `Console (${n})` : "Console";
}

/** The status line's tests pill, or null when it has nothing to say: "Tests p/t" once a
 *  test ran, else "Script error" when a phase failed; red on any failure. */
export function testsPill(report: ScriptReport | null | undefined): { text: string; colour: BadgeColour } | null {
  if (!report) return null;
  const c = scriptTestCounts(report);
  const phaseError = report.phases.some((p) => p.error !== null);
  if (c.total === 0 && !phaseError) return null;
  return {
    text: c.total > 0 ? `Tests ${c.passed}/${c.total}` : "Script error",
    colour: c.failed > 0 || phaseError ? "rose" : "lime",
  };
}

export const PHASE_NAMES: Record<ScriptPhase, string> = { pre_request: "Pre-request", test: "Post-response" };

export function phaseName(phase: string): string {
  return PHASE_NAMES[phase as ScriptPhase] ?? phase;
}

/** The head line of a phase's error card: "Post-response script timed out · line 3". */
export function phaseErrorTitle(p: ScriptPhaseReport): string {
  const line = p.error_line !== null ? ` · line ${p.error_line}` : "";
  return `${phaseName(p.phase)} script ${p.timed_out ? "timed out" : "error"}${line}`;
}

export type TestFilter = "all" | "passed" | "failed" | "skipped";
export const TEST_FILTERS: TestFilter[] = ["all", "passed", "failed", "skipped"];

/** How many tests each filter button lists: all counts the skipped ones too. */
export function filterCounts(report: ScriptReport): Record<TestFilter, number> {
  const c = scriptTestCounts(report);
  return { all: report.tests.length, passed: c.passed, failed: c.failed, skipped: report.tests.length - c.total };
}

/** Whether a test belongs under a filter; "failed" takes every status that is neither
 *  passed nor skipped, as the counts do. */
export function passesFilter(status: string, filter: TestFilter): boolean {
  switch (filter) {
    case "all": return true;
    case "passed":
    case "skipped": return status === filter;
    case "failed": return status !== "passed" && status !== "skipped";
  }
}

/** A console level's colour, from the theme: error red, warn yellow, info blue (the
 *  accent's readable shade in each theme), debug muted, log and anything else the
 *  primary text colour. */
export function consoleLevelColour(level: string): string {
  switch (level) {
    case "error": return "var(--text-error)";
    case "warn": return "var(--badge-yellow-text)";
    case "info": return "var(--badge-blue-text)";
    case "debug": return "var(--text-muted)";
    default: return "var(--text-primary)";
  }
}
