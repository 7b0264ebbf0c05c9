import { describe, expect, it } from "vitest";
import { DrawnRange, type ItemRange } from "./scroll_view";

// A list of 1,000 items with 10 in view and a margin of 5 on each side; the frames the
// range waits for are run by hand.
function listOf() {
  const waiting: (() => void)[] = [];
  let redraws = 0;
  const range = new DrawnRange(
    () => redraws++,
    (callback) => waiting.push(callback),
  );
  const at = (first: number): ItemRange => range.pick([first, first + 10], [Math.max(0, first - 5), Math.min(1000, first + 15)]);
  const frames = () => {
    const now = waiting.splice(0);
    for (const callback of now) callback();
  };
  return { range, at, frames, redraws: () => redraws, waiting };
}

describe("drawn range", () => {
  it.each([
    ["the first draw", [], 0, [0, 15]],
    ["a scroll that keeps some drawn items in view", [100], 108, [103, 123]],
    ["a scroll up that keeps some in view", [100], 92, [87, 107]],
    ["a jump down past every drawn item", [100], 200, [200, 210]],
    ["a jump up past every drawn item", [500], 100, [100, 110]],
    ["the view just below the drawn margin", [100], 115, [115, 125]],
    ["the view reaching the last drawn item", [100], 114, [109, 129]],
  ] as [string, number[], number, ItemRange][])("%s", (_name, before, first, expected) => {
    const list = listOf();
    for (const b of before) list.at(b);
    expect(list.at(first)).toEqual(expected);
  });

  it("after a jump, draws the margin once a frame has gone by without another jump", () => {
    const list = listOf();
    list.at(100);
    expect(list.at(300)).toEqual([300, 310]);
    expect(list.redraws()).toBe(0);
    list.frames();
    expect(list.redraws()).toBe(1);
    // The list draws again with the same view: now with its margin, and nothing more to come.
    expect(list.at(300)).toEqual([295, 315]);
    expect(list.waiting).toHaveLength(0);
  });

  it("a jump after a jump waits again; a small scroll meanwhile draws the margin itself", () => {
    const list = listOf();
    list.at(100);
    list.at(300);
    list.at(600);
    list.frames();
    expect(list.redraws()).toBe(1);
    list.at(600);
    list.at(900);
    expect(list.at(902)).toEqual([897, 917]);
    list.frames();
    expect(list.redraws()).toBe(1);
  });

  it("drawn again with the same view while the margin waits (rows arrived), draws only the view and the margin still comes", () => {
    const list = listOf();
    list.at(100);
    expect(list.at(300)).toEqual([300, 310]);
    expect(list.at(300)).toEqual([300, 310]);
    expect(list.at(300)).toEqual([300, 310]);
    list.frames();
    expect(list.redraws()).toBe(1);
    expect(list.at(300)).toEqual([295, 315]);
    // Drawn again once the margin is in: the margin stays.
    expect(list.at(300)).toEqual([295, 315]);
    expect(list.waiting).toHaveLength(0);
  });

  it("asks for no margin once the list is gone", () => {
    const list = listOf();
    list.at(100);
    list.at(400);
    list.range.dispose();
    list.frames();
    expect(list.redraws()).toBe(0);
  });
});
