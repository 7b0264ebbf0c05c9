#!/usr/bin/env python3
"""A loopback HTTP/1.1 peer that records each request's bytes as received.

Usage: http_recorder.py PORT LOG_PATH

Every request is appended to LOG_PATH as one line of hex (the request line, the head and
the body exactly as they arrived) before the answer goes out, so that a client holding
the answer can read the record. Answers, one per connection:
  /body?bytes=N  200, text/plain; charset=utf-8, N bytes of "€" (three bytes each) and
                 "a" for the rest
  anything else  200, text/plain, "recorded"
"""
import socket
import socketserver
import sys
import threading
import urllib.parse

LOG_LOCK = threading.Lock()


def read_request(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk
        if len(data) > 1 << 20:
            return data
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest


def answer_body(target):
    parsed = urllib.parse.urlsplit(target)
    if parsed.path == "/body":
        size = int(urllib.parse.parse_qs(parsed.query).get("bytes", ["0"])[0])
        return ("\u20ac" * (size // 3) + "a" * (size % 3)).encode("utf-8"), "text/plain; charset=utf-8"
    return b"recorded", "text/plain"


class Recorder(socketserver.BaseRequestHandler):
    def handle(self):
        raw = read_request(self.request)
        if not raw:
            return
        with LOG_LOCK:
            with open(sys.argv[2], "a", encoding="ascii") as log:
                log.write(raw.hex() + "\n")
        request_line = raw.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
        target = request_line[1] if len(request_line) > 1 else "/"
        body, content_type = answer_body(target)
        head = (
            "HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n".format(
                content_type, len(body)
            )
        ).encode("ascii")
        self.request.sendall(head + body)
        try:
            self.request.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


if __name__ == "__main__":
    with Server(("127.0.0.1", int(sys.argv[1])), Recorder) as server:
        server.serve_forever()
