"""Seeds of fuzz_mod_snapshot_blob: "MSNP" blobs for the target's providers "fz-a" (layout 1),
"fz-b" (layout 2) and the guard "fz-0" (legacy layout 3), good ones and near misses, written
into the folder named on the command line."""
import os
import struct
import sys


def blob(records, version=1, reserved=0, count=None):
    out = b"MSNP" + struct.pack("<III", version, len(records) if count is None else count, reserved)
    for layout, name, payload in records:
        out += struct.pack("<III", layout, len(name), len(payload)) + name + payload
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    a, b, g = (1, b"fz-a", b"AAAA"), (2, b"fz-b", b"BBBB"), (3, b"fz-0", b"gg")
    seeds = {
        "good": blob([a, b]),
        "guard": blob([g, a, b]),
        "descending": blob([b, a]),
        "twice": blob([a, a, b]),
        "inactive": blob([a, b, (1, b"fz-c", b"CCCC")]),
        "count0": blob([a, b], count=0),
        "long-name": blob([a, b, (1, b"z" * 97, b"")]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
