"""Raw-frame checks of the test server's demo Socket.IO server.

Usage: socketio_checks.py <port> frames|bound|heartbeat <ping timeout ms> (heartbeat: a
server that runs with that ping timeout). Prints one line per check ("ok <name>" or
"FAIL <name>: <detail>") and exits 1 when any check failed. Every wait is bounded.
"""
import asyncio
import json
import socket
import sys
import time

import websockets

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
from check_report import exit_with_status, report  # noqa: E402

PORT = int(sys.argv[1])
MODE = sys.argv[2]
TIMEOUT = 20

WELCOME_ROOT = ('42["welcome",{"message":"Welcome to the Corvanite demo Socket.IO server","namespace":"/",'
                '"auth":null}]')
REFUSAL_V4 = '44/forbidden,{"message":"Not authorized","data":{"reason":"This namespace is closed in the demo"}}'
BINARY = '451-["binary",{"name":"hello.bin","data":{"_placeholder":true,"num":0}}]'


def url(eio, extra=""):
    return f"ws://127.0.0.1:{PORT}/socket.io/?EIO={eio}&transport=websocket{extra}"


async def recv(ws):
    return await asyncio.wait_for(ws.recv(), TIMEOUT)


async def recv_packet(ws):
    """The next frame that is not an Engine.IO ping."""
    while True:
        frame = await recv(ws)
        if frame != "2":
            return frame


async def expect(ws, name, wanted):
    got = await recv_packet(ws)
    report(name, got == wanted, repr(got))
    return got


async def check_open_packet():
    async with websockets.connect(url(4), ping_interval=None) as ws:
        frame = await recv(ws)
        report("open packet type", frame.startswith("0"), frame)
        body = json.loads(frame[1:])
        sid = body.get("sid", "")
        report("open packet members in order", list(body) == ["sid", "upgrades", "pingInterval", "pingTimeout",
                                                               "maxPayload"], frame)
        report("session id", len(sid) == 20 and sid[12] == "4" and all(c in "0123456789abcdef" for c in sid), sid)
        report("open packet values", body["upgrades"] == [] and body["pingInterval"] == 25000 and
               body["pingTimeout"] == 20000 and body["maxPayload"] == 1000000, frame)
        report("open packet compact", frame == "0" + json.dumps(body, separators=(",", ":")), frame)


async def check_frames_v4():
    async with websockets.connect(url(4), ping_interval=None) as ws:
        sid = json.loads((await recv(ws))[1:])["sid"]
        await ws.send('42["echo","before connect"]')  # "/" is not connected yet: ignored
        await ws.send("40")
        await expect(ws, "v4 connect answer", '40{"sid":"%s-"}' % sid)
        await expect(ws, "v4 welcome frame", WELCOME_ROOT)
        await ws.send("40/forbidden,")
        await expect(ws, "v4 refusal frame", REFUSAL_V4)
        await ws.send('42/forbidden,["echo",1]')  # refused namespace: ignored
        await ws.send('42["binary"]')
        await expect(ws, "binary event frame", BINARY)
        attachment = await recv_packet(ws)
        report("binary attachment frame", attachment == b"hello from Corvanite", repr(attachment))
        await ws.send('421["echo",1,2]')
        await expect(ws, "echo frame", '42["echo",1,2]')
        await expect(ws, "ack frame", '431[{"ok":true,"event":"echo","received":[1,2]}]')
        for ignored in ("4x", "4", "", "9", '425["no-ack",1]', '41/none,'):
            await ws.send(ignored)
        await ws.send('42["chat message","hi"]')
        await expect(ws, "ignored frames, then chat message", '42["chat message",{"from":"demo-bot","text":"You said: hi"}]')
        await ws.send('427{"a":1}')
        await expect(ws, "ack of a nameless event", '437[{"ok":true,"event":"","received":[]}]')
        await ws.send('428[5,"x"]')
        await expect(ws, "ack of an event named by a number", '438[{"ok":true,"event":"","received":["x"]}]')
        await ws.send('40/chat,{"token":"t"}')
        await expect(ws, "connect of /chat", '40/chat,{"sid":"%s-chat"}' % sid)
        await expect(ws, "welcome echoes auth",
                     '42/chat,["welcome",{"message":"Welcome to the Corvanite demo Socket.IO server",'
                     '"namespace":"/chat","auth":{"token":"t"}}]')
        await ws.send('42/chat,["chat message",{"a":1}]')
        await expect(ws, "chat message of an object", '42/chat,["chat message",{"from":"demo-bot","text":"You said: {\\"a\\":1}"}]')
        await ws.send('42/chat,["chat message"]')
        await expect(ws, "chat message without argument", '42/chat,["chat message",{"from":"demo-bot","text":"You said: "}]')
        await ws.send('429["disconnect-me"]')
        await expect(ws, "disconnect-me frame", "41")
        await expect(ws, "ack after disconnect", '439[{"ok":true,"event":"disconnect-me","received":[]}]')
        await ws.send('42["echo","after disconnect"]')  # "/" left: ignored
        await ws.send('42/chat,["echo",3]')
        await expect(ws, "other namespace still served", '42/chat,["echo",3]')
        await ws.send("1")
        try:
            frame = await recv(ws)
            report("close packet ends the session", False, f"got {frame!r}")
        except websockets.ConnectionClosed:
            report("close packet ends the session", True)


