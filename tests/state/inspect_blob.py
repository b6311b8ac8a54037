#!/usr/bin/env python3
"""Independent reader of machine-state blobs: checks the header, the section order and flags,
each record's CRC-32 in the sealed versions (11, 12), the sizes of the fixed sections (inflating
compressed ones with zlib) and the GTE leading-bit count in the CPU section. Prints one summary
line; exits 1 with a reason on the first fault.

usage: inspect_blob.py BLOB raw|compressed RAM_BYTES"""
import struct
import sys
import zlib

ORDER = [1, 2, 3, 17, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20, 19, 22]
FIXED = {1: 524, 3: 1024, 4: 12, 5: 48, 6: 8, 8: 1048576, 16: 4096, 18: 4, 20: 48, 19: 12}
OPTIONAL = {17, 19, 22}


def fail(why):
    print("inspect_blob: " + why)
    sys.exit(1)


def leading_bits(v):
    if v in (0, 0xFFFFFFFF):
        return 32
    x = v ^ (0xFFFFFFFF if v & 0x80000000 else 0)
    n = 0
    while n < 32 and not (x >> (31 - n)) & 1:
        n += 1
    return n


def main():
    path, form, ram_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3], 0)
    blob = open(path, "rb").read()
    if len(blob) < 36:
        fail("shorter than the header")
    words = struct.unpack_from("<9I", blob, 0)
    magic, version, _bios, _entry, _hash, abi, cgver, count, _cookie = words
    if magic != 0x50535842 or abi != 35 or cgver != 18:
        fail("header words %r" % (words,))
    if version not in ((9, 10) if form == "raw" else (11, 12)):
        fail("version %d in a %s blob" % (version, form))
    sealed = version in (11, 12)
    pos, ids, payloads = 36, [], {}
    for _ in range(count):
        record = blob[pos:pos + 16]
        sid, flag, length = struct.unpack_from("<IIQ", blob, pos)
        pos += 16
        if sealed:
            crc = struct.unpack_from("<I", blob, pos)[0]
            pos += 4
        data = blob[pos:pos + length]
        if len(data) != length:
            fail("section %d runs past the end" % sid)
        if sealed and zlib.crc32(record + data) != crc:
            fail("section %d: CRC %08X, want %08X" % (sid, crc, zlib.crc32(record + data)))
        pos += length
        if flag == 1:
            if form == "raw":
                fail("section %d compressed in a raw blob" % sid)
            want = struct.unpack_from("<I", data, 0)[0]
            data = zlib.decompress(data[4:])
            if len(data) != want:
                fail("section %d inflates to %d, declares %d" % (sid, len(data), want))
        elif flag != 0:
            fail("section %d flag %d" % (sid, flag))
        elif form == "compressed" and length >= 256:
            fail("section %d of %d bytes left raw in a compressed blob" % (sid, length))
        ids.append(sid)
        payloads[sid] = data
    if pos != len(blob):
        fail("%d bytes after the last section" % (len(blob) - pos))
    expected = [i for i in ORDER if i not in OPTIONAL or i in ids]
    if ids != expected:
        fail("section order %r, want %r" % (ids, expected))
    if (22 in ids) != (version in (10, 12)):
        fail("version %d with%s section 22" % (version, "" if 22 in ids else "out"))
    for sid, size in FIXED.items():
        if sid in payloads and len(payloads[sid]) != size:
            fail("section %d is %d bytes, want %d" % (sid, len(payloads[sid]), size))
    if len(payloads[2]) != ram_bytes:
        fail("RAM section %d bytes, want %d" % (len(payloads[2]), ram_bytes))
    cpu = struct.unpack_from("<131I", payloads[1], 0)
    if cpu[98] != leading_bits(cpu[97]):
        fail("word 98 is %d, want the leading-bit count %d of word 97" % (cpu[98], leading_bits(cpu[97])))
    print("inspect_blob: ok version=%d sections=%d word98=%d" % (version, count, cpu[98]))


main()
