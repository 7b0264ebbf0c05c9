// The demo GraphQL API of the test server against real peers: graphql-js (introspection
// round trip), the graphql-ws 6 client ("graphql-transport-ws"), the
// subscriptions-transport-ws 0.11 client ("graphql-ws") and raw frames through ws 8.
// Usage: node graphql_ws_checks.mjs <port> <mode> [sdl file], mode one of introspection,
// clients, raw, bound, or deadlines <init wait ms> <keep-alive period ms> (a server that
// runs with those). Prints one line per check ("ok <name>" or "FAIL <name>: <detail>")
// and exits 1 when any failed. Every wait is bounded.
import { readFileSync } from "node:fs";
import { buildClientSchema, buildSchema, getIntrospectionQuery, printType } from "graphql";
import { createClient } from "graphql-ws";
import stws from "subscriptions-transport-ws";
import WebSocket from "ws";

const { SubscriptionClient } = stws;
const PORT = process.argv[2];
const MODE = process.argv[3];
const HTTP_URL = `http://127.0.0.1:${PORT}/__debug/graphql`;
const WS_URL = `ws://127.0.0.1:${PORT}/__debug/graphql`;
const TIMEOUT_MS = 30000;
let failures = 0;

function report(name, ok, detail = "") {
  if (ok) {
    console.log(`ok ${name}`);
  } else {
    failures += 1;
    console.log(`FAIL ${name}: ${detail}`);
  }
}

function within(promise, what, limit = TIMEOUT_MS) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), limit);
  });
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

async function check(name, body) {
  try {
    await body();
  } catch (error) {
    report(name, false, error.stack || String(error));
  }
}

// ---- introspection ----

async function checkIntrospection(sdlPath) {
  const answer = await fetch(HTTP_URL, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ query: getIntrospectionQuery() }),
  });
  const document = await answer.json();
  // Our type list puts the roots first and the rest by name, where the SDL keeps its own
  // order: every type must print the same, whatever the order of the list.
  const ours = buildClientSchema(document.data);
  const expected = buildSchema(readFileSync(sdlPath, "utf8"));
  const names = (schema) => Object.keys(schema.getTypeMap()).sort();
  report("introspection has the SDL's types", same(names(ours), names(expected)), JSON.stringify(names(ours)));
  const differing = names(expected).filter((name) => printType(ours.getType(name)) !== printType(expected.getType(name)));
  report("every type prints as in the SDL", differing.length === 0, differing.map((name) =>
    `\n${printType(ours.getType(name))}\n---\n${printType(expected.getType(name))}`).join("\n"));
  const roots = (schema) => [schema.getQueryType(), schema.getMutationType(), schema.getSubscriptionType()].map((t) => t?.name);
  report("root types as in the SDL", same(roots(ours), roots(expected)), JSON.stringify(roots(ours)));
}

// ---- graphql-ws client ----

function transportClient() {
  return createClient({ url: WS_URL, webSocketImpl: WebSocket, retryAttempts: 0, lazy: true });
}

//! Every event of one operation, with the time since the start, until complete or error.
function collect(client, payload) {
  const events = [];
  const start = Date.now();
  const done = new Promise((resolve, reject) => {
    client.subscribe(payload, {
      next: (value) => events.push({ at: Date.now() - start, value }),
      error: (error) => reject(error),
      complete: () => resolve(events),
    });
  });
  return within(done, JSON.stringify(payload));
}

