// A Socket.IO 4.8 server (the npm socket.io of tests/oracles) for the Socket.IO tab's
// browser tests: node socketio_peer.mjs prints its port, then serves namespace "/":
// "chat" is acknowledged with "ok"; "echo" is sent back with its arguments; "burst" answers with the events "news", "news" and
// "alert"; "big" answers with the event "big" whose data is {"id":12345678901234567890}
// written as is (a number no double holds); "kickme" disconnects the client.
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const oracles = join(dirname(fileURLToPath(import.meta.url)), "../oracles/package.json");
const { Server } = createRequire(oracles)("socket.io");

const http = createServer();
const io = new Server(http, { transports: ["websocket"] });
io.on("connection", (socket) => {
  socket.on("chat", (...args) => {
    const ack = args.at(-1);
    if (typeof ack === "function") ack("ok");
  });
  socket.on("echo", (...args) => {
    const ack = typeof args.at(-1) === "function" ? args.pop() : null;
    socket.emit("echo", ...args);
    ack?.("echoed");
  });
  socket.on("burst", () => {
    socket.emit("news", { n: 1 });
    socket.emit("news", { n: 2 });
    socket.emit("alert", "fire");
  });
  // Socket.IO event packet 2 in namespace "/", sent as raw Engine.IO message text.
  socket.on("big", () => socket.conn.write('2["big",{"id":12345678901234567890}]'));
  socket.on("kickme", () => socket.disconnect());
});
http.listen(0, "127.0.0.1", () => console.log(String(http.address().port)));
