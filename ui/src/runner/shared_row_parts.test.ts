import { describe, expect, it } from "vitest";
import type { DataRunCell, DataRunRow, ScriptTestResult } from "../gen/commands";
import { SHARED_PARTS_LIMIT, SharedRowParts } from "./shared_row_parts";

const test = (name: string, status: string, error: string | null = null): ScriptTestResult => ({ name, status, error });
const cell = (column: number, url: string, tests: ScriptTestResult[]): DataRunCell => ({
  column, outcome: "pass", status_code: 200, duration_ms: 1, tests_passed: tests.length, tests_failed: 0, summary: "PASS (200)", url,
  size_bytes: 1, tests, error: null, next_request: null, warnings: [],
});
const row = (index: number, steps: DataRunCell[]): DataRunRow => ({ index, label: `Iteration ${index + 1}`, outcome: "pass", steps, duration_ms: 2, note: null });
/** A URL text of its own, as each row read from a page brings (not the literal's string). */
const fresh = (text: string) => [...text].join("");

describe("shared row parts", () => {
  it.each([
    ["the same tests", [test("ok", "passed")], [test("ok", "passed")], true],
    ["several tests in the same order", [test("a", "passed"), test("b", "failed", "x")], [test("a", "passed"), test("b", "failed", "x")], true],
    ["no tests", [], [], true],
    ["another status", [test("ok", "passed")], [test("ok", "failed")], false],
    ["another error", [test("ok", "failed", "expected 1")], [test("ok", "failed", "expected 2")], false],
    ["no error against the error text null", [test("ok", "failed", null)], [test("ok", "failed", "null")], false],
    ["texts that run into each other", [test("a1", "passed")], [test("a", "1passed")], false],
    ["another order", [test("a", "passed"), test("b", "passed")], [test("b", "passed"), test("a", "passed")], false],
    ["one test more", [test("a", "passed")], [test("a", "passed"), test("a", "passed")], false],
  ])("test lists with %s are shared: %s", (_case, first, second, shared) => {
    const parts = new SharedRowParts();
    const [a] = parts.take([row(0, [cell(0, "http://h/a", first)])]);
    const [b] = parts.take([row(1, [cell(0, "http://h/a", second)])]);
    expect(a.steps[0].tests === b.steps[0].tests).toBe(shared);
    expect(b.steps[0].tests).toEqual(second);
  });

  it("keeps every row as it came, one URL text per URL across pages", () => {
    const make = () => [
      row(0, [cell(0, fresh("http://h/login"), [test("ok", "passed")]), cell(1, fresh("http://h/profile"), [])]),
      row(1, [cell(0, fresh("http://h/login"), [test("ok", "passed")]), cell(1, fresh("http://h/other"), [test("ok", "passed")])]),
    ];
    const parts = new SharedRowParts();
    const page = make();
    const taken = parts.take(page);
    expect(taken).toBe(page);
    expect(taken).toEqual(make());
    const [later] = parts.take([row(2, [cell(0, fresh("http://h/profile"), [test("ok", "passed")])])]);
    expect(later.steps[0].url).toBe(page[0].steps[1].url);
    expect(later.steps[0].tests).toBe(page[0].steps[0].tests);
    expect(page[1].steps[1].tests).toBe(page[0].steps[0].tests);
  });

  it("holds no more than its limit; later parts stay as they came", () => {
    const parts = new SharedRowParts();
    const many = Array.from({ length: SHARED_PARTS_LIMIT + 5 }, (_, i) => row(i, [cell(0, `http://h/${i}`, [test(`t${i}`, "passed")])]));
    parts.take(many);
    const again = (i: number) => parts.take([row(0, [cell(0, `http://h/${i}`, [test(`t${i}`, "passed")])])])[0].steps[0].tests;
    expect(again(0)).toBe(many[0].steps[0].tests);
    expect(again(SHARED_PARTS_LIMIT - 1)).toBe(many[SHARED_PARTS_LIMIT - 1].steps[0].tests);
    expect(again(SHARED_PARTS_LIMIT)).not.toBe(many[SHARED_PARTS_LIMIT].steps[0].tests);
    expect(again(SHARED_PARTS_LIMIT)).toEqual(many[SHARED_PARTS_LIMIT].steps[0].tests);
  });
});
