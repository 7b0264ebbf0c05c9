// The events of real gRPC calls (the demo server, the gRPC++ and python3-grpcio peers:
// unary and streaming calls, failures, deadlines, cancels) against the JSON schema that the
// bindings generator writes. The engine's test binary runs the calls and writes every
// event it sent. Run: node --test tests/schema/ (after the build).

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
const binary = process.env.CORVANITE_GRPC_TEST ?? join(root, "build/default/test_core_protocols");

test("the events of real gRPC calls match the generated schema", { skip: !existsSync(binary) && `${binary} not built` }, () => {
  const ajv = new Ajv({ strict: true, allErrors: true });
  ajv.addSchema(schema);
  const event = ajv.getSchema(`${schema.$id}#/definitions/GrpcEvent`);
  assert.ok(event);
  const dir = mkdtempSync(join(tmpdir(), "corvanite-grpc-events-"));
  try {
    const dump = join(dir, "events.jsonl");
    const run = spawnSync(binary, ["--gtest_filter=GrpcCallTest.*"], {
      env: { ...process.env, CORVANITE_GRPC_EVENT_DUMP: dump },
      encoding: "utf8",
      timeout: 300_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const events = readFileSync(dump, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    const types = new Set(events.map((e) => e.type));
    assert.deepEqual([...types].sort(), ["closed", "headers", "messages"]);
    for (const value of events) {
      const shown = JSON.stringify(value).slice(0, 300);
      assert.ok(event(value), `${shown}: ${JSON.stringify(event.errors)}`);
    }
    // The tag decides the shape, and every key is present.
    const closed = events.find((e) => e.type === "closed");
    assert.equal(event({ ...closed, type: "headers" }), false);
    const { stats, ...withoutStats } = closed;
    assert.equal(event(withoutStats), false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
