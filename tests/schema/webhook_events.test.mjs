// The events of the webhook receiver's subscriptions (a status change, a batch of stored
// hits), as the real channel carried them, against the JSON schema that the bindings
// generator writes. The engine's command test binary subscribes through the dispatcher and
// writes every event message it received. Run: node --test tests/schema/ (after the build).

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

test("the webhook receiver's events match the generated schema", { skip: !existsSync(binary) && `${binary} not built` }, () => {
  const ajv = new Ajv({ strict: true, allErrors: true });
  ajv.addSchema(schema);
  const event = ajv.getSchema(`${schema.$id}#/definitions/WebhookEvent`);
  assert.ok(event);
  const dir = mkdtempSync(join(tmpdir(), "corvanite-webhook-events-"));
  try {
    const dump = join(dir, "events.jsonl");
    const run = spawnSync(binary, ["--gtest_filter=WebhookEventCommandsTest.*"], {
      env: { ...process.env, CORVANITE_WEBHOOK_EVENT_DUMP: dump },
      encoding: "utf8",
      timeout: 120_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const events = readFileSync(dump, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    assert.deepEqual(events.map((e) => e.type), ["status", "hits"]);
    for (const value of events) assert.ok(event(value), `${JSON.stringify(value)}: ${JSON.stringify(event.errors)}`);

    // The tag decides the shape; a summary needs its fields.
    const [status, hits] = events;
    assert.equal(event({ ...status, type: "hits" }), false);
    const { method, ...withoutMethod } = hits.hits[0];
    assert.equal(event({ ...hits, hits: [withoutMethod] }), false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
