# A plain HTTP server for sends under outbound chaos: it writes its port to argv[1] once
# it listens and appends the path of every request it receives to argv[2], one per line.
#   /empty  200 with an empty body
#   /one    200 with the one-byte body "x"
#   /json   200 with a small JSON document
#   other   200 "ok"
import http.server
import os
import socketserver
import sys

port_file, request_log = sys.argv[1], sys.argv[2]
JSON = b'{"items":[1,2,3],"name":"corvanite","nested":{"ok":true}}'


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(request_log, "a") as log:
            log.write(self.path + "\n")
        if self.path == "/empty":
            body, kind = b"", "text/plain"
        elif self.path == "/one":
            body, kind = b"x", "text/plain"
        elif self.path.startswith("/json"):
            body, kind = JSON, "application/json"
        else:
            body, kind = b"ok", "text/plain"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
