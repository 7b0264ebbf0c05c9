import { describe, expect, it } from "vitest";
import type { DataRunCell, DataRunRow, TestStat } from "../../gen/commands";
import { failureReason, failureRows, rateBar, sortedTests } from "./summary_rows";

const stat = (column: number, name: string, failed: number): TestStat => ({
  column, name, passed: 1, failed, skipped: 0, last_error: null, first_failed_iteration: null,
});
const cell = (outcome: DataRunCell["outcome"]): DataRunCell => ({
  column: 0, outcome, status_code: 200, duration_ms: 1, tests_passed: 0, tests_failed: 0, summary: outcome, url: "", size_bytes: 0,
  tests: [], error: null, next_request: null, warnings: [],
});
const row = (index: number, steps: DataRunCell[]): DataRunRow => ({ index, label: "", outcome: "pass", steps, duration_ms: 0, note: null });

describe("summary rows", () => {
  it("tests sort by failures, most first, then by column", () => {
    const order = sortedTests([stat(2, "c", 0), stat(1, "b", 3), stat(0, "a", 0), stat(3, "d", 3)]).map((t) => t.name);
    expect(order).toEqual(["b", "d", "a", "c"]);
  });

  it("failures keep fail and error steps in run order", () => {
    const rows = [row(0, [cell("pass"), cell("error")]), row(1, [cell("skipped"), cell("fail")])];
    expect(failureRows(rows).map((f) => `${f.row.index}.${f.stepIndex}`)).toEqual(["0.1", "1.1"]);
  });

  it.each([
    ["failed tests with and without errors", { tests: [{ name: "a", status: "failed", error: "boom" }, { name: "b", status: "passed", error: null }, { name: "c", status: "failed", error: null }], error: "x", summary: "FAIL (200)" }, "a: boom · c"],
    ["the step's error without failed tests", { tests: [], error: "Connection refused", summary: "ERROR" }, "Connection refused"],
    ["the summary without an error", { tests: [], error: null, summary: "FAIL (500)" }, "FAIL (500)"],
  ])("reason: %s", (_case, step, reason) => {
    expect(failureReason(step)).toBe(reason);
  });

  it.each([
    [[0, 0, 0], { pass: 0, fail: 0, error: 0, text: "—" }],
    [[3, 1, 0], { pass: 75, fail: 25, error: 0, text: "75%" }],
    [[1, 2, 1], { pass: 25, fail: 50, error: 25, text: "25%" }],
    [[2, 1, 0], { pass: (2 / 3) * 100, fail: (1 / 3) * 100, error: 0, text: "67%" }],
  ])("rate bar %j", ([p, f, e], bar) => {
    expect(rateBar(p, f, e)).toEqual(bar);
  });
});
