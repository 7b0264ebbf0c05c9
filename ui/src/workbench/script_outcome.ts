// The `scripts` member of a send's result, which the bindings leave as `unknown`: read
// by checking its shape, so that a member of another form is ignored rather than trusted.

export interface ScriptOutcome {
  /** Each test's pass or fail, in run order. */
  tests: { passed: boolean }[];
  /** The number of console lines the scripts wrote. */
  consoleLines: number;
  /** True when a script changed the active environment. */
  environmentChanged: boolean;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function readScriptOutcome(scripts: unknown): ScriptOutcome {
  if (!isRecord(scripts)) return { tests: [], consoleLines: 0, environmentChanged: false };
  const tests = Array.isArray(scripts.tests)
    ? scripts.tests.filter(isRecord).map((t) => ({ passed: t.passed === true }))
    : [];
  return {
    tests,
    consoleLines: Array.isArray(scripts.console) ? scripts.console.length : 0,
    environmentChanged: scripts.environment_changed === true,
  };
}
