import { describe, expect, it } from "vitest";
import { DYNAMIC_VALUE_GROUPS, DYNAMIC_VALUES, dynamicValueEntry } from "./dynamic_values";

describe("dynamic values catalogue", () => {
  it("holds 148 entries in 17 groups, each group in one run", () => {
    expect(DYNAMIC_VALUES.length).toBe(148);
    expect(DYNAMIC_VALUE_GROUPS.length).toBe(17);
    const runs = DYNAMIC_VALUES.map((e) => e.group).filter((g, i, all) => i === 0 || all[i - 1] !== g);
    expect(runs).toEqual([...DYNAMIC_VALUE_GROUPS]);
    expect(new Set(DYNAMIC_VALUES.map((e) => e.name)).size).toBe(148);
  });
  it("finds the hint of a reference by exact name or by form", () => {
    const cases: [string, string | undefined][] = [
      ["$randomInt", "Random integer 0-1000"],
      ["$randomInt(5, 10)", "Random integer between min and max"],
      ["$randomPick(a, b)", "One of the given values"],
      ["$guid", "Random UUID v4"],
      ["$uuid", "Random UUID v4"],
      ["$randomUUID", "Random UUID v4"],
      ["$randomDigits", undefined],
      ["$nosuch(1)", undefined],
    ];
    for (const [name, hint] of cases) expect([name, dynamicValueEntry(name)?.hint]).toEqual([name, hint]);
  });
});
