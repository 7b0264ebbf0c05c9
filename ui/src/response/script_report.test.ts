import { describe, expect, it } from "vitest";
import type { ScriptPhaseReport, ScriptReport, ScriptTestResult } from "../gen/commands";
import {
  consoleTabLabel,
  filterCounts,
  passesFilter,
  phaseErrorTitle,
  scriptTestCounts,
  testsPill,
  testsTabLabel,
  TEST_FILTERS,
} from "./script_report";

const test = (status: string, error: string | null = null): ScriptTestResult => ({ name: status, status, error });
const phase = (over: Partial<ScriptPhaseReport>): ScriptPhaseReport => ({
  phase: "test",
  duration_ms: 1,
  error: null,
  error_line: null,
  timed_out: false,
  ...over,
});
const report = (tests: ScriptTestResult[], phases: ScriptPhaseReport[] = [], consoleLines = 0): ScriptReport => ({
  phases,
  console: Array.from({ length: consoleLines }, (_, i) => ({ phase: "test" as const, level: "log", message: String(i) })),
  tests,
  variable_changes: [],
  environment_changed: false,
});

describe("script test counts", () => {
  it("counts every test that ran; skipped ones are left out of the total", () => {
    const cases: [ScriptReport | null | undefined, { total: number; passed: number; failed: number }, string][] = [
      [null, { total: 0, passed: 0, failed: 0 }, "Test Results"],
      [undefined, { total: 0, passed: 0, failed: 0 }, "Test Results"],
      [report([]), { total: 0, passed: 0, failed: 0 }, "Test Results"],
      [report([test("passed"), test("failed"), test("skipped"), test("passed")]), { total: 3, passed: 2, failed: 1 }, "Test Results (2/3)"],
      [report([test("skipped"), test("skipped")]), { total: 0, passed: 0, failed: 0 }, "Test Results"],
      [report([test("passed")]), { total: 1, passed: 1, failed: 0 }, "Test Results (1/1)"],
      // A status the engine does not name is neither passed nor skipped: it failed.
      [report([test("pending")]), { total: 1, passed: 0, failed: 1 }, "Test Results (0/1)"],
    ];
    for (const [input, counts, label] of cases) {
      expect(scriptTestCounts(input)).toEqual(counts);
      expect(testsTabLabel(input)).toBe(label);
    }
  });

  it("the filter buttons count all tests under all, and each status under its own", () => {
    const r = report([test("passed"), test("failed"), test("skipped"), test("passed")]);
    expect(filterCounts(r)).toEqual({ all: 4, passed: 2, failed: 1, skipped: 1 });
    const listed = (status: string) => TEST_FILTERS.filter((f) => passesFilter(status, f));
    expect(listed("passed")).toEqual(["all", "passed"]);
    expect(listed("failed")).toEqual(["all", "failed"]);
    expect(listed("skipped")).toEqual(["all", "skipped"]);
    expect(listed("pending")).toEqual(["all", "failed"]);
    expect(filterCounts(report([test("skipped")]))).toEqual({ all: 1, passed: 0, failed: 0, skipped: 1 });
  });

  it("the tests pill: counts once a test ran, else a phase error, else nothing", () => {
    const failedPhase = phase({ error: "boom" });
    const cases: [ScriptReport | null, ReturnType<typeof testsPill>][] = [
      [null, null],
      [report([]), null],
      [report([test("skipped")]), null],
      [report([test("passed")]), { text: "Tests 1/1", colour: "lime" }],
      [report([test("passed"), test("failed"), test("skipped"), test("passed")]), { text: "Tests 2/3", colour: "rose" }],
      [report([], [failedPhase]), { text: "Script error", colour: "rose" }],
      [report([test("passed")], [failedPhase]), { text: "Tests 1/1", colour: "rose" }],
    ];
    for (const [input, pill] of cases) expect(testsPill(input)).toEqual(pill);
  });

  it("the console label counts lines only when there are some", () => {
    expect(consoleTabLabel(null)).toBe("Console");
    expect(consoleTabLabel(report([], [], 0))).toBe("Console");
    expect(consoleTabLabel(report([], [], 5))).toBe("Console (5)");
  });

  it("a phase error card names the phase, a time-out and the line", () => {
    const cases: [Partial<ScriptPhaseReport>, string][] = [
      [{ phase: "pre_request", error: "x", timed_out: true, error_line: 12 }, "Pre-request script timed out · line 12"],
      [{ phase: "test", error: "x", timed_out: true }, "Post-response script timed out"],
      [{ phase: "test", error: "x", error_line: 2 }, "Post-response script error · line 2"],
      [{ phase: "pre_request", error: "x" }, "Pre-request script error"],
    ];
    for (const [over, title] of cases) expect(phaseErrorTitle(phase(over))).toBe(title);
  });
});
