import { describe, expect, it } from "vitest";
import { ZERO_PROGRESS } from "../runner_derive";
import type { DataRunRow } from "../../gen/commands";
import { counters, progressPercent, sizeText, skippedBySetNextRequestNull, statusPill } from "./results_forms";

describe("size form", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.00 KB"],
    [1024 * 1024 - 1, "1024.00 KB"],
    [1024 * 1024, "1.00 MB"],
    [5.5 * 1048576, "5.50 MB"],
  ])("%d -> %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe("status pill", () => {
  it.each([
    ["running", {}, "Running…", "blue"],
    ["completed", {}, "Passed", "lime"],
    ["completed", { tests_failed: 1 }, "Completed with failures", "rose"],
    ["completed", { requests_failed: 1 }, "Completed with failures", "rose"],
    ["completed", { rows_failed: 1 }, "Completed with failures", "rose"],
    ["stopped", {}, "Stopped", "yellow"],
    ["cancelled", {}, "Cancelled", "yellow"],
  ] as const)("%s %j", (status, progress, text, tone) => {
    expect(statusPill({ status, progress: { ...ZERO_PROGRESS, ...progress } })).toEqual({ text, tone });
  });
});

describe("counters", () => {
  const line = (progress: Partial<typeof ZERO_PROGRESS>, planned = 4) =>
    counters({ ...ZERO_PROGRESS, ...progress }, planned).map((c) => [c.label, c.value, c.second, c.tone]);
  it("before anything ran", () => {
    expect(line({})).toEqual([
      ["Iterations", "0 / 4", "all passed so far", null],
      ["All tests", "—", "no pm.test assertions", null],
      ["Requests", "0", "0 failed · 0 skipped", null],
      ["Avg. response time", "0 ms", null, null],
      ["Duration", "0 ms", null, null],
      ["Data received", "0 B", null, null],
    ]);
  });
  it("with failures", () => {
    const p = { rows_done: 3, rows_failed: 1, tests_passed: 5, tests_failed: 1, requests_sent: 9, requests_failed: 2, requests_skipped: 1, avg_ms: 12.4, elapsed_ms: 1500, total_bytes: 2048 };
    expect(line(p)).toEqual([
      ["Iterations", "3 / 4", "1 failed", null],
      ["All tests", "5 / 6", "1 failed", "red"],
      ["Requests", "9", "2 failed · 1 skipped", "red"],
      ["Avg. response time", "12 ms", null, null],
      ["Duration", "1.50 s", null, null],
      ["Data received", "2.00 KB", null, null],
    ]);
  });
  it("a finished run says what happened, not what happened so far", () => {
    expect(counters({ ...ZERO_PROGRESS, rows_done: 4 }, 4, true)[0]).toMatchObject({ label: "Iterations", second: "all passed" });
    expect(counters({ ...ZERO_PROGRESS, rows_done: 2 }, 4, false)[0]).toMatchObject({ second: "all passed so far" });
  });
  it("requests that setNextRequest(null) never reached count as skipped", () => {
    expect(counters({ ...ZERO_PROGRESS, requests_sent: 2, requests_skipped: 1 }, 1, true, 3)[2]).toMatchObject({ second: "0 failed · 4 skipped" });
  });
  it("tests that all passed are green", () => {
    expect(line({ tests_passed: 2 })[1]).toEqual(["All tests", "2 / 2", "0 failed", "green"]);
  });
  it.each([
    [0, 0, 0],
    [2, 4, 50],
    [5, 4, 100],
  ])("progress %d of %d -> %d %%", (done, planned, percent) => {
    expect(progressPercent(done, planned)).toBe(percent);
  });
});

describe("requests setNextRequest(null) skipped", () => {
  const ended = "“Login” called setNextRequest(null): the iteration ended here.";
  const row = (columns: number[], note: string | null): Pick<DataRunRow, "steps" | "note"> => ({
    steps: columns.map((column) => ({ column }) as DataRunRow["steps"][number]),
    note,
  });
  it.each([
    ["ended at the first of three", [row([0], ended)], 2],
    ["ended at the last: nothing left", [row([0, 1, 2], ended)], 0],
    ["two iterations, each ended at the second", [row([0, 1], ended), row([0, 1], ended)], 2],
    ["an iteration that ran through", [row([0, 1, 2], null)], 0],
    ["ended for another reason", [row([0], "setNextRequest(\"X\") in “A”: no request with that name or id is in this run, so the iteration ended.")], 0],
    ["no steps", [row([], ended)], 0],
  ])("%s", (_case, rows, skipped) => {
    expect(skippedBySetNextRequestNull({ rows, columns: [{}, {}, {}] })).toBe(skipped);
  });

  it("counted from a row on, as rows arrive, adds up to the count of all of them", () => {
    const rows = [row([0], ended), row([0, 1, 2], null), row([0, 1], ended)];
    const run = { rows, columns: [{}, {}, {}] };
    expect([0, 1, 2, 3].map((from) => skippedBySetNextRequestNull(run, from))).toEqual([3, 1, 1, 0]);
  });
});
