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
const protocolsBinary = process.env.CORVANITE_PROTOCOLS_TEST ?? join(root, "build/default/test_core_protocols");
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

// The events of a real Socket.IO session (the npm socket.io server: handshake, emits with
// acknowledgements, a timed-out acknowledgement, a binary event, the server's disconnect).
test("a Socket.IO session's real events match the generated schema",
     { skip: !(existsSync(binary) && existsSync(protocolsBinary)) && "test binaries not built" }, () => {
  const schema = liveSchema();
  const ajv = new Ajv({ strict: true, allErrors: true });
  ajv.addSchema(schema);
  const event = ajv.getSchema(`${schema.$id}#/definitions/LiveEvent`);
  const dir = mkdtempSync(join(tmpdir(), "corvanite-socketio-events-"));
  try {
    const dump = join(dir, "events.jsonl");
    const run = spawnSync(protocolsBinary, ["--gtest_filter=SocketIoSessionTest.VersionFourWithAuthEmitsAndAcknowledgements"], {
      env: { ...process.env, CORVANITE_SOCKETIO_EVENT_DUMP: dump },
      encoding: "utf8",
      timeout: 120_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const events = readFileSync(dump, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    assert.ok(events.length >= 2);
    assert.equal(events.at(-1).type, "closed");
    for (const value of events) assert.ok(event(value), `${JSON.stringify(value)}: ${JSON.stringify(event.errors)}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
