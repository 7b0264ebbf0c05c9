"""A WebSocket server for the handshake tests (Debian's python3-websockets 10.4).

It listens on --host/--port, writes each opening request's path and header lines to
--record as JSON, and then, as asked: refuses the upgrade with --reject STATUS BODY,
offers --subprotocols, answers --force-subprotocol whatever was offered, serves TLS
with --tls CERT KEY, and echoes every message. It runs until it is stopped.
"""
import argparse
import asyncio
import http
import json
import ssl

import websockets

parser = argparse.ArgumentParser()
parser.add_argument("--host", default="127.0.0.1")
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--record")
parser.add_argument("--reject", nargs=2)
parser.add_argument("--subprotocols")
parser.add_argument("--force-subprotocol")
parser.add_argument("--tls", nargs=2)
args = parser.parse_args()


async def process_request(path, headers):
    if args.record:
        with open(args.record, "w") as out:
            json.dump({"path": path, "headers": [[k, v] for k, v in headers.raw_items()]}, out)
    if args.reject:
        return http.HTTPStatus(int(args.reject[0])), [], args.reject[1].encode()
    return None


async def echo(ws, path=None):
    async for message in ws:
        await ws.send(message)


async def main():
    options = {"process_request": process_request, "max_size": None, "compression": None}
    if args.subprotocols:
        options["subprotocols"] = args.subprotocols.split(",")
    if args.force_subprotocol:
        options["extra_headers"] = [("Sec-WebSocket-Protocol", args.force_subprotocol)]
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        options["ssl"] = context
    async with websockets.serve(echo, args.host, args.port, **options):
        await asyncio.Future()


asyncio.run(main())
