// The flow feed's real events (changes to the list of flows, as the flow command tests'
// pages receive them) against the JSON schema that the bindings generator writes.
// Run: node --test tests/schema/ (after the build).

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
const binary = process.env.CORVANITE_COMMANDS_TEST ?? join(root, "build/default/test_desktop_commands");

test("the flow feed's events match the generated schema", { skip: !existsSync(binary) && `${binary} not built` }, () => {
  const ajv = new Ajv({ strict: true, allErrors: true });
  ajv.addSchema(schema);
  const event = ajv.getSchema(`${schema.$id}#/definitions/FlowEvent`);
  assert.ok(event);
  const dir = mkdtempSync(join(tmpdir(), "corvanite-flow-events-"));
  try {
    const dump = join(dir, "events.jsonl");
    const run = spawnSync(binary, ["--gtest_filter=CommandRepliesTest.SavedFlows*"], {
      env: { ...process.env, CORVANITE_FLOW_EVENT_DUMP: dump },
      encoding: "utf8",
      timeout: 300_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const events = readFileSync(dump, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    const types = new Set(events.map((e) => e.type));
    assert.deepEqual([...types].sort(), ["flows_changed"]);
    for (const value of events) assert.ok(event(value), `${JSON.stringify(value)}: ${JSON.stringify(event.errors)}`);
    // The tag decides the shape: a run's events carry their run.
    assert.equal(event({ type: "run_started" }), false);
    assert.equal(event({ type: "flows_changed", run_id: "r" }), false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
