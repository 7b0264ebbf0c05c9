// What the response panel and the send actions take from a send's script report.

import type { ScriptReport } from "../gen/commands";

export interface ScriptOutcome {
  /** Each test's pass or fail, in run order. */
  tests: { passed: boolean }[];
  /** The number of console lines the scripts wrote. */
  consoleLines: number;
  /** True when a script changed the active environment. */
  environmentChanged: boolean;
}

/** The report's summary; no report (no script ran) reads as nothing done. */
export function readScriptOutcome(scripts: ScriptReport | null | undefined): ScriptOutcome {
  if (!scripts) return { tests: [], consoleLines: 0, environmentChanged: false };
  return {
    tests: scripts.tests.map((t) => ({ passed: t.status === "passed" })),
    consoleLines: scripts.console.length,
    environmentChanged: scripts.environment_changed,
  };
}
