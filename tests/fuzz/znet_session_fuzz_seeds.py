#!/usr/bin/env python3
"""Writes the seeds of fuzz_znet_session into a folder from the netplay datagram goldens (the hex
lines of tests/znet/datagram_goldens.txt): each golden as one record (u16 body length, control
byte 2, the body without its trailer), and all of them in one input. Made at run time: no binary
seed is kept.

    znet_session_fuzz_seeds.py GOLDENS_FILE OUT_DIR
"""
import os
import struct
import sys


def main():
    goldens, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    everything = b""
    with open(goldens, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, *groups = line.split()
            body = bytes.fromhex("".join(groups))
            record = struct.pack("<HB", len(body), 2) + body
            everything += record
            with open(os.path.join(out, name), "wb") as seed:
                seed.write(record)
    with open(os.path.join(out, "all"), "wb") as seed:
        seed.write(everything)


if __name__ == "__main__":
    main()
