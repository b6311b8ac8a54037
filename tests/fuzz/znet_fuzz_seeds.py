#!/usr/bin/env python3
"""Writes the seeds of fuzz_znet_datagram into a folder from the netplay datagram goldens (the
hex lines of tests/znet/datagram_goldens.txt): each golden as received (mode byte 0, with its
FNV-1a-32 trailer) and without its trailer (mode byte 1). Made at run time: no binary seed is kept.

    znet_fuzz_seeds.py GOLDENS_FILE OUT_DIR
"""
import os
import struct
import sys


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def main():
    goldens, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with open(goldens, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, *groups = line.split()
            body = bytes.fromhex("".join(groups))
            with open(os.path.join(out, name + "-received"), "wb") as seed:
                seed.write(b"\0" + body + struct.pack("<I", fnv1a32(body)))
            with open(os.path.join(out, name + "-body"), "wb") as seed:
                seed.write(b"\1" + body)


if __name__ == "__main__":
    main()
