import { describe, expect, it } from "vitest";
import type { DataRunRow } from "../../gen/commands";
import { cellText, cellTitle, matrixRows, matrixTemplate } from "./matrix_rows";

const row = (index: number, outcome: DataRunRow["outcome"]): DataRunRow => ({ index, label: "", outcome, steps: [], duration_ms: 0, note: null });

describe("matrix", () => {
  const rows = [row(0, "pass"), row(1, "fail"), row(2, "error"), row(3, "skipped")];
  it.each([
    ["all", [0, 1, 2, 3]],
    ["passed", [0]],
    ["failed", [1, 2]],
    ["skipped", [3]],
  ] as const)("the %s filter keeps iterations by their own outcome", (filter, kept) => {
    expect(matrixRows(rows, filter).map((r) => r.index)).toEqual(kept);
  });

  it("one 130 px column per request between the fixed ones", () => {
    expect(matrixTemplate(3)).toEqual({ columns: "56px 180px repeat(3, minmax(130px, 1fr)) 84px", minWidth: 710 });
  });

  it.each([
    [{ summary: "PASS (200)", outcome: "pass", duration_ms: 12.4, tests_passed: 2, tests_failed: 1 }, "PASS (200)", "12 ms", "PASS (200) · tests 2/3 · 12 ms"],
    [{ summary: "", outcome: "skipped", duration_ms: 0, tests_passed: 0, tests_failed: 0 }, "SKIPPED", null, "SKIPPED"],
    [{ summary: "ERROR: Connection refused", outcome: "error", duration_ms: 1500, tests_passed: 0, tests_failed: 0 }, "ERROR: Connection refused", "1.50 s", "ERROR: Connection refused · 1.50 s"],
  ] as const)("cell %j", (step, text, duration, title) => {
    expect(cellText(step)).toEqual({ text, duration });
    expect(cellTitle(step)).toBe(title);
  });
});