async def check_frames_v3():
    async with websockets.connect(url(3), ping_interval=None) as ws:
        body = json.loads((await recv(ws))[1:])
        report("v3 open packet", body["pingTimeout"] == 20000 and len(body["sid"]) == 20, json.dumps(body))
        await expect(ws, "v3 default namespace connected at once", "40")
        await ws.send('42["echo",1]')
        await expect(ws, "v3 event answered without a connect", '42["echo",1]')
        await ws.send("2hi")
        await expect(ws, "v3 ping with text", "3hi")
        await ws.send("2")
        await expect(ws, "v3 bare ping", "3")
        await ws.send("40/forbidden,")
        await expect(ws, "v3 refusal", '44/forbidden,"Not authorized"')
        await ws.send("40/chat,")
        await expect(ws, "v3 connect answer has no data", "40/chat,")
        await recv(ws)  # the welcome event
        await ws.send('42["binary"]')
        await expect(ws, "v3 binary event", BINARY)
        attachment = await recv(ws)
        report("v3 attachment marked with byte 4", attachment == b"\x04hello from Corvanite", repr(attachment))


async def check_unknown_version_is_four():
    async with websockets.connect(url(999, "&pingInterval=50"), ping_interval=None) as ws:
        body = json.loads((await recv(ws))[1:])
        report("EIO=999 served as version 4", body["pingInterval"] == 50 and await recv(ws) == "2", json.dumps(body))


async def check_subscriptions():
    async with websockets.connect(url(4), ping_interval=None) as ws:
        await recv(ws)
        for nsp in ("", "/chat,"):
            await ws.send(f"40{nsp}")
            await recv_packet(ws)
            await recv_packet(ws)
        await ws.send('42["subscribe",{"intervalMs":5}]')
        await ws.send('42/chat,["subscribe",{"intervalMs":20}]')
        await ws.send('421["unsubscribe"]')
        seen_root_after_ack = 0
        chat_after_ack = []
        acked = False
        while len(chat_after_ack) < 5:
            frame = await recv_packet(ws)
            if frame.startswith("431["):
                acked = True
            elif frame.startswith('42["tick"') and acked:
                seen_root_after_ack += 1
            elif frame.startswith('42/chat,["tick"') and acked:
                chat_after_ack.append(json.loads(frame[len("42/chat,"):])[1])
        # One tick of "/" may have been on its way when the feed stopped.
        report("unsubscribe stops only its namespace", seen_root_after_ack <= 1 and len(chat_after_ack) == 5,
               f"{seen_root_after_ack} ticks of / after the ack")
        seqs = [t["seq"] for t in chat_after_ack]
        report("the other feed goes on in order", seqs == list(range(seqs[0], seqs[0] + 5)), str(seqs))
        first = '42/chat,["tick",{"seq":1,"price":103.7,"ts":"'
        await ws.send('42/chat,["subscribe",{"intervalMs":20}]')
        while True:
            frame = await recv_packet(ws)
            if frame.startswith(first):
                break
        report("resubscribe restarts at 1", frame.endswith('Z"}]') and len(frame) == len(first) + 27, frame)
        # The replaced feed has stopped: the ticks that follow are the new feed's alone.
        seqs = []
        while len(seqs) < 3:
            frame = await recv_packet(ws)
            if frame.startswith('42/chat,["tick"'):
                seqs.append(json.loads(frame[len("42/chat,"):])[1]["seq"])
        report("resubscribe leaves one feed", seqs == [2, 3, 4], str(seqs))


