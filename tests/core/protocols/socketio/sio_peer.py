"""A scripted Engine.IO 4 server for the Socket.IO client tests (python3-websockets 10.4).

It listens on --host/--port and plays one --mode per connection:
  silent       open packet (pingInterval and pingTimeout 1000), CONNECT answered, then silence;
  no-answer    open packet, and the CONNECT is never answered;
  early        before the CONNECT answer: an event, a pong "3", a noop "6" and a binary frame;
  early-flood  before the CONNECT answer: 65 binary frames of 1 MiB;
  open         --open-text as the open packet, then the CONNECT answered;
  flood        after the CONNECT answer: a binary event announcing 1,000,000 attachments,
               then 80 binary frames of 1 MiB, then the event ["after", 1].
Each message received is appended to --record, one line each (binary frames as "<binary N>").
"""
import argparse
import asyncio
import json

import websockets

parser = argparse.ArgumentParser()
parser.add_argument("--host", default="127.0.0.1")
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--mode", required=True)
parser.add_argument("--record", required=True)
parser.add_argument("--open-text")
args = parser.parse_args()

MIB = b"\x07" * (1024 * 1024)


def record(line):
    with open(args.record, "a") as out:
        out.write(line + "\n")


async def drain(ws):
    try:
        async for message in ws:
            record(message if isinstance(message, str) else "<binary %d>" % len(message))
    except websockets.ConnectionClosed:
        pass


async def serve(ws, path=None):
    opening = {"sid": "peer-sid", "upgrades": [], "pingInterval": 25000, "pingTimeout": 20000}
    if args.mode == "silent":
        opening.update(pingInterval=1000, pingTimeout=1000)
    await ws.send(args.open_text if args.mode == "open" else "0" + json.dumps(opening))
    if args.mode == "no-answer":
        await drain(ws)
        return
    try:
        connect = await ws.recv()
    except websockets.ConnectionClosed:
        return
    record(connect)
    if args.mode == "early":
        await ws.send('42["news",1]')
        await ws.send("3")
        await ws.send("6")
        await ws.send(b"\x01\x02")
    if args.mode == "early-flood":
        for _ in range(65):
            await ws.send(MIB)
    await ws.send('40{"sid":"socket-1"}')
    if args.mode == "flood":
        await ws.send('451000000-["big",{"_placeholder":true,"num":0}]')
        for _ in range(80):
            await ws.send(MIB)
        await ws.send('42["after",1]')
    await drain(ws)


async def main():
    async with websockets.serve(serve, args.host, args.port, max_size=None, compression=None):
        await asyncio.Future()


asyncio.run(main())
