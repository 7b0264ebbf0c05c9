// The flow feed's real events (run starts, node updates, wire decisions, finished runs and
// changes to the list of flows, as the flow command tests' pages receive them) against the
// JSON schema that the bindings generator writes.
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
    const run = spawnSync(binary, ["--gtest_filter=CommandRepliesTest.SavedFlows*:CommandRepliesTest.FlowRuns*"], {
      env: { ...process.env, CORVANITE_FLOW_EVENT_DUMP: dump },
      encoding: "utf8",
      timeout: 300_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const events = readFileSync(dump, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    const types = new Set(events.map((e) => e.type));
    assert.deepEqual([...types].sort(), ["edge", "flows_changed", "node", "run_finished", "run_started"]);
    for (const value of events) {
      const shown = JSON.stringify(value).slice(0, 300);
      assert.ok(event(value), `${shown}: ${JSON.stringify(event.errors)}`);
    }
    // The tag decides the shape, and every key is present, null included.
    const node = events.find((e) => e.type === "node" && e.update.iteration === null);
    assert.ok(node);
    assert.equal(event({ ...node, type: "edge" }), false);
    const { wait_ms: _, ...withoutWait } = node.update;
    assert.equal(event({ ...node, update: withoutWait }), false);
    assert.equal(event({ ...node, update: { ...node.update, state: "cancelled" } }), false);
    const finished = events.find((e) => e.type === "run_finished");
    assert.equal(event({ ...finished, summary: { ...finished.summary, status: "skipped" } }), false);
    assert.equal(event({ ...finished, summary: { ...finished.summary, succeeded: -1 } }), false);
    assert.equal(event({ type: "flows_changed" }), true);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
