// The schedules feed's real events (as the schedule tests' own subscribers receive them)
// against the JSON schema that the bindings generator writes. Run: node --test
// tests/schema/ (after the build).

import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { test } from "node:test";

const root = fileURLToPath(new URL("../../", import.meta.url));
const Ajv = createRequire(join(root, "ui/package.json"))("ajv").default;
const schema = JSON.parse(readFileSync(join(root, "ui/src/gen/schema.json"), "utf8"));
const binary = process.env.CORVANITE_RUNNER_TEST ?? join(root, "build/default/test_core_runner");

test("the schedules feed's events match the generated schema", { skip: !existsSync(binary) && `${binary} not built` }, () => {
  const ajv = new Ajv({ strict: true, allErrors: true });
  ajv.addSchema(schema);
  const event = ajv.getSchema(`${schema.$id}#/definitions/ScheduleEvent`);
  assert.ok(event);
  const dir = mkdtempSync(join(tmpdir(), "corvanite-schedule-events-"));
  try {
    const dump = join(dir, "events.jsonl");
    const run = spawnSync(binary, ["--gtest_filter=ScheduleEvents.*:ScheduleStore.*"], {
      env: { ...process.env, CORVANITE_SCHEDULE_EVENT_DUMP: dump },
      encoding: "utf8",
      timeout: 300_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const events = readFileSync(dump, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    const types = new Set(events.map((e) => e.type));
    assert.deepEqual([...types].sort(), ["changed", "run_finished", "run_started"]);
    for (const value of events) {
      const shown = JSON.stringify(value).slice(0, 300);
      assert.ok(event(value), `${shown}: ${JSON.stringify(event.errors)}`);
    }
    // The tag decides the shape; a run's nullable keys are present.
    const finished = events.find((e) => e.type === "run_finished");
    assert.equal(event({ ...finished, type: "run_started" }), false);
    const { message, ...withoutMessage } = finished.run;
    assert.equal(event({ ...finished, run: withoutMessage }), false);
    assert.equal(event({ type: "run_started", schedule_id: "s", trigger: "Manual" }), false);
    assert.equal(event({ type: "changed" }), true);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
