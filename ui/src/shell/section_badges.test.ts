import { describe, expect, it } from "vitest";
import { badgeText } from "./section_badges";

describe("section badges", () => {
  it("show nothing at 0 and 99+ above 99", () => {
    const cases: [number, string][] = [
      [0, ""],
      [1, "1"],
      [99, "99"],
      [100, "99+"],
      [150, "99+"],
    ];
    for (const [count, text] of cases) expect(badgeText(count)).toBe(text);
  });
});
