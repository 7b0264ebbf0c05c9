import { describe, expect, it } from "vitest";
import { readScriptOutcome } from "./script_outcome";

describe("script outcome", () => {
  it("reads the members it knows and ignores others' forms", () => {
    const none = { tests: [], consoleLines: 0, environmentChanged: false };
    const cases: [unknown, ReturnType<typeof readScriptOutcome>][] = [
      [null, none],
      [undefined, none],
      ["text", none],
      [[1, 2], none],
      [{ tests: "x", console: {}, environment_changed: "yes" }, none],
      [
        { tests: [{ passed: true }, { passed: 1 }, null, { name: "t" }], console: ["a", "b"], environment_changed: true },
        { tests: [{ passed: true }, { passed: false }, { passed: false }], consoleLines: 2, environmentChanged: true },
      ],
    ];
    for (const [input, expected] of cases) expect(readScriptOutcome(input)).toEqual(expected);
  });
});