async def check_heartbeat_drop(ping_timeout_ms):
    """A version 4 client that never answers a ping is dropped past ping interval + timeout."""
    started = time.monotonic()
    pings = 0
    window = (50 + ping_timeout_ms) / 1000
    async with websockets.connect(url(4, "&pingInterval=50"), ping_interval=None) as ws:
        body = json.loads((await recv(ws))[1:])
        report("open packet announces the ping timeout", body["pingTimeout"] == ping_timeout_ms, json.dumps(body))
        try:
            while time.monotonic() - started < window + 40:
                if await asyncio.wait_for(ws.recv(), window + 10) == "2":
                    pings += 1
        except websockets.ConnectionClosed:
            pass
    lasted = time.monotonic() - started
    most = int(window / 0.05) + 1
    report("silent client dropped after ping interval + ping timeout", window <= lasted < window + 40 and 0 < pings <= most,
           f"{lasted:.2f} s, {pings} pings")


def check_bound():
    """A client that stops reading while ten 20 ms feeds run is ended at the queue bound.

    Long namespace names (64 KiB) make every tick large, so the bound is reached within
    a second. The client sends its frames (masked with a zero key), reads nothing for a
    while, then reads what the server had sent: the stream must end, well below what an
    unbounded session would have queued.
    """
    key = "dGhlIHNhbXBsZSBub25jZQ=="
    with socket.create_connection(("127.0.0.1", PORT), timeout=TIMEOUT) as s:
        s.sendall((f"GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n"
                   f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:  # frames may follow only the 101 answer
            chunk = s.recv(1)
            if not chunk:
                break
            head += chunk

        def frame(text):
            payload = text.encode()
            n = len(payload)
            head = bytes([0x81])
            if n < 126:
                head += bytes([0x80 | n])
            elif n < 65536:
                head += bytes([0x80 | 126]) + n.to_bytes(2, "big")
            else:
                head += bytes([0x80 | 127]) + n.to_bytes(8, "big")
            return head + b"\0\0\0\0" + payload

        for i in range(10):
            nsp = f"/{i}" + "n" * (64 * 1024)
            s.sendall(frame(f"40{nsp},") + frame(f'42{nsp},["subscribe",{{"intervalMs":20}}]'))
        time.sleep(3)
        received = 0
        ended = False
        s.settimeout(60)
        while received < 256 * 1024 * 1024:
            try:
                chunk = s.recv(1 << 20)
            except ConnectionResetError:
                chunk = b""  # closed with frames of ours still unread: ended all the same
            if not chunk:
                ended = True
                break
            received += len(chunk)
        report("non-reading client ended at the bound", ended and received < 64 * 1024 * 1024,
               f"ended {ended} after {received} bytes")


async def main():
    checks = (check_open_packet, check_frames_v4, check_frames_v3, check_unknown_version_is_four, check_subscriptions)
    for check in checks:
        try:
            await asyncio.wait_for(check(), 120)
        except Exception as e:  # a check that breaks is a failure, the others still run
            report(check.__name__, False, repr(e))


async def heartbeat(ping_timeout_ms):
    try:
        await asyncio.wait_for(check_heartbeat_drop(ping_timeout_ms), 90)
    except Exception as e:
        report("check_heartbeat_drop", False, repr(e))


if MODE == "bound":
    try:
        check_bound()
    except Exception as e:
        report("check_bound", False, repr(e))
elif MODE == "heartbeat":
    asyncio.run(heartbeat(int(sys.argv[3])))
else:
    asyncio.run(main())
exit_with_status()
