#!/usr/bin/env python3
"""The test lobby server: WebSocket on 127.0.0.1 (or the host given) on a free port, plain or TLS,
built on python3-websockets.

    test_lobby.py LOG [--host H] [--cert PEM --key PEM] [--limit SECONDS] [--raw SCRIPT]
                      [--transport T] [--relay-endpoint E] [--lobbies FILE]
                      [--turn HOST:PORT --turn-secret S [--turn-ttl SECONDS]] [--turn-answer JSON]
                      [--drop-host-ice N] [--accept-secs N] [--cooldown N] [--automatch-refuse CODE]

Normal mode: each connection gets {"op":"welcome","player_id":"pN"} (N counts connections from
1); "list" is answered with a "lobby_list" of the lobbies in FILE (a JSON array; none without
it). "get_turn_credentials" is answered for the TURN server of --turn, which takes time-limited
users of the auth secret: username "EXPIRY:pN", password the base64 HMAC-SHA1 of it under the
secret, "ttl_secs" the lifetime, the same server as STUN; with --turn-answer that object is the
answer as it stands; with neither, a refusing "turn_credentials". Every op received is appended
to LOG as one JSON line {"conn": N, "op": OP, "message": {...}}, and every connection as
{"conn": N, "connect": 1}.

Connectivity: "signal" is relayed within the sender's room with its "from_player_id", to the one
member of "to_player_id" when that is set, else to every other member (--drop-host-ice N drops
those of types 131..136 that connection N sends); "path_report" sets the sender's "path" in the
room's state and "set_host_endpoint" the sender's endpoint (answered "host_endpoint_ok").

Rooms: "create" makes a room whose lobby id is its name; "join" takes a lobby id and answers
"gone", "bad_password", "version_mismatch" or "full" as errors. Each member's endpoint is its bind
with 0.0.0.0 replaced by the address the server saw. Every change sends "lobby_update" to the
members; "start" from the host sends each member "launch" with the transport and relay endpoint
of --transport and --relay-endpoint (none when not given). The host leaving closes the room
("lobby_closed"); "kick", "move", "seat_move", the seat-swap ops, "set_ready", "set_match_caps"
and "set_blocks" are taken as a lobby takes them. No inputs are relayed.

Automatch: "automatch_rulesets" is answered with the one ruleset "duel" and a "probe" aimed at a
UDP echo responder of the server's own on the server's host. "automatch_queue" answers
"automatch_queued" (refused with the --automatch-refuse code, "cooldown" with "retry_secs" 30; with
"need_disc_fp" without a 64-character fingerprint, "unknown_ruleset" and "already_in_lobby");
two players queued for one ruleset are each sent "automatch_found" with "accept_secs" (15 or
--accept-secs). An accept is answered "automatch_accept_ok"; when both accepted, a room
"auto-MATCH" is made with the first as its host and both are sent "joined". A decline sends the
decliner "automatch_cancelled" (reason "declined", "cooldown_secs" of --cooldown, default 0) and
puts the other back in the queue with "automatch_requeue". "automatch_cancel" answers
"automatch_cancelled" (reason "cancelled"), "automatch_rtt" "automatch_rtt_ok".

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
import hmac
import json
import time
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


async def send(ws, message):
    """A member that has gone misses the message."""
    try:
        await ws.send(json.dumps(message))
    except websockets.ConnectionClosed:
        pass


class Member:
    def __init__(self, ws, conn, endpoint, name):
        self.ws, self.conn, self.endpoint, self.name = ws, conn, endpoint, name
        self.player_id = "p%d" % conn
        self.ready = False
        self.slot = 0
        self.path = ""


class Room:
    def __init__(self, lobby_id, password, version, max_slots, caps):
        self.lobby_id, self.password, self.version = lobby_id, password, version
        self.max_slots, self.caps = max_slots, caps
        self.members = []
        self.session_id = 1000 + len(ROOMS)

    def host(self):
        return self.members[0]

    def free_slot(self):
        taken = {m.slot for m in self.members}
        return next(s for s in range(8) if s not in taken)

    def state(self, op, member):
        guests = [m for m in self.members if m is not self.host()]
        out = {"op": op, "lobby_id": self.lobby_id, "session_id": self.session_id, "local_slot": member.slot,
               "host_endpoint": self.host().endpoint,
               "guest_endpoint": member.endpoint if member in guests else (guests[0].endpoint if guests else ""),
               "player_count": len(self.members), "max_slots": self.max_slots,
               "host_player_id": self.host().player_id,
               "all_ready": all(m.ready for m in self.members),
               "slots": [{"slot": m.slot, "player_id": m.player_id, "display_name": m.name, "ready": m.ready,
                          "path": m.path} for m in sorted(self.members, key=lambda m: m.slot)]}
        if self.caps is not None:
            out["match_caps"] = self.caps
        return out

    async def update(self):
        for m in self.members:
            await send(m.ws, (self.state("lobby_update", m)))


ROOMS = {}
OPTIONS = argparse.Namespace(transport=None, relay_endpoint=None, lobbies=[], turn=None, turn_secret=None,
                             turn_ttl=3600, turn_answer=None, drop_host_ice=None, accept_secs=15, cooldown=0,
                             automatch_refuse=None, probe_endpoint="")
RULESETS = [{"id": "duel", "label": "Duel", "caps_summary": "two players", "game_version": "", "max_slots": 2}]
NAMES = {}      # connection -> display name of its "hello"
QUEUE = []      # (conn, ws, ruleset id, game version) waiting, oldest first
MATCHES = {}    # match id -> {"players": [(conn, ws, version)], "accepted": set of conns}


class Echo(asyncio.DatagramProtocol):
    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        self.transport.sendto(data, addr)


def probe():
    return {"endpoint": OPTIONS.probe_endpoint, "magic": 0x5A4B0001, "type": 200}


def pool(ruleset_id):
    return [{"pool": sum(1 for q in QUEUE if q[2] == ruleset_id)}]


async def pair(ruleset_id):
    waiting = [q for q in QUEUE if q[2] == ruleset_id]
    if len(waiting) < 2:
        return
    a, b = waiting[0], waiting[1]
    QUEUE.remove(a)
    QUEUE.remove(b)
    match_id = "m%d" % (len(MATCHES) + 1)
    MATCHES[match_id] = {"players": [a, b], "accepted": set()}
    for me, other in ((a, b), (b, a)):
        await send(me[1], {"op": "automatch_found", "match_id": match_id,
                           "opponent": {"handle": NAMES.get(other[0], ""), "country": "", "discord_username": ""},
                           "ruleset_id": ruleset_id, "ruleset_label": "Duel", "est_rtt_ms": -1,
                           "accept_secs": OPTIONS.accept_secs})


async def automatch_op(ws, conn, op, message):
    if op == "automatch_rulesets":
        await send(ws, {"op": "automatch_rulesets_ok", "rulesets": RULESETS, "probe": probe()})
    elif op == "automatch_queue":
        titles = message.get("titles") or [{}]
        title = titles[0] if isinstance(titles[0], dict) else {}
        ruleset_id = title.get("ruleset_id", "")
        if OPTIONS.automatch_refuse:
            refusal = {"op": "error", "code": OPTIONS.automatch_refuse}
            if OPTIONS.automatch_refuse == "cooldown":
                refusal["retry_secs"] = 30
            return await send(ws, refusal)
        if room_of(conn)[0]:
            return await error(ws, "already_in_lobby")
        if not any(r["id"] == ruleset_id for r in RULESETS):
            return await error(ws, "unknown_ruleset")
        if len(str(title.get("disc_fp", ""))) != 64:
            return await error(ws, "need_disc_fp")
        QUEUE.append((conn, ws, ruleset_id, title.get("game_version", "")))
        await send(ws, {"op": "automatch_queued", "ticket_id": "t%d" % conn, "titles": pool(ruleset_id),
                        "probe": probe()})
        await pair(ruleset_id)
    elif op == "automatch_accept":
        match = MATCHES.get(message.get("match_id"))
        if not match:
            return await error(ws, "unknown_match")
        me = next(p for p in match["players"] if p[0] == conn)
        other = next(p for p in match["players"] if p[0] != conn)
        if message.get("accept") is not True:
            del MATCHES[message.get("match_id")]
            await send(ws, {"op": "automatch_cancelled", "reason": "declined", "cooldown_secs": OPTIONS.cooldown})
            QUEUE.append(other)
            return await send(other[1], {"op": "automatch_requeue", "queued": True, "titles": pool(other[2])})
        match["accepted"].add(conn)
        await send(ws, {"op": "automatch_accept_ok", "accept": True})
        if len(match["accepted"]) < 2:
            return
        del MATCHES[message.get("match_id")]
        host, guest = match["players"]
        room = ROOMS["auto-" + message.get("match_id")] = Room("auto-" + message.get("match_id"), "", host[3], 2, None)
        for slot, (c, w, _, _) in enumerate((host, guest)):
            m = Member(w, c, endpoint("0.0.0.0:0", w), NAMES.get(c, ""))
            m.slot = slot
            room.members.append(m)
        for m in room.members:
            await send(m.ws, room.state("joined", m))
    elif op == "automatch_cancel":
        QUEUE[:] = [q for q in QUEUE if q[0] != conn]
        await send(ws, {"op": "automatch_cancelled", "reason": "cancelled"})
    elif op == "automatch_rtt":
        await send(ws, {"op": "automatch_rtt_ok"})


AUTOMATCH_OPS = {"automatch_rulesets", "automatch_queue", "automatch_accept", "automatch_cancel", "automatch_rtt"}


def turn_credentials(conn):
    if OPTIONS.turn_answer is not None:
        return OPTIONS.turn_answer
    if not OPTIONS.turn:
        return {"op": "turn_credentials", "ok": False, "error": "no TURN here"}
    host, _, port = OPTIONS.turn.rpartition(":")
    username = "%d:p%d" % (int(time.time()) + OPTIONS.turn_ttl, conn)
    digest = hmac.new(OPTIONS.turn_secret.encode(), username.encode(), hashlib.sha1).digest()
    return {"op": "turn_credentials", "ok": True, "stun_host": host, "stun_port": int(port), "turn_host": host,
            "turn_port": int(port), "username": username, "password": base64.b64encode(digest).decode(),
            "ttl_secs": OPTIONS.turn_ttl}


def endpoint(bind, ws):
    seen = ws.remote_address[0] if ws.remote_address else "127.0.0.1"
    host, _, port = (bind or "0.0.0.0:0").rpartition(":")
    return "%s:%s" % (seen if host in ("", "0.0.0.0") else host, port)


def room_of(conn):
    for room in ROOMS.values():
        for m in room.members:
            if m.conn == conn:
                return room, m
    return None, None


async def leave(conn, ws, answer_left):
    room, member = room_of(conn)
    if not room:
        return
    if member is room.host():
        del ROOMS[room.lobby_id]
        for m in room.members[1:]:
            await send(m.ws, ({"op": "lobby_closed"}))
    else:
        room.members.remove(member)
        await room.update()
    if answer_left:
        await send(ws, ({"op": "left"}))


async def error(ws, code):
    await send(ws, ({"op": "error", "code": code}))


async def room_op(ws, conn, op, message):
    room, member = room_of(conn)
    if op == "create":
        lobby_id = message.get("name") or "Lobby"
        if room:
            return await error(ws, "already_in_lobby")
        room = ROOMS[lobby_id] = Room(lobby_id, message.get("password", ""), message.get("game_version"),
                                      int(message.get("max_slots", 2)), message.get("match_caps"))
        host = Member(ws, conn, endpoint(message.get("host_bind"), ws), message.get("display_name", ""))
        room.members.append(host)
        await send(ws, (room.state("created", host)))
    elif op == "join":
        room = ROOMS.get(message.get("lobby_id"))
        if not room:
            return await error(ws, "gone")
        if room.password and message.get("password") != room.password:
            return await error(ws, "bad_password")
        if message.get("game_version") != room.version:
            return await error(ws, "version_mismatch")
        if len(room.members) >= room.max_slots:
            return await error(ws, "full")
        guest = Member(ws, conn, endpoint(message.get("guest_bind"), ws), message.get("display_name", ""))
        guest.slot = room.free_slot()
        room.members.append(guest)
        await send(ws, (room.state("joined", guest)))
        await room.update()
    elif op == "leave":
        await leave(conn, ws, True)
    elif not room:
        return await error(ws, "not_in_lobby")
    elif op == "signal":
        kind = message.get("type")
        if OPTIONS.drop_host_ice == conn and isinstance(kind, int) and 131 <= kind <= 136:
            return
        relayed = dict(message, from_player_id=member.player_id)
        relayed.pop("to_player_id", None)
        to = message.get("to_player_id") or ""
        for m in room.members:
            if m is not member and (not to or m.player_id == to):
                await send(m.ws, relayed)
    elif op == "path_report":
        member.path = str(message.get("path", ""))[:7]
        await room.update()
    elif op == "set_host_endpoint":
        member.endpoint = str(message.get("host_endpoint", ""))
        await send(ws, {"op": "host_endpoint_ok"})
        await room.update()
    elif op == "set_ready":
        member.ready = bool(message.get("ready"))
        await room.update()
    elif op == "set_match_caps" and member is room.host():
        room.caps = message.get("match_caps")
        await room.update()
    elif op == "start":
        if member is not room.host():
            return await error(ws, "not_host")
        if "match_caps" in message:
            room.caps = message["match_caps"]
        for m in room.members:
            launch = room.state("launch", m)
            if OPTIONS.transport:
                launch["transport"] = OPTIONS.transport
            if OPTIONS.relay_endpoint:
                launch["relay_endpoint"] = OPTIONS.relay_endpoint
            await send(m.ws, (launch))
    elif op == "kick" and member is room.host():
        target = next((m for m in room.members if m.slot == message.get("slot") and m is not member), None)
        if target:
            room.members.remove(target)
            await send(target.ws, ({"op": "kicked"}))
            await room.update()
    elif op in ("move", "seat_move"):
        who = member if op == "seat_move" else next(
            (m for m in room.members if m.slot == message.get("from_slot")), None)
        to = message.get("to_slot")
        if who and (op == "seat_move" or member is room.host()) and all(m.slot != to for m in room.members):
            who.slot = to
            await room.update()
    elif op == "seat_swap_request":
        target = next((m for m in room.members if m.slot == message.get("target_slot")), None)
        if target:
            await send(target.ws, ({"op": "seat_swap_ask", "asker_player_id": member.player_id,
                                             "asker_name": member.name, "from_slot": member.slot}))
    elif op == "seat_swap_answer":
        asker = next((m for m in room.members if m.player_id == message.get("asker_player_id")), None)
        if asker:
            accept = bool(message.get("accept"))
            if accept:
                asker.slot, member.slot = member.slot, asker.slot
            await send(asker.ws, ({"op": "seat_swap_result", "accept": accept}))
            if accept:
                await room.update()


ROOM_OPS = {"create", "join", "leave", "set_ready", "set_match_caps", "start", "kick", "move", "seat_move",
            "seat_swap_request", "seat_swap_answer", "signal", "path_report", "set_host_endpoint"}


async def lobby(ws, log):
    log.connections += 1
    conn = log.connections
    log.write({"conn": conn, "connect": 1})
    await ws.send(json.dumps({"op": "welcome", "player_id": "p%d" % conn}))
    try:
        await answer(ws, conn, log)
    except websockets.ConnectionClosed:
        log.write({"conn": conn, "closed": 1})
    QUEUE[:] = [q for q in QUEUE if q[0] != conn]
    await leave(conn, ws, False)


async def answer(ws, conn, log):
    async for text in ws:
        try:
            message = json.loads(text)
        except ValueError:
            log.write({"conn": conn, "unreadable": text})
            continue
        op = message.get("op") if isinstance(message, dict) else None
        log.write({"conn": conn, "op": op, "message": message})
        if op == "hello":
            NAMES[conn] = str(message.get("display_name", ""))
        elif op == "list":
            await ws.send(json.dumps({"op": "lobby_list", "lobbies": OPTIONS.lobbies, "players": []}))
        elif op == "get_turn_credentials":
            await ws.send(json.dumps(turn_credentials(conn)))
        elif op in ROOM_OPS:
            await room_op(ws, conn, op, message)
        elif op in AUTOMATCH_OPS:
            await automatch_op(ws, conn, op, message)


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
        echo, _ = await asyncio.get_running_loop().create_datagram_endpoint(Echo, local_addr=(args.host, 0))
        OPTIONS.probe_endpoint = "%s:%d" % echo.get_extra_info("sockname")[:2]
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
    parser.add_argument("--transport")
    parser.add_argument("--relay-endpoint")
    parser.add_argument("--lobbies")
    parser.add_argument("--turn")
    parser.add_argument("--turn-secret")
    parser.add_argument("--turn-ttl", type=int, default=3600)
    parser.add_argument("--turn-answer")
    parser.add_argument("--drop-host-ice", type=int)
    parser.add_argument("--accept-secs", type=int, default=15)
    parser.add_argument("--cooldown", type=int, default=0)
    parser.add_argument("--automatch-refuse")
    args = parser.parse_args()
    OPTIONS.transport, OPTIONS.relay_endpoint = args.transport, args.relay_endpoint
    if args.lobbies:
        with open(args.lobbies, encoding="utf-8") as f:
            OPTIONS.lobbies = json.load(f)
    OPTIONS.turn, OPTIONS.turn_secret, OPTIONS.turn_ttl = args.turn, args.turn_secret, args.turn_ttl
    OPTIONS.turn_answer = json.loads(args.turn_answer) if args.turn_answer else None
    OPTIONS.drop_host_ice = args.drop_host_ice
    OPTIONS.accept_secs, OPTIONS.cooldown, OPTIONS.automatch_refuse = args.accept_secs, args.cooldown, args.automatch_refuse
    open(args.log, "a").close()
    asyncio.run(serve(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
