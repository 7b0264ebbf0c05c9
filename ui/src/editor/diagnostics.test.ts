import { describe, expect, it } from "vitest";
import { clampDiagnostics } from "./diagnostics";

describe("clampDiagnostics", () => {
  it.each([
    ["inside the document", { from: 2, to: 5 }, { from: 2, to: 5 }],
    ["an end past the document", { from: 8, to: 40 }, { from: 8, to: 10 }],
    ["a start at the end", { from: 10, to: 11 }, { from: 10, to: 10 }],
    ["an end before the start", { from: 4, to: 1 }, { from: 4, to: 4 }],
    ["a start past the end is dropped", { from: 11, to: 12 }, null],
  ])("%s", (_, range, expected) => {
    const out = clampDiagnostics([{ ...range, severity: "error", message: "m" }], 10);
    expect(out).toEqual(expected ? [{ ...expected, severity: "error", message: "m" }] : []);
  });
});
