import { describe, expect, it } from "vitest";
import { ZERO_PROGRESS } from "../runner_derive";
import { counters, progressPercent, sizeText, statusPill } from "./results_forms";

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
