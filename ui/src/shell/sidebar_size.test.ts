import { describe, expect, it } from "vitest";
import { clampWidth, storedVisible, storedWidth } from "./sidebar_size";

describe("sidebar size", () => {
  it("reads stored widths", () => {
    expect(storedWidth("50")).toBe(200);
    expect(storedWidth("abc")).toBe(300);
    expect(storedWidth(null)).toBe(300);
    expect(storedWidth("-4")).toBe(300);
    expect(storedWidth("1000")).toBe(640);
    expect(storedWidth("333.6")).toBe(334);
  });
  it("clamps and rounds", () => {
    expect(clampWidth(120)).toBe(200);
    expect(clampWidth(641)).toBe(640);
  });
  it("is hidden only by the stored text false", () => {
    expect(storedVisible("false")).toBe(false);
    expect(storedVisible("0")).toBe(true);
    expect(storedVisible(null)).toBe(true);
  });
});
