// The load-test records' real texts (a filled report of each target kind, a summary and the
// three events, as the engine writes them) against the JSON schema that the bindings
// generator emits from their descriptions. Run: node --test tests/schema/ (after the build).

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
const binary = process.env.CORVANITE_DESKTOP_COMMANDS_TEST ?? join(root, "build/default/test_desktop_commands");

test("load-test reports, summaries and events match their schema", { skip: !existsSync(binary) && `${binary} not built` }, () => {
  const dir = mkdtempSync(join(tmpdir(), "corvanite-loadtest-schema-"));
  try {
    const run = spawnSync(binary, ["--gtest_filter=LoadTestTypes.SchemaAndTextsForTheValidator"], {
      env: { ...process.env, CORVANITE_LOADTEST_SCHEMA_DUMP: dir },
      encoding: "utf8",
      timeout: 120_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const schema = JSON.parse(readFileSync(join(dir, "schema.json"), "utf8"));
    const ajv = new Ajv({ strict: true, allErrors: true });
    ajv.addSchema(schema);
    const check = (name) => {
      const validate = ajv.getSchema(`${schema.$id}#/definitions/${name}`);
      assert.ok(validate, name);
      return validate;
    };
    const texts = readFileSync(join(dir, "texts.jsonl"), "utf8").trim().split("\n").map((line) => {
      const tab = line.indexOf("\t");
      return { name: line.slice(0, tab), value: JSON.parse(line.slice(tab + 1)) };
    });
    assert.deepEqual([...new Set(texts.filter((t) => t.name === "LoadTestEvent").map((t) => t.value.type))], ["started", "tick", "finished"]);
    for (const { name, value } of texts) {
      const validate = check(name);
      assert.ok(validate(value), `${name} ${JSON.stringify(value).slice(0, 200)}: ${JSON.stringify(validate.errors)}`);
    }
    // Every field is present: leaving one out, or a null where none is allowed, is refused.
    const report = texts.find((t) => t.name === "LoadTestReport").value;
    const reportSchema = check("LoadTestReport");
    const { finished_at, ...withoutFinish } = report;
    assert.equal(reportSchema(withoutFinish), false);
    assert.equal(reportSchema({ ...report, finished_at: null }), false);
    assert.equal(reportSchema({ ...report, status: "Cancelled" }), false);
    const { error, ...sampleWithoutError } = report.samples[1];
    assert.equal(reportSchema({ ...report, samples: [sampleWithoutError] }), false);
    assert.equal(reportSchema({ ...report, totals: { ...report.totals, rps: null } }), false);
    // The configuration may leave out what has a default, but `thresholds` is never null.
    const { environment_id, timeout_ms, thresholds, name, ...lean } = report.config;
    assert.equal(reportSchema({ ...report, config: lean }), true);
    assert.equal(reportSchema({ ...report, config: { ...report.config, thresholds: null } }), false);
    assert.equal(reportSchema({ ...report, config: { ...report.config, profile: { kind: "ramp" } } }), true);
    const event = check("LoadTestEvent");
    const tick = texts.find((t) => t.value.type === "tick").value;
    assert.equal(event({ ...tick, type: "finished" }), false);
    const { max_ms, ...pointWithoutMax } = tick.point;
    assert.equal(event({ ...tick, point: pointWithoutMax }), false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
