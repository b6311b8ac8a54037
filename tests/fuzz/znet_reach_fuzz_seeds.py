#!/usr/bin/env python3
"""Seeds of fuzz_znet_reach_text: the first byte picks the reader (0 STUN answer, 1 SSDP answer,
2 XML element, 3 device description, 4 base URL, LF, relative URL, 5 NAT-PMP answer, 6 route
table, 7 HTTP response, 8 LAN beacon), the rest is what the network sent."""
import os
import struct
import sys

TXID = bytes(range(1, 13))


def stun(attributes: bytes) -> bytes:
    return struct.pack(">HHI", 0x0101, len(attributes), 0x2112A442) + TXID + attributes


def xor_mapped(address: int, port: int) -> bytes:
    return struct.pack(">HHBBHI", 0x0020, 8, 0, 1, port ^ 0x2112, address ^ 0x2112A442)


SERVICE = ("<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
           "<controlURL>ctl/IPConn</controlURL></service>")
DESCRIPTION = ("<?xml version=\"1.0\"?><root><URLBase>http://10.0.0.1:5000/</URLBase><device><serviceList>"
               + SERVICE + "</serviceList></device></root>")
SEEDS = {
    "stun": b"\x00" + stun(b"\x80\x22\x00\x04test" + xor_mapped(0xC0000201, 32853)),
    "ssdp": b"\x01HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nLOCATION: http://10.0.0.1:5000/rootDesc.xml\r\n\r\n",
    "xml": b"\x02<u:controlURL>/ctl</u:controlURL>",
    "description": b"\x03" + DESCRIPTION.encode(),
    "url": b"\x04http://10.0.0.1:5000/igd/desc.xml\nctl/IPConn",
    "natpmp": b"\x05" + bytes([0, 128, 0, 0, 0, 0, 0, 1, 203, 0, 113, 7]),
    "natpmp_map": b"\x05" + bytes([0, 129, 0, 0, 0, 0, 0, 1, 0x1E, 0x61, 0x1E, 0x61, 0, 0, 0x1C, 0x20]),
    "route": b"\x06Iface\tDestination\tGateway\neth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n",
    "http": b"\x07HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody",
    "beacon": b"\x08ZNETBC1\nANNOUNCE\nroom\n192.168.1.20:7777\nd1\nd2\nd3\npw=0 players=1 max=4 started=0\n",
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
