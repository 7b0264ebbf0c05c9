// The Mock & Chaos feed's real events (log batches, clears, policy changes, state counts,
// as the chaos engine's tests receive them) against the JSON schema that the bindings
// generator writes. Run: node --test tests/schema/ (after the build).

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
const binary = process.env.CORVANITE_CHAOS_TEST ?? join(root, "build/default/test_core_chaos");

test("the Mock & Chaos feed's events match the generated schema", { skip: !existsSync(binary) && `${binary} not built` }, () => {
  const ajv = new Ajv({ strict: true, allErrors: true });
  ajv.addSchema(schema);
  const event = ajv.getSchema(`${schema.$id}#/definitions/MockEvent`);
  const policy = ajv.getSchema(`${schema.$id}#/definitions/ChaosPolicy`);
  assert.ok(event && policy);
  const dir = mkdtempSync(join(tmpdir(), "corvanite-mock-events-"));
  try {
    const dump = join(dir, "events.jsonl");
    const run = spawnSync(binary, ["--gtest_filter=ChaosLogTest.*:ChaosEngineTest.*"], {
      env: { ...process.env, CORVANITE_MOCK_EVENT_DUMP: dump },
      encoding: "utf8",
      timeout: 300_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const events = readFileSync(dump, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    const types = new Set(events.map((e) => e.type));
    assert.deepEqual([...types].sort(), ["cleared", "log", "policy", "state"]);
    for (const value of events) {
      const shown = JSON.stringify(value).slice(0, 300);
      assert.ok(event(value), `${shown}: ${JSON.stringify(event.errors)}`);
    }
    // The tag decides the shape; every key of a row is present, null included.
    const log = events.find((e) => e.type === "log" && e.entries.some((row) => row.chaos.length > 0));
    assert.ok(log);
    assert.equal(event({ ...log, type: "state" }), false);
    const { note, ...withoutNote } = log.entries[0];
    assert.equal(event({ ...log, entries: [withoutNote] }), false);
    const row = log.entries.find((r) => r.chaos.length > 0);
    assert.equal(event({ ...log, entries: [{ ...row, chaos: [{ kind: "latency" }] }] }), false);
    assert.equal(event({ ...log, entries: [{ ...row, chaos: [{ kind: "reset" }] }] }), true);
    assert.equal(event({ type: "cleared", entries: [] }), false);
    // A policy's statuses are status codes, its probabilities 8-bit.
    const set = events.find((e) => e.type === "policy");
    assert.ok(policy(set.policy), JSON.stringify(policy.errors));
    assert.equal(policy({ ...set.policy, latency: { ...set.policy.latency, probability: 256 } }), false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
