import { describe, expect, it } from "vitest";
import { formatAge, formatBytes, formatDuration, formatMillis, formatShortMillis } from "./format";

describe("display formats", () => {
  it("sizes switch unit at 1 KiB and 1 MiB", () => {
    const cases: [number, string][] = [
      [0, "0 B"],
      [1023, "1023 B"],
      [1024, "1.00 KB"],
      [1536, "1.50 KB"],
      [1024 * 1024 - 1, "1024.00 KB"],
      [1024 * 1024, "1.00 MB"],
      [5 * 1024 * 1024 + 512 * 1024, "5.50 MB"],
    ];
    for (const [bytes, text] of cases) expect(formatBytes(bytes)).toBe(text);
  });
  it("durations switch unit at 1 ms and 1 s", () => {
    const cases: [number, string][] = [
      [0, "0 µs"],
      [999, "999 µs"],
      [1000, "1.00 ms"],
      [12345, "12.35 ms"],
      [999_999, "1000.00 ms"],
      [1_000_000, "1.00 s"],
      [2_345_678, "2.35 s"],
    ];
    for (const [us, text] of cases) expect(formatDuration(us)).toBe(text);
  });
  it("ages round to the unit", () => {
    const cases: [number, string][] = [
      [59, "59s"],
      [90, "2 min"],
      [5400, "2 h"],
      [129600, "2 d"],
    ];
    for (const [secs, text] of cases) expect(formatAge(secs)).toBe(text);
  });
  it("milliseconds switch to seconds at 1 s and drop a decimal from 10 s", () => {
    const cases: [number | null, string][] = [
      [null, ""],
      [0, "0 ms"],
      [999, "999 ms"],
      [999.6, "1.00 s"],
      [1000, "1.00 s"],
      [9990, "9.99 s"],
      [9999, "10.0 s"],
      [10_000, "10.0 s"],
      [125_400, "125.4 s"],
    ];
    for (const [ms, text] of cases) expect(formatMillis(ms)).toBe(text);
  });
  it("the long and the short millisecond forms agree below 1 s and part above", () => {
    const cases: [number, string, string][] = [
      [999, "999 ms", "999 ms"],
      [1000, "1.00 s", "1 s"],
      [1500, "1.50 s", "1.5 s"],
      [12_300, "12.3 s", "12.3 s"],
      [30_000, "30.0 s", "30 s"],
      [1960, "1.96 s", "2 s"],
    ];
    for (const [ms, long, short] of cases) {
      expect(formatMillis(ms)).toBe(long);
      expect(formatShortMillis(ms)).toBe(short);
    }
  });
});
