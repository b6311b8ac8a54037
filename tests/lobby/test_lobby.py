#!/usr/bin/env python3
"""The test lobby server: WebSocket on 127.0.0.1 (or the host given) on a free port, plain or TLS,
built on python3-websockets.

    test_lobby.py LOG [--host H] [--cert PEM --key PEM] [--limit SECONDS] [--raw SCRIPT]

Normal mode: each connection gets {"op":"welcome","player_id":"pN"} (N counts connections from
1); "list" is answered with an empty "lobby_list" and "get_turn_credentials" with a refusing
"turn_credentials". Every op received is appended to LOG as one JSON line
{"conn": N, "op": OP, "message": {...}}, and every connection as {"conn": N, "connect": 1}.

Raw mode: SCRIPT is a JSON list of steps sent in order on each connection after the client's
upgrade request has been read: {"hex": "..."} sends those bytes, {"response": "good"} sends a
101 answer with the accept value of the key sent. Then every frame the client sends is logged as
{"conn": N, "opcode": OP, "payload": HEX} (unmasked), and {"conn": N, "end": 1} once the client
ends the stream.

The port is printed on the first line of standard output once the server listens. It serves
until it is terminated or the time limit (default 120 s) has passed.
"""
import argparse
import asyncio
import base64
import hashlib
import json
import ssl
import sys

import websockets

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class Log:
    def __init__(self, path):
        self.path = path
        self.connections = 0

    def write(self, entry):
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


async def lobby(ws, log):
    log.connections += 1
    conn = log.connections
    log.write({"conn": conn, "connect": 1})
    await ws.send(json.dumps({"op": "welcome", "player_id": "p%d" % conn}))
    try:
        await answer(ws, conn, log)
    except websockets.ConnectionClosed:
        log.write({"conn": conn, "closed": 1})


async def answer(ws, conn, log):
    async for text in ws:
        try:
            message = json.loads(text)
        except ValueError:
            log.write({"conn": conn, "unreadable": text})
            continue
        op = message.get("op") if isinstance(message, dict) else None
        log.write({"conn": conn, "op": op, "message": message})
        if op == "list":
            await ws.send(json.dumps({"op": "lobby_list", "lobbies": [], "players": []}))
        elif op == "get_turn_credentials":
            await ws.send(json.dumps({"op": "turn_credentials", "ok": False, "error": "no TURN here"}))


def accept_value(request):
    for line in request.split("\r\n"):
        name, _, value = line.partition(":")
        if name.strip().lower() == "sec-websocket-key":
            digest = hashlib.sha1((value.strip() + GUID).encode()).digest()
            return base64.b64encode(digest).decode()
    return ""


async def read_frame(reader):
    head = await reader.readexactly(2)
    length = head[1] & 0x7F
    if length == 126:
        length = int.from_bytes(await reader.readexactly(2), "big")
    elif length == 127:
        length = int.from_bytes(await reader.readexactly(8), "big")
    key = await reader.readexactly(4) if head[1] & 0x80 else b"\0\0\0\0"
    payload = bytearray(await reader.readexactly(length))
    for i in range(len(payload)):
        payload[i] ^= key[i % 4]
    return head[0] & 0x0F, payload.hex()


async def raw(reader, writer, log, script):
    log.connections += 1
    conn = log.connections
    log.write({"conn": conn, "connect": 1})
    request = (await reader.readuntil(b"\r\n\r\n")).decode("latin-1")
    for step in script:
        if "hex" in step:
            writer.write(bytes.fromhex(step["hex"]))
        elif step.get("response") == "good":
            writer.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: %s\r\n\r\n" % accept_value(request)).encode())
        await writer.drain()
    try:
        while True:
            opcode, payload = await read_frame(reader)
            log.write({"conn": conn, "opcode": opcode, "payload": payload})
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    log.write({"conn": conn, "end": 1})
    writer.close()


async def serve(args):
    log = Log(args.log)
    tls = None
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
    if args.raw:
        with open(args.raw, encoding="utf-8") as f:
            script = json.load(f)
        server = await asyncio.start_server(lambda r, w: raw(r, w, log, script), args.host, 0, ssl=tls)
    else:
        server = await websockets.serve(lambda ws, *_: lobby(ws, log), args.host, 0, ssl=tls,
                                        max_size=1 << 20)
    print("port %d" % server.sockets[0].getsockname()[1], flush=True)
    await asyncio.sleep(args.limit)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--limit", type=float, default=120.0)
    parser.add_argument("--raw")
    args = parser.parse_args()
    open(args.log, "a").close()
    asyncio.run(serve(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
