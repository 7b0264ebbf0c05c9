// The demo Socket.IO server of the test server against the real clients: socket.io-client
// 4.8 (Engine.IO 4) and socket.io-client 2.5 (Engine.IO 3, installed as
// socket.io-client-v2). Usage: node socketio_client_checks.mjs <port>. Prints one line
// per check ("ok <name>" or "FAIL <name>: <detail>") and exits 1 when any failed. Every
// wait is bounded.
import { createRequire } from "node:module";
import { io as ioV4 } from "socket.io-client";

const require = createRequire(import.meta.url);
const ioV2 = require("socket.io-client-v2");

const BASE = `http://127.0.0.1:${process.argv[2]}`;
const TIMEOUT_MS = 20000;
let failures = 0;

function report(name, ok, detail = "") {
  if (ok) {
    console.log(`ok ${name}`);
  } else {
    failures += 1;
    console.log(`FAIL ${name}: ${detail}`);
  }
}

const CLIENTS = {
  v4: (nsp, options = {}) =>
    ioV4(BASE + nsp, { transports: ["websocket"], forceNew: true, reconnection: false, ...options }),
  v2: (nsp, options = {}) =>
    ioV2(BASE + nsp, { transports: ["websocket"], forceNew: true, reconnection: false, ...options }),
};

function within(promise, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), TIMEOUT_MS);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

const once = (socket, event) => within(new Promise((resolve) => socket.once(event, (...args) => resolve(args))), event);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
// Engine.IO 3 connects "/" at once and sends no welcome there; every other connect gets one.
const connected = (socket, version, nsp) => once(socket, version === "v2" && nsp === "/" ? "connect" : "welcome");
const bytesText = (data) => Buffer.from(data instanceof ArrayBuffer ? new Uint8Array(data) : data).toString("latin1");

async function checkWelcome(version) {
  const auth = { token: "abc" };
  const cases = version === "v4" ? [["/", { auth }, auth], ["/chat", { auth }, auth], ["/chat", {}, null]]
    : [["/chat", {}, null], ["/admin", {}, null]];
  for (const [nsp, options, expected] of cases) {
    const socket = CLIENTS[version](nsp, options);
    const [welcome] = await once(socket, "welcome");
    const want = { message: "Welcome to the Corvanite demo Socket.IO server", namespace: nsp, auth: expected };
    report(`${version} welcome on ${nsp} auth ${JSON.stringify(expected)}`, same(welcome, want), JSON.stringify(welcome));
    socket.close();
  }
}

async function checkForbidden(version) {
  const socket = CLIENTS[version]("/forbidden");
  if (version === "v4") {
    const [err] = await once(socket, "connect_error");
    report("v4 /forbidden refused", err.message === "Not authorized" &&
           same(err.data, { reason: "This namespace is closed in the demo" }), `${err.message} ${JSON.stringify(err.data)}`);
  } else {
    const [err] = await once(socket, "error");
    report("v2 /forbidden refused", err === "Not authorized", JSON.stringify(err));
  }
  socket.close();
}

async function checkEchoAndAck(version) {
  const socket = CLIENTS[version]("/");
  await connected(socket, version, "/");
  const order = [];
  const echoed = once(socket, "echo").then((args) => order.push(["echo", args]));
  const acked = within(new Promise((resolve) => socket.emit("echo", 1, 2, (...args) => resolve(args))), "ack")
    .then((args) => order.push(["ack", args]));
  await Promise.all([echoed, acked]);
  const want = [["echo", [1, 2]], ["ack", [{ ok: true, event: "echo", received: [1, 2] }]]];
  report(`${version} echo then ack`, same(order, want), JSON.stringify(order));
  socket.close();
}

async function checkBinary(version) {
  const socket = CLIENTS[version]("/");
  await connected(socket, version, "/");
  socket.emit("binary");
  const [file] = await once(socket, "binary");
  report(`${version} binary attachment`, file.name === "hello.bin" && bytesText(file.data) === "hello from Corvanite",
         `${file.name} ${bytesText(file.data)}`);
  socket.close();
}

async function checkTicks(version) {
  const socket = CLIENTS[version]("/");
  await connected(socket, version, "/");
  const ticks = [];
  let waiting = null;
  socket.on("tick", (tick) => {
    ticks.push(tick);
    if (waiting && ticks.length >= waiting.count) waiting.resolve();
  });
  const ticksReached = (count) =>
    within(new Promise((resolve) => { waiting = ticks.length >= count ? null : { count, resolve }; if (!waiting) resolve(); }),
           `${count} ticks`);
  const ack = (...args) => within(new Promise((resolve) => socket.emit(...args, resolve)), `ack of ${args[0]}`);

  socket.emit("subscribe", { intervalMs: 20 });
  await ticksReached(3);
  const first = ticks.slice(0, 3).map((t) => [t.seq, t.price]);
  report(`${version} ticks 1 2 3`, same(first, [[1, 103.7], [2, 107.4], [3, 111.1]]), JSON.stringify(first));
  report(`${version} tick time`, ticks.every((t) => /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(t.ts)),
         JSON.stringify(ticks[0]));

  await ack("unsubscribe");
  // A tick that was being queued when the feed stopped may still come; nothing after it.
  await pause(50);
  const settled = ticks.length;
  await pause(300);
  report(`${version} unsubscribe stops ticks`, ticks.length === settled, `${ticks.length - settled} more`);

  ticks.length = 0;
  socket.emit("subscribe", { intervalMs: 20 });
  await ticksReached(1);
  report(`${version} resubscribe starts at 1`, ticks[0].seq === 1, JSON.stringify(ticks[0]));
  socket.close();
}

async function checkDisconnectMe(version) {
  const socket = CLIENTS[version]("/");
  await connected(socket, version, "/");
  socket.emit("disconnect-me");
  const [reason] = await once(socket, "disconnect");
  report(`${version} disconnect-me`, reason === "io server disconnect", reason);
  socket.close();
}

async function checkHeartbeat() {
  const socket = CLIENTS.v4("/", { query: { pingInterval: 200 } });
  await once(socket, "welcome");
  let pings = 0;
  socket.io.on("ping", () => { pings += 1; });
  let disconnected = false;
  socket.on("disconnect", () => { disconnected = true; });
  await within(new Promise((resolve) => {
    const poll = setInterval(() => { if (pings >= 4 || disconnected) { clearInterval(poll); resolve(); } }, 20);
  }), "four pings");
  const acked = await within(new Promise((resolve) => socket.emit("ping-check", resolve)), "ack after pings");
  report("v4 stays connected over heartbeats", !disconnected && pings >= 4 && acked.event === "ping-check",
         `${pings} pings, disconnected ${disconnected}`);
  socket.close();
}

const checks = [];
for (const version of ["v4", "v2"]) {
  checks.push(["welcome", () => checkWelcome(version)], ["forbidden", () => checkForbidden(version)],
              ["echo", () => checkEchoAndAck(version)], ["binary", () => checkBinary(version)],
              ["ticks", () => checkTicks(version)], ["disconnect-me", () => checkDisconnectMe(version)]);
}
checks.push(["heartbeat", checkHeartbeat]);

for (const [name, check] of checks) {
  try {
    await check();
  } catch (e) {
    report(name, false, String(e && e.message));
  }
}
process.exit(failures ? 1 : 0);
