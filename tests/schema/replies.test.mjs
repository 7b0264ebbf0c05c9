// The engine's real replies against the JSON schema generated from its type tables. The
// commands run through the dispatcher in the engine's own test binary (a real engine on a
// temporary folder), which writes every reply to a file; each reply is validated here by
// ajv, an independent validator. Run: node --test tests/schema/ (after the build).

import { spawn, spawnSync } from "node:child_process";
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

// One ajv holds the schema, and each pointer's validator is compiled once: compiling the
// whole schema anew for every reply made this file take minutes.
const sharedAjv = new Ajv({ strict: true, allErrors: true });
sharedAjv.addSchema(schema);
const validatorsByPointer = new Map();

function validator(pointer) {
  let validate = validatorsByPointer.get(pointer);
  if (!validate) {
    validate = sharedAjv.getSchema(`${schema.$id}${pointer}`);
    assert.ok(validate, `no schema at ${pointer}`);
    validatorsByPointer.set(pointer, validate);
  }
  return validate;
}

test("the generated schema compiles in strict mode", () => {
  const ajv = new Ajv({ strict: true });
  ajv.compile(schema);
  assert.ok(Object.keys(schema.properties).includes("get_engine_health"));
});

test("a reply that breaks a record's shape is refused", () => {
  const validate = validator("#/properties/get_engine_health/properties/result");
  assert.equal(validate({ status: "Healthy" }), false);
  const error = validator("#/properties/get_engine_health/properties/error");
  assert.equal(error({ kind: "TlsError", message: "" }), true);
  assert.equal(error({ kind: "Tls", message: "" }), false);
});

/** Runs the binary's `filter` split over `shards` processes at once (gtest's own sharding:
 *  each case runs in exactly one), each writing its replies to a file of its own; resolves
 *  to every shard's replies together. Much of a case is spent waiting on its peers. */
async function repliesOfShards(dir, filter, shards) {
  const runs = Array.from({ length: shards }, (_, index) => {
    const dump = join(dir, `replies-${index}.json`);
    const env = { ...process.env, CORVANITE_REPLY_DUMP: dump, GTEST_TOTAL_SHARDS: String(shards), GTEST_SHARD_INDEX: String(index) };
    return new Promise((resolve) => {
      const child = spawn(binary, [`--gtest_filter=${filter}`], { env, timeout: 120_000 });
      let output = "";
      child.stdout.on("data", (chunk) => (output += chunk));
      child.stderr.on("data", (chunk) => (output += chunk));
      child.on("error", (error) => resolve({ status: null, output: output + error.message, dump }));
      child.on("close", (status) => resolve({ status, output, dump }));
    });
  });
  let calls = [];
  for (const run of await Promise.all(runs)) {
    assert.equal(run.status, 0, run.output);
    calls = calls.concat(JSON.parse(readFileSync(run.dump, "utf8")));
  }
  return calls;
}

