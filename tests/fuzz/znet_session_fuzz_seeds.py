#!/usr/bin/env python3
"""Writes the seeds of fuzz_znet_session into a folder from the netplay datagram goldens (the hex
lines of tests/znet/datagram_goldens.txt): each golden as one record (u16 body length, control
byte 2, the body without its trailer), and all of them in one input. The state messages also go
with the host's transfer id (control bit 6), to either side (bit 5), and the rollback messages
with the session's epoch 0 to either side, so that they reach the transfer and the queues. Made
at run time: no binary seed is kept.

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
            variants = [(name, 2, body)]
            msg_type = struct.unpack_from("<H", body, 4)[0]
            if 8 <= msg_type <= 14:
                variants += [(name + "_id", 0x42, body), (name + "_id_host", 0x62, body)]
            if 20 <= msg_type <= 25:
                epoch0 = body[:-2] + b"\0\0"
                variants += [(name + "_epoch0", 2, epoch0), (name + "_epoch0_host", 0x22, epoch0)]
            for seed_name, control, data in variants:
                record = struct.pack("<HB", len(data), control) + data
                everything += record
                with open(os.path.join(out, seed_name), "wb") as seed:
                    seed.write(record)
    with open(os.path.join(out, "all"), "wb") as seed:
        seed.write(everything)


if __name__ == "__main__":
    main()
