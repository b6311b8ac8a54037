#!/usr/bin/env python3
"""Seeds of fuzz_znet_ice_text: the first byte picks the reader (0 description and cut,
1 relay-only stripping, 2 candidate line, 3 ping), the rest is the peer's text."""
import os
import sys

DESCRIPTION = (
    "a=ice-ufrag:Kj3M\r\na=ice-pwd:sS6b2YV5wdMgsq3AEvVgXk\r\n"
    "a=candidate:1 1 UDP 2015364095 127.0.0.1 43040 typ host\r\n"
    "a=candidate:2 1 UDP 1694498815 203.0.113.9 6000 typ srflx raddr 192.168.1.20 rport 5000\r\n"
    "a=candidate:3 1 UDP 16777215 198.51.100.9 7000 typ relay\r\n"
)
SEEDS = {
    "description": b"\x00" + DESCRIPTION.encode(),
    "long_description": b"\x00" + (DESCRIPTION * 12).encode(),
    "strip": b"\x01" + DESCRIPTION.replace("\r\n", "\n").encode(),
    "candidate": b"\x02candidate:1 1 UDP 2130706431 100.64.0.1 5000 typ host",
    "ping": b"\x03ZNETHP1P1234567 0",
    "answer": b"\x03ZNETIR2Q1234567 42",
}

def main() -> int:
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0

if __name__ == "__main__":
    sys.exit(main())
