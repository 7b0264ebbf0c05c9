"""WebSocket checks against the test server's echo and ticker endpoints, and the frame
limit of every WebSocket endpoint.

Run by the GoogleTest suite with the server's port; prints one line per check
("ok <name>" or "FAIL <name>: <detail>") and exits 1 when any check failed.
Every wait is bounded by a timeout.
"""
import asyncio
import base64
import hashlib
import json
import socket
import sys
import time

import websockets

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
from check_report import exit_with_status, report  # noqa: E402

PORT = int(sys.argv[1])
BASE = f"ws://127.0.0.1:{PORT}"
TIMEOUT = 20


def raw_handshake(path, key_line):
    """Sends a hand-written handshake and returns the answer's head."""
    with socket.create_connection(("127.0.0.1", PORT), timeout=TIMEOUT) as s:
        s.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\n{key_line}Sec-WebSocket-Version: 13\r\n\r\n").encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        return data.decode(errors="replace")


async def closed_with(ws):
    await asyncio.wait_for(ws.wait_closed(), TIMEOUT)
    return ws.close_code, ws.close_reason


async def check_empty_key():
    head = raw_handshake("/__debug/ws-echo", "Sec-WebSocket-Key: \r\n")
    expected = base64.b64encode(hashlib.sha1(b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest()).decode()
    report("empty key accepted", head.startswith("HTTP/1.1 101") and f"\r\nSec-WebSocket-Accept: {expected}\r\n" in head,
           head)


async def check_ping_payload():
    """"!ping" sends a ping frame whose payload is "corvanite" (read off the wire)."""
    with socket.create_connection(("127.0.0.1", PORT), timeout=TIMEOUT) as s:
        s.sendall((f"GET /__debug/ws-echo HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        data = b""
        while b"\r\n\r\n" not in data:
            data += s.recv(4096)
        frame = data.split(b"\r\n\r\n", 1)[1]
        payload = b"!ping"
        mask = b"\x01\x02\x03\x04"
        s.sendall(bytes([0x81, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
        while len(frame) < 11:
            frame += s.recv(4096)
        report("ping frame carries corvanite", frame[:11] == b"\x89\x09corvanite", repr(frame[:11]))


async def check_subprotocol():
    async with websockets.connect(f"{BASE}/__debug/ws-echo", subprotocols=["chat", "superchat"]) as ws:
        report("first offered sub-protocol chosen", ws.subprotocol == "chat", str(ws.subprotocol))
    async with websockets.connect(f"{BASE}/__debug/ws-echo") as ws:
        report("no offer, no sub-protocol", ws.subprotocol is None, str(ws.subprotocol))


async def check_close_codes():
    cases = [
        ("!close", 1000, "Closed by the echo server"),
        ("!close 4000", 4000, "Closed by the echo server"),
        ("!close 4001 going away now", 4001, "going away now"),
        ("!close bye", 1000, "Closed by the echo server"),
        ("!close 70000", 1000, "Closed by the echo server"),
        ("!close +4002 x", 4002, "x"),
        ("!close 4003  two", 4003, " two"),
        ("  !close 4004 trimmed  ", 4004, "trimmed"),
        ("!closed", 1000, "Closed by the echo server"),
        ("!close 4005 " + "é" * 100, 4005, "é" * 61),  # cut to 123 bytes at a character boundary
    ]
    for command, code, reason in cases:
        async with websockets.connect(f"{BASE}/__debug/ws-echo") as ws:
            await ws.send(command)
            got = await closed_with(ws)
            report(f"close {command!r}", got == (code, reason), str(got))


async def check_bursts():
    cases = [("!burst 3", 3), ("!burst", 1000), ("!burst word", 1000), ("!burst 0", 0), ("!burst 250000", 100000)]
    for command, n in cases:
        async with websockets.connect(f"{BASE}/__debug/ws-echo", max_queue=None) as ws:
            await ws.send(command)
            await ws.send("after")
            seen = []
            while True:
                message = await asyncio.wait_for(ws.recv(), TIMEOUT)
                if message == "after":
                    break
                seen.append(json.loads(message))
            ok = len(seen) == n and all(m["burst"] == i + 1 and m["of"] == n and m["ts"].endswith("+00:00")
                                        for i, m in enumerate(seen))
            report(f"burst {command!r}", ok, f"{len(seen)} messages")


async def check_echo():
    async with websockets.connect(f"{BASE}/__debug/ws-echo") as ws:
        await ws.send("  spaced text  ")
        report("text echoed untrimmed", await asyncio.wait_for(ws.recv(), TIMEOUT) == "  spaced text  ")
        await ws.send(b"\x00\x01\xff")
        report("binary echoed", await asyncio.wait_for(ws.recv(), TIMEOUT) == b"\x00\x01\xff")
        await ws.send("  !ping  ")
        await ws.send("!PING")
        report("ping command not echoed, capitals echoed", await asyncio.wait_for(ws.recv(), TIMEOUT) == "!PING")


async def check_drop():
    async with websockets.connect(f"{BASE}/__debug/ws-echo") as ws:
        await ws.send("!drop")
        code, _ = await closed_with(ws)
        report("drop sends no close frame", code == 1006, str(code))


async def check_ticker():
    async with websockets.connect(f"{BASE}/__debug/ws-ticker?count=3&interval_ms=50") as ws:
        await ws.send("ignored by the ticker")
        ticks = []
        try:
            while True:
                ticks.append(json.loads(await asyncio.wait_for(ws.recv(), TIMEOUT)))
        except websockets.ConnectionClosedOK:
            pass
        got = [(t["type"], t["seq"], t["symbol"], t["price"]) for t in ticks]
        want = [("ticker", 1, "RST", 137.13), ("ticker", 2, "SLD", 124.26),
                ("ticker", 3, "QRX", 111.39)]
        report("ticker count=3", got == want, str(got))
        report("ticker ts form", all(t["ts"].endswith("Z") and len(t["ts"]) == 24 for t in ticks), str(ticks))
        report("ticker closes 1000", (ws.close_code, ws.close_reason) == (1000, "Ticker finished"),
               f"{ws.close_code} {ws.close_reason}")


async def check_frame_limit():
    """A frame of exactly 16 MiB is read; one of 17 MiB ends the session as soon as its
    header arrives, on every endpoint. The echo and Socket.IO sessions drop the connection
    without a close frame; the GraphQL session, not yet initialised, ends as it does on any
    failed read, with 4408, long before its 10 s wait for "connection_init" is over."""
    limit = 16 << 20
    async with websockets.connect(f"{BASE}/__debug/ws-echo", max_size=None, ping_interval=None) as ws:
        payload = b"x" * limit
        await ws.send(payload)
        echoed = await asyncio.wait_for(ws.recv(), TIMEOUT)
        report("16 MiB frame echoed", echoed == payload, f"{len(echoed)} bytes")
    endpoints = [
        ("echo", "/__debug/ws-echo", None, 1006),
        ("graphql", "/__debug/graphql", ["graphql-transport-ws"], 4408),
        ("socket.io", "/socket.io/?EIO=4&transport=websocket", None, 1006),
    ]
    for name, path, subprotocols, code in endpoints:
        async with websockets.connect(BASE + path, subprotocols=subprotocols, max_size=None,
                                      ping_interval=None) as ws:
            started = time.monotonic()
            try:
                await ws.send(b"x" * (17 << 20))  # one binary frame
            except websockets.ConnectionClosed:
                pass  # the server may end the connection while the frame is still being written
            got, _ = await closed_with(ws)
            elapsed = time.monotonic() - started
            report(f"17 MiB frame ends the {name} session", got == code and elapsed < 5, f"{got} after {elapsed:.1f} s")


async def main():
    for check in (check_empty_key, check_ping_payload, check_subprotocol, check_close_codes, check_bursts, check_echo, check_drop,
                  check_ticker, check_frame_limit):
        try:
            await asyncio.wait_for(check(), 120)
        except Exception as e:  # a check that breaks is a failure, the others still run
            report(check.__name__, False, repr(e))
    exit_with_status()


asyncio.run(main())
