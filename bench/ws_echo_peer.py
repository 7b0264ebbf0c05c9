"""The python3-websockets side of bench_ws_echo_throughput.

  ws_echo_peer.py serve PORT              an echo server (no compression) until stopped
  ws_echo_peer.py client URL COUNT SIZE   COUNT messages of SIZE bytes sent, then COUNT
                                          echoes read; prints the microseconds it took
"""
import asyncio
import sys
import time

import websockets


async def echo(ws, path=None):
    async for message in ws:
        await ws.send(message)


async def serve(port):
    async with websockets.serve(echo, "127.0.0.1", port, compression=None, max_size=None):
        await asyncio.Future()


async def client(url, count, size):
    message = "x" * size
    async with websockets.connect(url, compression=None, max_size=None) as ws:
        start = time.perf_counter()
        for _ in range(count):
            await ws.send(message)
        for _ in range(count):
            await ws.recv()
        print(int((time.perf_counter() - start) * 1e6))


if sys.argv[1] == "serve":
    asyncio.run(serve(int(sys.argv[2])))
else:
    asyncio.run(client(sys.argv[2], int(sys.argv[3]), int(sys.argv[4])))