test("every reply of the real commands matches the schema", { skip: !existsSync(binary) && `${binary} not built` }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "corvanite-replies-"));
  try {
    const calls = await repliesOfShards(dir, "CommandRepliesTest.*:MockStateRepliesTest.*:MockServerRepliesTest.*", 2);
    const answered = new Set();
    for (const call of calls) {
      const ok = "ok" in call.reply;
      const validate = validator(`#/properties/${call.command}/properties/${ok ? "result" : "error"}`);
      const value = ok ? call.reply.ok : (call.reply.error ?? call.reply.refused);
      assert.ok(validate(value), `${call.command}: ${JSON.stringify(validate.errors)}`);
      if (ok) answered.add(call.command);
    }
    // Every command succeeded at least once.
    const missed = Object.keys(schema.properties).filter((name) => !answered.has(name));
    assert.deepEqual(missed, []);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("live stream messages match the channel's described type", () => {
  const validate = validator("#/definitions/StreamMessage");
  const progress = {
    bytes_received: 42, wire_bytes: 30, total_bytes: 100, percent: 30, speed_bps: 1.5, avg_bps: 375,
    elapsed_ms: 80, events: 3, chunks: 2, events_dropped: 0,
  };
  const messages = [
    {
      type: "opened", mode: "sse", status_code: 200, content_type: "text/event-stream", content_length: null,
      content_encoding: "gzip", http_version: "HTTP/1.1", at_ms: 1700000000123.456, note: null,
    },
    {
      type: "batch",
      events: [{
        seq: 3, kind: "sse", at_ms: 1700000000200.5, elapsed_ms: 76.25, delta_ms: 0.5, bytes: 42, event: "price",
        id: "7", retry_ms: 3000, data: "{\"p\":1}", data_truncated: false, hex: "", is_binary: false, is_json: true,
      }],
      progress,
    },
    { type: "closed", reason: "timed_out", message: "Request timeout", progress },
  ];
  for (const message of messages) assert.ok(validate(message), `${message.type}: ${JSON.stringify(validate.errors)}`);
  // The tag decides the shape: a batch's fields under another tag are refused.
  assert.equal(validate({ ...messages[1], type: "closed" }), false);
  assert.equal(validate({ ...messages[2], reason: "finished" }), false);
});

test("WebSocket session messages match the channel's described type", () => {
  const validate = validator("#/definitions/WsMessage");
  const stats = { sent_frames: 1, received_frames: 1, sent_bytes: 5, received_bytes: 3, connected_ms: 12.5 };
  const frame = {
    seq: 1, direction: "sent", kind: "text", at_ms: 1700000000123.456, elapsed_ms: 3.25, delta_ms: 0, size: 5,
    data: "hello", data_truncated: false, is_json: false, hex: "", hex_truncated: false, close_code: null,
    note: null, rtt_us: null,
  };
  const pong = { ...frame, seq: 2, direction: "received", kind: "pong", data: "", hex: "70 69 6e 67", rtt_us: 812 };
  const close = { ...frame, seq: 3, direction: "received", kind: "close", data: "bye", close_code: 4001,
    note: "Close frame answered automatically" };
  const messages = [
    { type: "frames", frames: [frame, pong, close], stats },
    // As the engine's writer puts a reset (its test checks this text).
    JSON.parse('{"type":"closed","kind":"reset","code":null,"reason":"","message":"","stats":{"sent_frames":0,"received_frames":0,"sent_bytes":0,"received_bytes":0,"connected_ms":0.0}}'),
    { type: "closed", kind: "client_closed", code: 1000, reason: "bye",
      message: "Disconnected by you (1000 Normal Closure: bye)", stats },
  ];
  for (const message of messages) assert.ok(validate(message), `${message.type}: ${JSON.stringify(validate.errors)}`);
  assert.equal(validate({ ...messages[0], type: "closed" }), false);
  assert.equal(validate({ ...messages[2], kind: "closed_by_peer" }), false);
});

test("a send's result may carry no script report, null, or a report", { skip: !existsSync(binary) && `${binary} not built` }, () => {
  const dir = mkdtempSync(join(tmpdir(), "corvanite-scripts-"));
  try {
    const dump = join(dir, "replies.json");
    const run = spawnSync(binary, ["--gtest_filter=CommandRepliesTest.HttpFamily"], {
      env: { ...process.env, CORVANITE_REPLY_DUMP: dump },
      encoding: "utf8",
      timeout: 120_000,
    });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    const sent = JSON.parse(readFileSync(dump, "utf8")).find((c) => c.command === "execute_http_request" && "ok" in c.reply);
    assert.ok(sent, "no successful send among the replies");
    const validate = validator("#/properties/execute_http_request/properties/result");
    const { scripts: _, ...withoutScripts } = sent.reply.ok;
    const report = {
      phases: [{ phase: "pre_request", duration_ms: 4, error: "Script timed out", error_line: null, timed_out: true }],
      console: [{ phase: "test", level: "log", message: "hi" }],
      tests: [{ name: "t", status: "passed", error: null }],
      variable_changes: [{ phase: "pre_request", scope: "environment", key: "k", change: "set", value_preview: "v" }],
      environment_changed: true,
    };
    const accepted = [
      withoutScripts,
      { ...withoutScripts, scripts: null },
      { ...withoutScripts, scripts: report },
      { ...withoutScripts, scripts: { ...report, next_request: { target: null } } },
      { ...withoutScripts, scripts: { ...report, next_request: { target: "Login" } } },
      { ...withoutScripts, scripts: { ...report, next_request: null } },
    ];
    for (const result of accepted) assert.ok(validate(result), JSON.stringify(validate.errors));
    // Only `next_request` may be missing; `error_line` and `target` are present, possibly null.
    const refused = [
      { ...withoutScripts, scripts: { ...report, phases: [{ ...report.phases[0], error_line: undefined }] } },
      { ...withoutScripts, scripts: { ...report, next_request: {} } },
      { ...withoutScripts, scripts: { ...report, console: [{ phase: "later", level: "log", message: "" }] } },
    ];
    for (const result of refused) assert.equal(validate(JSON.parse(JSON.stringify(result))), false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("a request tab whose protocol sections leave out their empty disabled-path lists is valid", () => {
  const validate = validator("#/definitions/RequestTabState");
  const tab = JSON.parse(
    '{"id":"t1","name":"New","method":"GET","url":"","params":[],"headers":[],"body":"","body_mode":"none",' +
      '"raw_language":"json","form_data":[],"url_encoded":[],"network":{"resolve_overrides":[],' +
      '"dns_servers":[],"allow_insecure_tls":false,"ca_bundle_path":"","client_cert_path":"",' +
      '"client_key_path":"","client_cert_passphrase":"","http_version":"auto","proxy_mode":"none",' +
      '"proxy_url":"","timeout_ms":30000,"follow_redirects":true,"max_redirects":10,"decompress":true,' +
      '"use_cookie_jar":true},"network_inherit":false,"disabled_json_paths":[],"graphql_variables":"",' +
      '"disabled_variable_paths":[],"auth":{"type":"inherit"},"pre_request_script":"","test_script":"",' +
      '"protocol":"http","websocket":{"subprotocols":[],"templates":[],"draft":"","draft_format":"text",' +
      '"auto_ping_secs":0,"reconnect":"off","max_message_mb":0,"hide_control_frames":false},' +
      '"grpc":{"source":"reflection","proto_files":[],"import_paths":[],"service":"","method":"",' +
      '"message":"","deadline_ms":0},"graphql":{"operation_name":"","subscription_url":"",' +
      '"connection_params":"","schema_source":"introspection","schema_file":""},"mqtt":{"client_id":"",' +
      '"keep_alive_secs":60,"clean_session":true,"username":"","will_topic":"","will_payload":"",' +
      '"will_qos":0,"will_retain":false,"subscriptions":[],"publish_topic":"","publish_payload":"",' +
      '"publish_format":"text","publish_qos":0,"publish_retain":false},"socketio":{"path":"",' +
      '"namespace":"","version":"v4","auth_payload":"","listeners":[],"event_name":"","payload":"",' +
      '"payload_format":"json","spread_args":false,"request_ack":false,"ack_timeout_ms":10000},' +
      '"dirty":false,"collection_id":null}',
  );
  assert.ok(validate(tab), JSON.stringify(validate.errors));
  tab.websocket.disabled_draft_paths = ["/a"];
  tab.socketio.disabled_auth_paths = ["/b"];
  assert.ok(validate(tab), JSON.stringify(validate.errors));
  tab.socketio.disabled_auth_paths = "/b";
  assert.equal(validate(tab), false);
});