async function checkTransportClient() {
  const client = transportClient();
  await check("graphql-ws countdown", async () => {
    const events = await collect(client, { query: "subscription { c: countdown(from: 2, intervalMs: 0) }" });
    const values = events.map((e) => e.value);
    // intervalMs 0 is raised to the server's minimum (a table test checks the clamp);
    // arrival gaps are not checked here, since a loaded machine delivers ticks in bursts.
    report("graphql-ws countdown", same(values, [{ data: { c: 2 } }, { data: { c: 1 } }, { data: { c: 0 } }]),
      JSON.stringify(events));
  });
  await check("graphql-ws ticker", async () => {
    const events = [];
    const start = Date.now();
    await within(new Promise((resolve, reject) => {
      const stop = client.subscribe({ query: "subscription { ticker { seq price } }" }, {
        next: (value) => {
          events.push({ at: Date.now() - start, value });
          if (events.length === 2) {
            stop();
            resolve();
          }
        },
        error: reject,
        complete: () => reject(new Error("the ticker completed")),
      });
    }), "two ticks");
    const values = events.map((e) => e.value);
    // The second tick leaves the server a second after the first: measured from before the
    // subscription, that is a lower bound a busy machine cannot shorten.
    report("graphql-ws ticker", same(values, [{ data: { ticker: { seq: 1, price: 103.7 } } },
      { data: { ticker: { seq: 2, price: 107.4 } } }]) && events[1].at >= 950, JSON.stringify(events));
  });
  await check("graphql-ws query", async () => {
    const events = await collect(client, { query: "{ hello }" });
    report("graphql-ws query", same(events.map((e) => e.value), [{ data: { hello: "Hello, World!" } }]),
      JSON.stringify(events));
  });
  await check("graphql-ws error payload", async () => {
    let error = null;
    try {
      await collect(client, { query: "" });
    } catch (e) {
      error = e;
    }
    report("graphql-ws error payload", same(error, [{ message: "Must provide a query string." }]), JSON.stringify(error));
  });
  await check("two sessions add distinct to-dos", async () => {
    const other = transportClient();
    const add = (c, i) => collect(c, { query: `mutation { addTodo(input: { text: "parallel ${i}" }) { id } }` });
    const runs = [];
    for (let i = 0; i < 20; i += 1) runs.push(add(i % 2 ? client : other, i));
    const ids = (await Promise.all(runs)).map((events) => events[0].value.data.addTodo.id);
    report("two sessions add distinct to-dos", new Set(ids).size === ids.length, JSON.stringify(ids));
    await other.dispose();
  });
  await client.dispose();
}

// ---- subscriptions-transport-ws client ----

async function checkLegacyClient() {
  const client = new SubscriptionClient(WS_URL, { reconnect: false }, WebSocket);
  await check("subscriptions-transport-ws countdown", async () => {
    const values = [];
    await within(new Promise((resolve, reject) => {
      client.request({ query: "subscription { countdown(from: 1, intervalMs: 10) }" }).subscribe({
        next: (value) => values.push(value),
        error: reject,
        complete: resolve,
      });
    }), "countdown");
    report("subscriptions-transport-ws countdown", same(values, [{ data: { countdown: 1 } }, { data: { countdown: 0 } }]),
      JSON.stringify(values));
  });
  await check("subscriptions-transport-ws error", async () => {
    const error = await within(new Promise((resolve) => {
      client.request({ query: "{ nope }" }).subscribe({ next: () => resolve(null), error: resolve, complete: () => resolve(null) });
    }), "error");
    // The client hands the single error object of the "graphql-ws" protocol on as it came.
    report("subscriptions-transport-ws error", error?.message === 'Cannot query field "nope" on type "Query".' &&
      same(error.locations, [{ line: 1, column: 3 }]), JSON.stringify(error));
  });
  client.close();
}

// ---- raw frames ----

//! A raw connection that records every message and how it ended.
function rawConnection(protocols) {
  const ws = new WebSocket(WS_URL, protocols);
  const state = { ws, messages: [], closed: null, waiters: [], opened: Date.now() };
  const settle = () => {
    for (const waiter of state.waiters.splice(0)) waiter();
  };
  ws.on("message", (data, binary) => {
    state.messages.push(binary ? data : data.toString());
    settle();
  });
  ws.on("close", (code, reason) => {
    state.closed = { code, reason: reason.toString(), at: Date.now() - state.opened };
    settle();
  });
  ws.on("error", () => {});
  state.open = within(new Promise((resolve, reject) => {
    ws.once("open", resolve);
    ws.once("error", reject);
  }), "open");
  state.until = (test, what, limit = TIMEOUT_MS) => within(new Promise((resolve) => {
    const look = () => (test() ? resolve() : state.waiters.push(look));
    look();
  }), what, limit);
  state.send = (value) => ws.send(typeof value === "string" ? value : JSON.stringify(value));
  return state;
}

async function acknowledged(protocols) {
  const conn = rawConnection(protocols);
  await conn.open;
  conn.send({ type: "connection_init" });
  await conn.until(() => conn.messages.length >= 1, "ack");
  return conn;
}

