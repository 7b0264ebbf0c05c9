import { describe, expect, it } from "vitest";
import { RowPlacement } from "./row_placement";

describe("row placement", () => {
  const heights = (list: number[]) => (row: number) => list[row];

  it("places appended rows after the ones placed, and grows past its first capacity", () => {
    const placement = new RowPlacement();
    const list = [10, 20, 30];
    placement.reset(3, heights(list));
    expect([placement.top(0), placement.top(1), placement.top(2), placement.total]).toEqual([0, 10, 30, 60]);
    list.push(...Array.from({ length: 3000 }, () => 5));
    placement.append(list.length, heights(list));
    expect(placement.total).toBe(60 + 3000 * 5);
    expect(placement.top(3)).toBe(60);
    expect(placement.top(10_000)).toBe(placement.total);
  });

  it("moves the rows after a height change and finds the row at an offset", () => {
    const placement = new RowPlacement();
    const list = [10, 10, 10, 10];
    placement.reset(4, heights(list));
    list[1] = 30;
    placement.moveFrom(1, heights(list));
    expect([placement.top(2), placement.total]).toEqual([40, 60]);
    expect([0, 9, 10, 39, 40, 59, 60, 500].map((y) => placement.rowAt(y))).toEqual([0, 0, 1, 1, 2, 3, 3, 3]);
    placement.reset(0, heights([]));
    expect([placement.total, placement.rowAt(0)]).toEqual([0, 0]);
  });
});
