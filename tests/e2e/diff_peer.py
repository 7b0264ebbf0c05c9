# A loopback peer for the response diff checks. Two of them run side by side, named by
# their first argument: their JSON differs in a timestamp, a trace header and "name".
import datetime, http.server, json, os, select, socket, sys, threading, time

NAME = sys.argv[1]
lock = threading.Lock()
state = {"hits": [], "holding": 0, "closed": 0}

class Peer(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, body, content_type):
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("X-Trace-Id", os.urandom(8).hex())
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/__state":
            with lock:
                return self.answer(json.dumps(state), "application/json")
        with lock:
            state["hits"].append(path)
        if path == "/data":
            stamp = datetime.datetime.now(datetime.timezone.utc).isoformat()
            body = {"id": 7, "name": NAME, "timestamp": stamp, "region": "eu", "items": [1, 2, 3]}
            return self.answer(json.dumps(body, indent=2), "application/json")
        if path == "/xml":
            return self.answer(f"<order><id>7</id><name>{NAME}</name></order>", "application/xml")
        if path == "/crlf":
            return self.answer(f"line one\r\nthe {NAME} line\r\nline three\r\n", "text/plain")
        if path == "/hold":
            # Answers nothing until the client goes away (at most 30 s).
            with lock:
                state["holding"] += 1
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                ready, _, _ = select.select([self.connection], [], [], 0.1)
                try:
                    gone = ready and self.connection.recv(1, socket.MSG_PEEK) == b""
                except OSError:
                    gone = True
                if gone:
                    with lock:
                        state["closed"] += 1
                    self.close_connection = True
                    return
            return self.answer("{}", "application/json")
        self.send_error(404)

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Peer)
print(server.server_address[1], flush=True)
server.serve_forever()
