import { describe, expect, it } from "vitest";
import { errorRateTone, formatBytes, percentileRows, progressPct, statusShares } from "./area_rules";

describe("byte sizes", () => {
  it.each([
    [0, "0 B"],
    [1023.4, "1023 B"],
    [1024, "1.0 KB"],
    [1.5 * 1024 * 1024, "1.5 MB"],
    [3 * 1024 ** 3, "3.0 GB"],
    [2048 * 1024 ** 4, "2048.0 TB"],
    [-5, "0 B"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("progress", () => {
  it.each([
    [null, 10_000, 0],
    [{ elapsed_ms: 5_000 }, 0, 0],
    [{ elapsed_ms: 2_500 }, 10_000, 25],
    [{ elapsed_ms: 12_000 }, 10_000, 100],
  ])("%o of %d ms is %d %%", (totals, planned, pct) => {
    expect(progressPct(totals, planned)).toBe(pct);
  });
});

describe("status shares", () => {
  it("lists codes, then error kinds, with bar widths of at least 0.5 % and their colours", () => {
    const shares = statusShares({
      requests: 1000,
      statuses: [
        { label: "200", count: 900 },
        { label: "302", count: 50 },
        { label: "404", count: 45 },
        { label: "503", count: 4 },
      ],
      errors_by_kind: [{ label: "Connection refused", count: 1 }],
    });
    expect(shares.map((s) => [s.label, s.count, s.share, s.barPct, s.colour])).toEqual([
      ["HTTP 200", 900, 90, 90, "--chart-p50"],
      ["HTTP 302", 50, 5, 5, "--chart-rps"],
      ["HTTP 404", 45, 4.5, 4.5, "--chart-p95"],
      ["HTTP 503", 4, 0.4, 0.5, "--chart-error"],
      ["Connection refused", 1, 0.1, 0.5, "--chart-error"],
    ]);
  });
  it("takes at least one request and nothing without totals", () => {
    expect(statusShares({ requests: 0, statuses: [], errors_by_kind: [{ label: "Timeout", count: 1 }] })[0].share).toBe(100);
    expect(statusShares(null)).toEqual([]);
  });
});

describe("the error-rate colour", () => {
  it.each([
    [1, 100, "green"],
    [1.01, 100, "red"],
    [0, 0, "plain"],
  ] as const)("%d %% of %d requests is %s", (rate, requests, tone) => {
    expect(errorRateTone(rate, requests)).toBe(tone);
  });
});

describe("the percentile rows", () => {
  it("shows the known percentiles present, 100 as max", () => {
    const rows = percentileRows([
      { percentile: 50, ms: 1 },
      { percentile: 66, ms: 1.5 },
      { percentile: 99.9, ms: 8 },
      { percentile: 100, ms: 12 },
    ]);
    expect(rows).toEqual([
      { label: "p50", ms: 1 },
      { label: "p99.9", ms: 8 },
      { label: "max", ms: 12 },
    ]);
  });
});
