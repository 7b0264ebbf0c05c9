// The events of a load test started through the dispatcher (started, ticks, finished),
// as the page receives them, against the generated schema.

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

test("a load test's channel events match the generated schema", { skip: !existsSync(binary) && `${binary} not built` }, () => {
  const ajv = new Ajv({ strict: true, allErrors: true });
  ajv.addSchema(schema);
  const event = ajv.getSchema(`${schema.$id}#/definitions/LoadTestEvent`);
  assert.ok(event);
  const dir = mkdtempSync(join(tmpdir(), "corvanite-loadtest-events-"));
  try {
    const dump = join(dir, "events.jsonl");
    const run = spawnSync(binary, ["--gtest_filter=LoadTestEventCommandsTest.*"], {
      env: { ...process.env, CORVANITE_LOADTEST_EVENT_DUMP: dump },
      encoding: "utf8",
      timeout: 120_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const events = readFileSync(dump, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    assert.deepEqual([...new Set(events.map((e) => e.type))], ["started", "tick", "finished"]);
    for (const value of events) assert.ok(event(value), `${JSON.stringify(value).slice(0, 200)}: ${JSON.stringify(event.errors)}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
