// A real Socket.IO 4.8 server (serving v2 clients too, allowEIO3) for the Socket.IO client
// tests: node socketio_server_peer.mjs <port> <record file> [pingInterval pingTimeout].
//
// Namespace "/" acknowledges "chat" with "ok", never acknowledges "silent", answers
// "sendfile" with the event "file" carrying the bytes 01 02 03, and disconnects the client
// on "kickme". Namespace "/chat" refuses a client whose auth has no token "ok" with
// "Not authorized" and data {code: 7}. Every Engine.IO packet the server receives, each
// handshake auth and each disconnect reason is appended to the record file, one line each.
import { appendFileSync } from "node:fs";
import { Server } from "socket.io";

const [port, recordFile, pingInterval = "25000", pingTimeout = "20000"] = process.argv.slice(2);
const record = (line) => appendFileSync(recordFile, line + "\n");

const io = new Server(Number(port), {
  allowEIO3: true,
  transports: ["websocket"],
  pingInterval: Number(pingInterval),
  pingTimeout: Number(pingTimeout),
});

io.engine.on("connection", (raw) => {
  raw.on("packet", (packet) => {
    if (packet.type === "message" && typeof packet.data === "string") record(`packet ${packet.data}`);
    if (packet.type === "ping" || packet.type === "pong") record(`engine ${packet.type}`);
  });
});

const serve = (socket) => {
  record(`auth ${socket.nsp.name} ${JSON.stringify(socket.handshake.auth)}`);
  socket.on("chat", (...args) => {
    const ack = args.at(-1);
    if (typeof ack === "function") ack("ok");
  });
  socket.on("silent", () => {});
  socket.on("sendfile", () => socket.emit("file", Buffer.from([1, 2, 3])));
  socket.on("kickme", () => socket.disconnect());
  socket.on("disconnect", (reason) => record(`disconnect ${socket.nsp.name} ${reason}`));
};

io.on("connection", serve);
const chat = io.of("/chat");
chat.use((socket, next) => {
  if (socket.handshake.auth && socket.handshake.auth.token === "ok") return next();
  const err = new Error("Not authorized");
  err.data = { code: 7 };
  next(err);
});
chat.on("connection", serve);
