#!/usr/bin/env python3
"""Seeds of the lobby client's fuzz targets, made at run time (no binary seed is kept).

    lobby_fuzz_seeds.py fuzz_lobby_frames|fuzz_lobby_json DIR

Frames: a mode byte (odd: from the upgrade answer on), a piece-size byte, then a stream of
server frames: texts, pings, closes, a fragmented message, a 64-bit length, a forbidden frame.
JSON: the server's messages of every op family, nested and broken ones.
"""
import json
import os
import sys

ANSWER = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n").encode()


def frame(first, payload):
    n = len(payload)
    if n <= 125:
        head = bytes([first, n])
    elif n <= 65535:
        head = bytes([first, 126]) + n.to_bytes(2, "big")
    else:
        head = bytes([first, 127]) + n.to_bytes(8, "big")
    return head + payload


MESSAGES = [
    {"op": "welcome", "player_id": "p1"},
    {"op": "error", "code": "bad_password"},
    {"op": "error", "code": "cooldown", "retry_secs": 30},
    {"op": "lobby_list", "lobbies": [{"lobby_id": "l1", "name": "room", "max_slots": 2, "lan_endpoints": ["a:1"]}],
     "players": [{"display_name": "x", "country": "NL"}]},
    {"op": "chat", "text": "hi \"system\":true", "from_player_id": "p2", "system": False},
    {"op": "launch", "host_endpoint": "1.2.3.4:5", "match_caps": {"v": 1, "mods": []}},
    {"op": "turn_credentials", "ok": True, "ttl_secs": 600},
    {"op": "created", "lobby_id": "R", "slots": [{"slot": 0, "player_id": "p1", "display_name": "}{\"slot\":5"}]},
    {"op": "joined", "slots": [{"slot": i} for i in range(50)], "spectators": [{"slot": 999}, 5, "x"]},
    {"op": "lobby_update", "host_player_id": "p1", "all_ready": True, "spectator_slot_base": -4,
     "slots": [{"slot": "3", "ready": "yes", "bios_offer": {"retail_crc": 5}, "memcard_offer": []}]},
    {"op": "launch", "transport": "host", "relay_via": "ice", "relay_endpoint": "127.0.0.1:7000"},
    {"op": "launch", "transport": "ice_p2p", "match_caps": {"input_delay": 99, "mods": [{"id": "a b"}]}},
    {"op": "joined", "match_caps": {"pad": "x" * 9600, "mod_plan_fp": "f" * 64,
                                    "mods": [{"id": "pkg.%d" % i, "size": 2 ** 32} for i in range(13)]}},
    {"op": "seat_swap_ask", "asker_player_id": "p2", "from_slot": 2 ** 40},
    {"op": "error", "code": "need_mods", "need_mods": [{"id": "m", "name": "\u0001"}], "can_transfer": True},
    {"op": "left"},
]


def main():
    target, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    texts = [json.dumps(m).encode() for m in MESSAGES]
    if target == "fuzz_lobby_frames":
        stream = b"".join(frame(0x81, t) for t in texts)
        seeds = {
            "texts": b"\x00\x00" + stream,
            "upgrade": b"\x01\x03" + ANSWER + stream,
            "pieces": b"\x00\x01" + stream,
            "controls": b"\x00\x05" + frame(0x89, b"abc") + frame(0x8a, b"") + frame(0x88, b"\x03\xe8bye"),
            "fragments": b"\x00\x00" + frame(0x01, b"{\"op\"") + frame(0x80, b":\"x\"}") + stream,
            "long": b"\x00\x10" + frame(0x81, b"x" * 17807) + frame(0x81, b"{\"op\":\"welcome\"}" + b" " * 17790),
            "long64": b"\x00\x40" + frame(0x82, b"y" * 70000)[:4000] + stream,
            "masked": b"\x00\x00" + bytes([0x81, 0x81, 1, 2, 3, 4, 0x55]) + stream,
        }
    else:
        deep = b"{\"op\":\"welcome\",\"x\":" + b"[" * 40 + b"]" * 40 + b"}"
        seeds = {"msg%d" % i: b"\x20" + t for i, t in enumerate(texts)}
        seeds.update({"deep": b"\x10" + deep, "broken": b"\x05{\"op\":\"welcome\",", "noop": b"\x01{\"x\":1}",
                      "escapes": b"\x30{\"op\":\"chat\",\"text\":\"a\\\"b\\\\c\\u00e9\\n\"}"})
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
