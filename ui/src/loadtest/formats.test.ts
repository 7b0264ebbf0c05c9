import { describe, expect, it } from "vitest";
import { formatLatency, groupedTenths, historyDot, historyFigures, rateCapNote } from "./formats";

describe("the latency form", () => {
  it.each([
    [null, "—"],
    [undefined, "—"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
    [0, "0.00 ms"],
    [9.996, "10.00 ms"],
    [9.5, "9.50 ms"],
    [10, "10.0 ms"],
    [999.94, "999.9 ms"],
    [1000, "1.00 s"],
    [12345, "12.35 s"],
  ])("%s ms reads %s", (ms, text) => {
    expect(formatLatency(ms)).toBe(text);
  });
});

describe("the history entries", () => {
  it.each([
    [{ passed: false, error_rate_pct: 0, status: "completed" }, "red"],
    [{ passed: true, error_rate_pct: 1.01, status: "cancelled" }, "red"],
    [{ passed: true, error_rate_pct: 1, status: "cancelled" }, "yellow"],
    [{ passed: true, error_rate_pct: 1, status: "completed" }, "green"],
  ] as const)("%o has a %s dot", (run, dot) => {
    expect(historyDot(run)).toBe(dot);
  });

  it("writes the figures line", () => {
    expect(historyFigures({ rps: 12345.6, p95_ms: 3.456, error_rate_pct: 0.04 })).toBe("12,346 req/s · p95 3.46 ms · 0.0% err");
  });
});

describe("the achieved rate", () => {
  it.each([
    [0, "0.0"],
    [33.34, "33.3"],
    [999.96, "1,000.0"],
    [12345.64, "12,345.6"],
    [Number.NaN, "0.0"],
    [-2, "0.0"],
  ])("%s req/s reads %s", (rps, text) => {
    expect(groupedTenths(rps)).toBe(text);
  });

  it.each([
    ["a fixed profile with the pre-filled cap", { kind: "fixed" as const, rps: 1000 }, "capped at 1,000 req/s"],
    ["a ramp with a cap", { kind: "ramp" as const, rps: 250 }, "capped at 250 req/s"],
    ["no cap", { kind: "fixed" as const, rps: 0 }, undefined],
    ["a cap left out", { kind: "fixed" as const }, undefined],
    ["a constant rate is a target, not a cap", { kind: "rps" as const, rps: 1000 }, undefined],
    ["no report", null, undefined],
  ])("%s", (_case, profile, note) => {
    expect(rateCapNote(profile)).toBe(note);
  });
});
