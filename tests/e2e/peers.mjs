// Loopback peers shared by the browser checks.

import { spawn } from "node:child_process";
import http from "node:http";
import net from "node:net";
import { fileURLToPath } from "node:url";

const BODY_ECHO = `
import http.server, json
received = []
class Echo(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0)).decode("utf-8", "replace")
        received.append(body)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(json.dumps({"echo": body}).encode())
    def do_GET(self):
        data = json.dumps(received).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Echo)
print(server.server_address[1], flush=True)
server.serve_forever()
`;

/** A python3 peer on a free port: records every POST body and echoes it back; GET
 *  answers the list of bodies received so far. Resolves to { port, stop() }. */
export function startBodyEchoPeer() {
  const child = spawn("python3", ["-c", BODY_ECHO], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.stdout.once("data", (chunk) => resolve({ port: Number(String(chunk).trim()), stop: () => child.kill() }));
    child.once("exit", (code) => reject(new Error(`echo peer exited with ${code}`)));
  });
}

/** Answers every request with 200 and each received header again as `x-echo-<name>`. */
export function startEchoPeer() {
  const server = http.createServer((req, res) => {
    for (const [name, value] of Object.entries(req.headers)) res.setHeader(`x-echo-${name}`, value);
    res.setHeader("Content-Type", "application/json");
    res.end(JSON.stringify({ headers: req.headers }));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

/** One of the two response diff peers (tests/e2e/diff_peer.py), named "alpha" or "beta":
 *  their JSON differs in a timestamp, a trace header and "name". Resolves to { port, stop() }. */
export function startDiffPeer(name) {
  const script = fileURLToPath(new URL("./diff_peer.py", import.meta.url));
  const child = spawn("python3", [script, name], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.stdout.once("data", (chunk) => resolve({ port: Number(String(chunk).trim()), stop: () => child.kill() }));
    child.once("exit", (code) => reject(new Error(`diff peer ${name} exited with ${code}`)));
  });
}

/** The WebSocket peer (tests/e2e/ws_peer.py, Debian's python3-websockets): picks "mqtt",
 *  echoes, "!bye" closes 1001 "bye", "!drop" drops the socket; GET /__state tells what it
 *  saw. Resolves to { port, state(), stop() }. */
export function startWsPeer() {
  const script = fileURLToPath(new URL("./ws_peer.py", import.meta.url));
  const child = spawn("/usr/bin/python3", [script], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.stdout.once("data", (chunk) => {
      const port = Number(String(chunk).trim());
      resolve({ port, state: async () => (await fetch(`http://127.0.0.1:${port}/__state`)).json(), stop: () => child.kill() });
    });
    child.once("exit", (code) => reject(new Error(`WebSocket peer exited with ${code}`)));
  });
}

/** A TCP relay to 127.0.0.1:`targetPort` for one HTTP/1.1 request per connection: it
 *  passes the request at once, addressed to the target (its Host header rewritten), and
 *  holds the answer for `holdMs` after its first bytes (the response head), so that a
 *  download through it lasts at least that long however fast the engine reads. Resolves
 *  to { port, stop() }. */
export function startHoldingRelay(targetPort, holdMs) {
  const sockets = new Set();
  const server = net.createServer((client) => {
    const upstream = net.connect(targetPort, "127.0.0.1");
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on("close", () => sockets.delete(s));
      s.on("error", () => {
        client.destroy();
        upstream.destroy();
      });
    }
    client.once("data", (head) => {
      const text = head.toString("latin1").replace(/^host:[^\r\n]*/im, `host: 127.0.0.1:${targetPort}`);
      upstream.write(Buffer.from(text, "latin1"));
      client.pipe(upstream);
    });
    upstream.once("data", (head) => {
      client.write(head);
      upstream.pause();
      setTimeout(() => upstream.pipe(client), holdMs);
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        port: server.address().port,
        stop() {
          for (const s of sockets) s.destroy();
          server.close();
        },
      }),
    ),
  );
}

/** Records every request's method, path as sent and body, and answers 200 with a small
 *  JSON document; a path under /hold/ gets no answer until the peer stops. Resolves to
 *  { port, received: [{ method, path, body }], stop() }. */
export function startRecordingPeer() {
  const received = [];
  const held = new Set();
  const server = http.createServer((req, res) => {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      received.push({ method: req.method, path: req.url, body, headers: req.headers });
      if (req.url.startsWith("/hold/")) {
        held.add(res);
        return;
      }
      res.setHeader("Content-Type", "application/json");
      res.end(JSON.stringify({ data: { recorded: received.length } }));
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        port: server.address().port,
        received,
        stop() {
          for (const res of held) res.destroy();
          server.closeAllConnections();
          server.close();
        },
      }),
    ),
  );
}
