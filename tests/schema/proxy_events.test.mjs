// The events of the capture proxy's subscriptions (exchanges recorded into its log, a
// status change, a clear), as the real channels carried them, against the JSON schema that
// the bindings generator writes. The engine's command test binary subscribes through the
// dispatcher and writes every event message it received. Run: node --test tests/schema/
// (after the build).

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

test("the capture proxy's events match the generated schema", { skip: !existsSync(binary) && `${binary} not built` }, () => {
  const ajv = new Ajv({ strict: true, allErrors: true });
  ajv.addSchema(schema);
  const event = ajv.getSchema(`${schema.$id}#/definitions/ProxyEvent`);
  assert.ok(event);
  const dir = mkdtempSync(join(tmpdir(), "corvanite-proxy-events-"));
  try {
    const dump = join(dir, "events.jsonl");
    const run = spawnSync(binary, ["--gtest_filter=ProxyEventCommandsTest.*"], {
      env: { ...process.env, CORVANITE_PROXY_EVENT_DUMP: dump },
      encoding: "utf8",
      timeout: 120_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const events = readFileSync(dump, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    const types = new Set(events.map((e) => e.type));
    assert.deepEqual([...types].sort(), ["cleared", "exchanges", "status"]);
    for (const value of events) assert.ok(event(value), `${JSON.stringify(value)}: ${JSON.stringify(event.errors)}`);

    // The tag decides the shape; every summary key is present, `chaos` may be left out.
    const changed = events.find((e) => e.type === "exchanges");
    assert.equal(event({ ...changed, type: "cleared" }), false);
    const { status, ...withoutStatus } = changed.exchanges[0];
    assert.equal(event({ ...changed, exchanges: [withoutStatus] }), false);
    const { chaos, ...withoutChaos } = changed.exchanges[0];
    assert.equal(event({ ...changed, exchanges: [withoutChaos] }), true);
    assert.equal(event({ type: "cleared" }), true);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
