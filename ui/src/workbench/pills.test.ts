import { describe, expect, it } from "vitest";
import { methodColour, statusColour, tabPill } from "./pills";

describe("pills", () => {
  it("status classes", () => {
    const cases: [number, string][] = [
      [99, "rose"], [100, "rose"], [199, "rose"], [200, "lime"], [204, "lime"], [299, "lime"],
      [300, "blue"], [399, "blue"], [400, "yellow"], [499, "yellow"], [500, "rose"], [599, "rose"], [600, "rose"],
    ];
    for (const [code, colour] of cases) expect(statusColour(code), String(code)).toBe(colour);
  });
  it("methods and protocols", () => {
    expect(methodColour("GET")).toBe("lime");
    expect(methodColour("PATCH")).toBe("blue");
    expect(methodColour("HEAD")).toBe("neutral");
    expect(tabPill({ protocol: "grpc", method: "GET" })).toEqual(["gRPC", "teal"]);
    expect(tabPill({ protocol: "http", method: "DELETE" })).toEqual(["DELETE", "rose"]);
  });
});
