import { describe, expect, it } from "vitest";
import { LogFilterIndex, type RowFilter } from "./log_filter_index";

describe("log filter index", () => {
  const odd: RowFilter<number> = { key: "odd", passes: (n) => n % 2 === 1 };

  it("scans only new entries and restarts on a new epoch, model or filter", () => {
    const log = { entries: [1, 2, 3], base: 0, epoch: 0 };
    const index = new LogFilterIndex<number>();
    const owner = {};
    const scanned: number[] = [];
    const counting: RowFilter<number> = { key: "odd", passes: (n) => (scanned.push(n), n % 2 === 1) };
    expect(index.update(owner, log, counting)).toEqual([0, 2]);
    log.entries.push(4, 5);
    expect(index.update(owner, log, counting)).toEqual([0, 2, 4]);
    expect(scanned).toEqual([1, 2, 3, 4, 5]);
    const trimmed = { entries: log.entries.slice(2), base: 2, epoch: 1 };
    expect(index.update(owner, trimmed, odd)).toEqual([2, 4]);
    expect(index.update({}, trimmed, odd)).toEqual([2, 4]);
    expect(index.update({}, trimmed, { key: "even", passes: (n) => n % 2 === 0 })).toEqual([3]);
  });

  it("scans anew on every pass when the filter asks", () => {
    const log = { entries: [1, 2], base: 5, epoch: 0 };
    const wanted = new Set([1]);
    const index = new LogFilterIndex<number>();
    const rowFilter: RowFilter<number> = { key: "k", passes: (n) => wanted.has(n), rescan: true };
    expect(index.update(1, log, rowFilter)).toEqual([5]);
    wanted.add(2);
    expect(index.update(1, log, rowFilter)).toEqual([5, 6]);
  });
});
