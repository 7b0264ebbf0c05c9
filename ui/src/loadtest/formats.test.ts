import { describe, expect, it } from "vitest";
import { formatLatency, historyDot, historyFigures } from "./formats";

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