//! The server's two deadlines: no "connection_init" within `initMs` closes with 4408
//! (what comes before it, even an init in a binary frame, does not count), and graphql-ws
//! sessions get "ka" every `keepAliveMs`.
async function checkDeadlines(initMs, keepAliveMs) {
  const checks = [];
  checks.push(check("silence gives 4408 at the init wait", async () => {
    const conn = rawConnection("graphql-transport-ws");
    await conn.open;
    conn.send("not json");
    conn.send({ type: "subscribe", id: "1", payload: { query: "{ hello }" } });
    conn.ws.send(JSON.stringify({ type: "connection_init" }), { binary: true });
    await conn.until(() => conn.closed, "close", initMs + 10000);
    report("silence gives 4408 at the init wait", conn.closed.code === 4408 &&
      conn.closed.reason === "Connection initialisation timeout" && conn.closed.at >= initMs * 0.95 &&
      conn.messages.length === 0, JSON.stringify([conn.closed, conn.messages]));
  }));
  checks.push(check("graphql-ws keep-alive", async () => {
    const conn = await acknowledged("graphql-ws");
    const acked = Date.now();
    await conn.until(() => conn.messages.length >= 2, "ka", keepAliveMs + 10000);
    const after = Date.now() - acked;
    report("graphql-ws keep-alive", same(conn.messages, ['{"type":"connection_ack"}', '{"type":"ka"}']) &&
      after >= keepAliveMs * 0.93, `${after} ms ${JSON.stringify(conn.messages)}`);
    conn.ws.close();
  }));
  await Promise.all(checks);
}

async function checkRaw() {
  const checks = [];
  checks.push(check("refused token and others", async () => {
    for (const [payload, refused] of [[{ token: "denied" }, true], [{ token: "other" }, false], [{ token: 7 }, false],
      ["denied", false], [undefined, false]]) {
      const conn = rawConnection("graphql-transport-ws");
      await conn.open;
      conn.send(payload === undefined ? { type: "connection_init" } : { type: "connection_init", payload });
      await conn.until(() => conn.closed || conn.messages.length > 0, "answer");
      const ok = refused ? conn.closed?.code === 4403 && conn.closed.reason === "Forbidden" && conn.messages.length === 0
        : same(conn.messages, ['{"type":"connection_ack"}']);
      report(`init payload ${JSON.stringify(payload)}`, ok, JSON.stringify([conn.closed, conn.messages]));
      conn.ws.close();
    }
  }));
  checks.push(check("protocol choice", async () => {
    for (const [offer, chosen, type] of [[["graphql-ws", "graphql-transport-ws"], "graphql-transport-ws", "next"],
      [["graphql-ws"], "graphql-ws", "data"], [[], "", "next"]]) {
      const conn = await acknowledged(offer);
      conn.send({ id: "q", type: "start", payload: { query: "{ hello }" } });
      await conn.until(() => conn.messages.length >= 3, "result");
      report(`offer ${offer.join(",") || "nothing"} speaks ${chosen || "graphql-transport-ws"}`, conn.ws.protocol === chosen && same(conn.messages.slice(1), [
        `{"id":"q","type":"${type}","payload":{"data":{"hello":"Hello, World!"}}}`, '{"id":"q","type":"complete"}']),
      JSON.stringify([conn.ws.protocol, conn.messages]));
      conn.ws.close();
    }
  }));
  checks.push(check("ping, errors and ids", async () => {
    const conn = await acknowledged("graphql-ws");
    conn.send({ type: "ping", payload: { x: 1 } });
    conn.send({ type: "connection_init" });
    conn.send({ type: "subscribe", id: "e", payload: {} });
    conn.send({ type: "subscribe", id: 5, payload: { query: "{ a: hello }" } });
    conn.send({ type: "complete", id: "nothing" });
    await conn.until(() => conn.messages.length >= 5, "answers");
    await pause(100);
    report("ping, errors and ids", same(conn.messages.slice(1), ['{"type":"pong"}',
      '{"id":"e","type":"error","payload":{"message":"Must provide a query string."}}',
      '{"id":"","type":"data","payload":{"data":{"a":"Hello, World!"}}}', '{"id":"","type":"complete"}']),
    JSON.stringify(conn.messages));
    conn.ws.close();
  }));
  checks.push(check("a reused id keeps the newer operation", async () => {
    const conn = await acknowledged("graphql-transport-ws");
    conn.send({ type: "subscribe", id: "t", payload: { query: "subscription { ticker(symbol: \"OLD\", intervalMs: 50) { symbol } }" } });
    await conn.until(() => conn.messages.length >= 2, "first tick");
    conn.send({ type: "subscribe", id: "t", payload: { query: "subscription { countdown(from: 3, intervalMs: 50) }" } });
    await conn.until(() => conn.messages.some((m) => m.includes("complete")), "countdown");
    await pause(300);
    const after = conn.messages.slice(conn.messages.findIndex((m) => m.includes("countdown")));
    const oldAfter = after.filter((m) => m.includes("OLD"));
    report("a reused id keeps the newer operation", oldAfter.length <= 1 && after.filter((m) => m.includes("countdown")).length === 4 &&
      after[after.length - 1] === '{"id":"t","type":"complete"}', JSON.stringify(conn.messages));
    conn.ws.close();
  }));
  checks.push(check("complete stops a ticker", async () => {
    const conn = await acknowledged("graphql-transport-ws");
    conn.send({ type: "subscribe", id: "t", payload: { query: "subscription { ticker(intervalMs: 20) { seq } }" } });
    await conn.until(() => conn.messages.length >= 3, "ticks");
    conn.send({ type: "complete", id: "t" });
    await pause(200);
    const count = conn.messages.length;
    await pause(300);
    report("complete stops a ticker", conn.messages.length === count && !conn.messages.some((m) => m.includes("complete")),
      JSON.stringify(conn.messages.slice(-3)));
    conn.ws.close();
  }));
  checks.push(check("connection_terminate drops without a close frame", async () => {
    const conn = await acknowledged("graphql-ws");
    conn.send({ type: "start", id: "t", payload: { query: "subscription { ticker(intervalMs: 10) { seq } }" } });
    conn.send({ type: "connection_terminate" });
    await conn.until(() => conn.closed, "drop");
    report("connection_terminate drops without a close frame", conn.closed.code === 1006, JSON.stringify(conn.closed));
  }));
  checks.push(check("nothing follows complete", async () => {
    const conn = await acknowledged("graphql-transport-ws");
    conn.send({ type: "subscribe", id: "c", payload: { query: "subscription { countdown(from: 1, intervalMs: 10) }" } });
    await conn.until(() => conn.messages.length >= 4, "countdown");
    await pause(300);
    report("nothing follows complete", conn.messages.length === 4 && conn.messages[3] === '{"id":"c","type":"complete"}',
      JSON.stringify(conn.messages));
    conn.ws.close();
  }));
  await Promise.all(checks);
}

