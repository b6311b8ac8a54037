"""Seeds of fuzz_resident_pack: resident pack files ("PSXRES01" version 1) written here from the
format's own description with Python's hashlib, good ones (one file, shared blobs, derived
blobs with an empty one) and near misses (one with counts whose table size wraps in
32 bits), into the folder named on the command line."""
import hashlib
import os
import struct
import sys


def pack(files, derived=(), key=b"k" * 32, version=1, data_size=None, flip=None):
    """files: (lba, size, bytes) with bytes whole sectors; derived: (file, tag, key16, bytes)."""
    blobs, index, data = [], {}, b""

    def add(b):
        nonlocal data
        digest = hashlib.sha256(b).digest()
        if digest in index:
            return index[digest]
        offset = (len(data) + 15) // 16 * 16
        data += b"\0" * (offset - len(data)) + b
        blobs.append((offset, len(b), digest))
        index[digest] = len(blobs) - 1
        return index[digest]

    frecs = [(lba, size, len(b), 1, add(b)) for lba, size, b in files]
    drecs = [(f, tag, k, add(b)) for f, tag, k, b in derived]
    head = b"PSXRES01" + struct.pack("<IIII", version, len(frecs), len(drecs), len(blobs)) + key
    head += struct.pack("<Q", len(data) if data_size is None else data_size)
    for r in frecs:
        head += struct.pack("<5I", *r)
    for f, tag, k, blob in drecs:
        head += struct.pack("<II", f, tag) + k + struct.pack("<I", blob)
    for offset, size, digest in blobs:
        head += struct.pack("<QII", offset, size, 0) + digest
    out = bytearray(head + hashlib.sha256(head).digest() + data)
    if flip is not None:
        out[flip] ^= 1
    return bytes(out)


def wrapped(key=b"k" * 32):
    """One file and 0x5555557 blobs: the table size 20 + 48 * B is 2**32 + 100, so a reader that
    sums the counts in 32 bits sees 100 table bytes; the file is laid out (and sealed) for that."""
    blobs = 0x5555557
    t32 = (20 + 48 * blobs) & 0xFFFFFFFF
    data = b"\x11" * 2048
    head = b"PSXRES01" + struct.pack("<IIII", 1, 1, 0, blobs) + key + struct.pack("<Q", len(data))
    head += struct.pack("<5I", 24, 2048, 2048, 1, 0)
    head += struct.pack("<QII", 0, 2048, 0) + hashlib.sha256(data).digest()
    head += b"\0" * (64 + t32 - len(head))
    return head + hashlib.sha256(head).digest() + data


def main(folder):
    os.makedirs(folder, exist_ok=True)
    s1, s2 = bytes(range(256)) * 8, b"\x5a" * 4096
    seeds = {
        "one": pack([(24, 2048, s1)]),
        "shared": pack([(24, 2000, s1), (30, 2048, s1), (40, 4096, s2)]),
        "derived": pack([(24, 2048, s1), (26, 3000, s2)], [(0, 7, b"d" * 16, b"abc"), (1, 8, b"\0" * 16, b"")]),
        "version2": pack([(24, 2048, s1)], version=2),
        "data-size": pack([(24, 2048, s1)], data_size=4096),
        "flipped-table": pack([(24, 2048, s1)], flip=70),
        "flipped-data": pack([(24, 2048, s1)], flip=64 + 20 + 48 + 32 + 9),
        "wrapped-counts": wrapped(),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
