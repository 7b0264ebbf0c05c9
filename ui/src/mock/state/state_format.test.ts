import { describe, expect, it } from "vitest";
import { filterState, isJsonText, NEW_STATE_VALUE, valuePreview } from "./state_format";

describe("shared state texts", () => {
  it("previews six lines and marks the rest with …", () => {
    const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join("\n");
    expect(valuePreview(lines(6))).toBe(lines(6));
    expect(valuePreview(lines(10))).toBe(`${lines(6)}\n…`);
    expect(valuePreview('"x"')).toBe('"x"');
  });

  it("tells JSON from text that is saved as a string", () => {
    const cases: [string, boolean][] = [
      ["hello", false],
      ['"hello"', true],
      ["42", true],
      [NEW_STATE_VALUE, true],
      ["{id: 1}", false],
      ["", false],
    ];
    for (const [text, json] of cases) expect(isJsonText(text)).toBe(json);
  });

  it("filters on key or value in any case", () => {
    const rows = [
      { key: "lastCard", value: '{"id": 7}', size: 8 },
      { key: "count", value: "3", size: 1 },
    ];
    expect(filterState(rows, " CARD ").map((r) => r.key)).toEqual(["lastCard"]);
    expect(filterState(rows, "3").map((r) => r.key)).toEqual(["count"]);
    expect(filterState(rows, "").length).toBe(2);
  });
});