// ---- the bound of a client that never reads ----

async function checkBound() {
  const conn = await acknowledged("graphql-transport-ws");
  // A thousand fast tickers with a large symbol, none of them read.
  const symbol = "X".repeat(2000);
  for (let i = 0; i < 1000; i += 1) {
    conn.send({ type: "subscribe", id: `t${i}`, payload: { query: `subscription { ticker(symbol: "${symbol}", intervalMs: 10) { symbol seq } }` } });
  }
  conn.ws._socket.pause();
  await pause(8000);
  conn.ws._socket.resume();
  await check("a client that never reads meets the bound", async () => {
    await conn.until(() => conn.closed, "the end of the session", 30000);
    report("a client that never reads meets the bound", conn.closed.code === 1006, JSON.stringify(conn.closed));
  });
  await check("one operation too many ends the session", async () => {
    const many = await acknowledged("graphql-transport-ws");
    for (let i = 0; i <= 1000; i += 1) {
      many.send({ type: "subscribe", id: `t${i}`, payload: { query: "subscription { ticker(intervalMs: 60000) { seq } }" } });
    }
    await many.until(() => many.closed, "the end of the session");
    report("one operation too many ends the session", many.closed.code === 1006,
      `${many.messages.length} ${JSON.stringify(many.closed)}`);
  });
}

const modes = { introspection: () => checkIntrospection(process.argv[4]), clients: async () => {
  await checkTransportClient();
  await checkLegacyClient();
}, raw: checkRaw, bound: checkBound,
deadlines: () => checkDeadlines(Number(process.argv[4]), Number(process.argv[5])) };
try {
  await modes[MODE]();
} catch (error) {
  report(MODE, false, error.stack || String(error));
}
process.exit(failures === 0 ? 0 : 1);
