import { describe, expect, it } from "vitest";
import { arrowKeyTarget } from "./list_keys";

describe("arrow keys in a list", () => {
  it("moves one row and stays at the ends", () => {
    const ids = ["a", "b", "c"];
    const cases: [string | null, string, string | undefined][] = [
      ["a", "ArrowDown", "b"],
      ["c", "ArrowDown", "c"],
      ["b", "ArrowUp", "a"],
      ["a", "ArrowUp", "a"],
      [null, "ArrowDown", "a"],
      ["gone", "ArrowUp", "a"],
      ["a", "Enter", undefined],
    ];
    for (const [selected, key, target] of cases) expect(arrowKeyTarget(ids, selected, key)).toBe(target);
    expect(arrowKeyTarget([], null, "ArrowDown")).toBeUndefined();
  });
});
