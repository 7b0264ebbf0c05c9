#!/usr/bin/env python3
"""A scripted MQTT 3.1.1 peer for the client's tests: one connection at a time, CONNACK
to every CONNECT, then by --mode:
  silent      never answers anything (not even CONNACK)
  no-pingresp answers nothing after CONNACK
  no-puback   never acknowledges a publish until a QoS 0 PUBLISH on "release" arrives,
              then sends PUBACK for packet id 1 (and nothing else)
  not-connack answers CONNECT with a PINGRESP
  login:U:P   accepts only the login user U (may be empty) with password P, else CONNACK 4
  burst:N     right after CONNACK, in one write: N QoS 1 PUBLISHes on "in/burst" (payloads
              and packet ids 1 to N), then a packet of the reserved type 0
Stops after --lifetime seconds."""
import argparse
import socket
import threading
import time


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_packet(conn):
    head = read_exact(conn, 1)
    if head is None:
        return None
    length, shift = 0, 0
    for _ in range(4):
        b = read_exact(conn, 1)
        if b is None:
            return None
        length |= (b[0] & 0x7F) << shift
        shift += 7
        if not b[0] & 0x80:
            break
    body = read_exact(conn, length) if length else b""
    if body is None:
        return None
    return head[0], body


def login_of(body):
    """The (user, password) of a CONNECT body; None for an absent field."""
    flags = body[7]
    at = 10

    def field():
        nonlocal at
        n = int.from_bytes(body[at:at + 2], "big")
        value = body[at + 2:at + 2 + n]
        at += 2 + n
        return value.decode()

    field()  # client id
    if flags & 0x04:
        field()  # will topic
        field()  # will message
    user = field() if flags & 0x80 else None
    password = field() if flags & 0x40 else None
    return user, password


def burst(count):
    """QoS 1 PUBLISHes 1..count on in/burst, then a packet of the reserved type 0."""
    out = b""
    topic = b"in/burst"
    for i in range(1, count + 1):
        payload = str(i).encode()
        body = len(topic).to_bytes(2, "big") + topic + i.to_bytes(2, "big") + payload
        out += bytes([0x32, len(body)]) + body
    return out + bytes([0x00, 0x00])


def serve(conn, mode):
    with conn:
        while True:
            packet = read_packet(conn)
            if packet is None:
                return
            kind, body = packet[0] >> 4, packet[1]
            if kind == 1:
                if mode == "not-connack":
                    conn.sendall(bytes([0xD0, 0]))
                elif mode.startswith("login:"):
                    _, user, password = mode.split(":", 2)
                    accepted = login_of(body) == (user, password)
                    conn.sendall(bytes([0x20, 2, 0, 0 if accepted else 4]))
                elif mode.startswith("burst:"):
                    conn.sendall(bytes([0x20, 2, 0, 0]) + burst(int(mode.split(":")[1])))
                else:
                    conn.sendall(bytes([0x20, 2, 0, 0]))
            elif kind == 3 and mode == "no-puback":
                qos = (packet[0] >> 1) & 3
                topic_len = int.from_bytes(body[0:2], "big")
                topic = body[2:2 + topic_len]
                if qos == 0 and topic == b"release":
                    conn.sendall(bytes([0x40, 2, 0, 1]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--mode", required=True)
    parser.add_argument("--lifetime", type=float, default=60)
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(8)
    listener.settimeout(0.5)
    deadline = time.time() + args.lifetime
    while time.time() < deadline:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        if args.mode == "silent":
            threading.Thread(target=lambda c=conn: (time.sleep(args.lifetime), c.close()), daemon=True).start()
            continue
        threading.Thread(target=serve, args=(conn, args.mode), daemon=True).start()


if __name__ == "__main__":
    main()
