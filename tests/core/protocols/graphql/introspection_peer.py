#!/usr/bin/env python3
"""A GraphQL endpoint stand-in that answers from files: `introspection_peer.py PORT_FILE DIR`.
A POST to /NAME answers with the status line in DIR/NAME.status (e.g. "400 Bad Request"),
the content type in DIR/NAME.type and the bytes of DIR/NAME.body. It binds a free loopback
port and writes it to PORT_FILE once it listens."""
import http.server
import pathlib
import sys

port_file, folder = sys.argv[1], pathlib.Path(sys.argv[2])


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        name = self.path.strip("/")
        try:
            status = (folder / (name + ".status")).read_text().strip()
            content_type = (folder / (name + ".type")).read_text().strip()
            body = (folder / (name + ".body")).read_bytes()
        except OSError:
            status, content_type, body = "404 Not Found", "text/plain", b"no such fixture"
        code, _, reason = status.partition(" ")
        self.send_response(int(code), reason)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
pathlib.Path(port_file + ".tmp").write_text(str(server.server_address[1]))
pathlib.Path(port_file + ".tmp").rename(port_file)
server.serve_forever()
