import { describe, expect, it } from "vitest";
import type { ScriptReport } from "../gen/commands";
import { readScriptOutcome } from "./script_outcome";

describe("script outcome", () => {
  it("summarises the report: a test passes only with the status passed", () => {
    const none = { tests: [], consoleLines: 0, environmentChanged: false };
    const report: ScriptReport = {
      phases: [{ phase: "test", duration_ms: 3, error: null, error_line: null, timed_out: false }],
      console: [
        { phase: "pre_request", level: "log", message: "a" },
        { phase: "test", level: "warn", message: "b" },
      ],
      tests: [
        { name: "ok", status: "passed", error: null },
        { name: "bad", status: "failed", error: "expected 1" },
        { name: "later", status: "skipped", error: null },
      ],
      variable_changes: [],
      environment_changed: true,
    };
    const cases: [ScriptReport | null | undefined, ReturnType<typeof readScriptOutcome>][] = [
      [null, none],
      [undefined, none],
      [report, { tests: [{ passed: true }, { passed: false }, { passed: false }], consoleLines: 2, environmentChanged: true }],
    ];
    for (const [input, expected] of cases) expect(readScriptOutcome(input)).toEqual(expected);
  });
});
