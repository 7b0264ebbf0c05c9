// The byte-exact live-session fixtures (tests/fixtures/live, which the engine's own tests
// compare with its writers) against the JSON schema that the bindings generator writes
// for the live records. The schema comes from the engine's test binary, generated for a
// command with the shape of the live connects. Run: node --test tests/schema/ (after the build).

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
const binary = process.env.CORVANITE_COMMANDS_TEST ?? join(root, "build/default/test_desktop_commands");
const fixture = (name) => readFileSync(join(root, "tests/fixtures/live", name), "utf8");

function liveSchema() {
  const dir = mkdtempSync(join(tmpdir(), "corvanite-live-schema-"));
  try {
    const dump = join(dir, "schema.json");
    const run = spawnSync(binary, ["--gtest_filter=LiveRecordsSchemaTest.*"], {
      env: { ...process.env, CORVANITE_LIVE_SCHEMA_DUMP: dump },
      encoding: "utf8",
      timeout: 60_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    return JSON.parse(readFileSync(dump, "utf8"));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test("live event and connect fixtures match the generated schema", { skip: !existsSync(binary) && `${binary} not built` }, () => {
  const schema = liveSchema();
  const ajv = new Ajv({ strict: true, allErrors: true });
  ajv.addSchema(schema);
  const event = ajv.getSchema(`${schema.$id}#/definitions/LiveEvent`);
  const connect = ajv.getSchema(`${schema.$id}#/definitions/LiveConnectInfo`);
  assert.ok(event && connect);
  for (const name of ["entries_event.json", "subscriptions_event.json", "closed_event.json"]) {
    const value = JSON.parse(fixture(name));
    assert.ok(event(value), `${name}: ${JSON.stringify(event.errors)}`);
  }
  const info = JSON.parse(fixture("connect_info.json"));
  assert.ok(connect(info), JSON.stringify(connect.errors));

  // The tag decides the shape, and every key is present.
  const closed = JSON.parse(fixture("closed_event.json"));
  assert.equal(event({ ...closed, type: "entries" }), false);
  const { stats, ...withoutStats } = closed;
  assert.equal(event(withoutStats), false);
  assert.equal(event({ ...closed, kind: "closed_by_client" }), false);
  assert.equal(connect({ ...info, tls: undefined }), false);
});
