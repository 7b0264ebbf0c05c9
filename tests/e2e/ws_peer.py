# A loopback WebSocket peer (python3-websockets) for the WebSocket tab checks. It picks
# "mqtt" when offered, echoes text, closes with 1001 "bye" on "!bye", drops the TCP
# connection on "!drop", and records how each connection ended. GET /__state answers
# {"connections": n, "received": [...], "closes": [[code, reason], ...]} as JSON.
import asyncio, http, json
import websockets

state = {"connections": 0, "received": [], "closes": []}

async def session(ws, path):
    state["connections"] += 1
    try:
        async for message in ws:
            state["received"].append(message if isinstance(message, str) else message.hex())
            if message == "!bye":
                await ws.close(1001, "bye")
            elif message == "!drop":
                ws.transport.abort()
            else:
                await ws.send(message)
    except websockets.ConnectionClosed:
        pass
    state["closes"].append([ws.close_code, ws.close_reason])

async def plain_http(path, headers):
    if path == "/__state":
        return http.HTTPStatus.OK, [("Content-Type", "application/json")], json.dumps(state).encode()
    return None

async def main():
    async with websockets.serve(session, "127.0.0.1", 0, subprotocols=["mqtt"], process_request=plain_http) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()

asyncio.run(main())
