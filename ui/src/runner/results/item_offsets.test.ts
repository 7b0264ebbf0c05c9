import { describe, expect, it } from "vitest";
import { ItemOffsets } from "./item_offsets";

// Heights 10, 20, 30, 10, 20, 30, …: starts 0, 10, 30, 60, 70, 90, 120, …
const heights = (n: number) => Array.from({ length: n }, (_, i) => [10, 20, 30][i % 3]);

function laidOut(list: number[]) {
  let asked = 0;
  const offsets = new ItemOffsets<number[]>((items, i) => (asked++, items[i]));
  offsets.update(list);
  return { offsets, asked: () => asked };
}

describe("item offsets", () => {
  it("each item starts where the ones before it end", () => {
    const { offsets } = laidOut(heights(7));
    expect(Array.from({ length: 8 }, (_, i) => offsets.start(i))).toEqual([0, 10, 30, 60, 70, 90, 120, 130]);
    expect([offsets.length, offsets.total]).toEqual([7, 130]);
  });

  it("a list grown in place lays out only its new items, past the first capacity", () => {
    const list = heights(3);
    const { offsets, asked } = laidOut(list);
    for (let round = 0; round < 4; round++) list.push(...heights(3));
    offsets.update(list);
    expect(asked()).toBe(15);
    expect([offsets.length, offsets.total, offsets.start(14)]).toEqual([15, 300, 270]);
  });

  it("another list, or the same list shorter, is laid out again", () => {
    const list = heights(6);
    const { offsets, asked } = laidOut(list);
    offsets.update([5, 5]);
    expect([asked(), offsets.total]).toEqual([8, 10]);
    list.length = 2;
    offsets.update(list);
    expect([asked(), offsets.total]).toEqual([10, 30]);
  });

  // Starts: 0 10 30 60 70 90 (end 120).
  it.each([
    ["the top of the list", 0, 25, 0, [0, 2]],
    ["a view that ends just before an item's start", 0, 30, 0, [0, 2]],
    ["a view that reaches an item's first pixel", 0, 31, 0, [0, 3]],
    ["a view starting inside an item keeps it", 35, 30, 0, [2, 4]],
    ["a view starting at an item's start", 60, 10, 0, [3, 4]],
    ["overscan on both sides, bounded by the list", 60, 10, 2, [1, 6]],
    ["past the end shows the last item", 500, 40, 0, [5, 6]],
    ["a view of no height before it is measured", 0, 0, 3, [0, 4]],
  ])("%s", (_case, top, height, overscan, expected) => {
    const { offsets } = laidOut(heights(6));
    expect(offsets.range(top, height, overscan)).toEqual(expected);
  });

  it("an empty list has nothing in view", () => {
    const { offsets } = laidOut([]);
    expect([offsets.range(0, 500, 5), offsets.total, offsets.start(3)]).toEqual([[0, 0], 0, 0]);
  });
});
