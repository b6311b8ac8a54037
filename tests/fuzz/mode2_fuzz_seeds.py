#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_mod_mode2 into a folder: small ISO 9660 volumes made by
genisoimage, each turned into Mode 2 Form 1 sector bodies (2336 bytes: the subheader twice, the
user data, no error correction) and cut to the sectors from the volume descriptor on, which is
what the target reads. Made at run time: no binary seed is kept.

    mode2_fuzz_seeds.py TARGET FOLDER
"""
import os
import subprocess
import sys
import tempfile

SUBHEADER = bytes([0, 0, 0x08, 0]) * 2   # file 0, channel 0, submode data (Form 1), coding 0
TREES = {
    "flat": {"TOP.DAT": b"T" * 5000},
    "nested": {"DIR/FILE.BIN": b"F" * 3000, "DIR/SUB/NESTED.TXT": b"nested text\n", "TOP.DAT": b"T" * 100},
    # A directory of two sectors: enough names (of empty files, which take no sector) that its
    # records run past the first one.
    "wide": {"DIR/F%02d.BIN" % i: b"w" * (i // 59) * 700 for i in range(60)},
}


def volume(files):
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        for name, data in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        image = os.path.join(work, "image.iso")
        subprocess.run(["genisoimage", "-quiet", "-iso-level", "1", "-no-pad", "-V", "SEED", "-o", image, root],
                       check=True)
        with open(image, "rb") as f:
            return f.read()


def main():
    target, folder = sys.argv[1], sys.argv[2]
    if target != "fuzz_mod_mode2":
        sys.exit("mode2_fuzz_seeds.py: no seeds for " + target)
    os.makedirs(folder, exist_ok=True)
    for name, files in TREES.items():
        cooked = volume(files)
        bodies = b"".join(SUBHEADER + cooked[at:at + 2048] + bytes(280) for at in range(16 * 2048, len(cooked), 2048))
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bodies)


if __name__ == "__main__":
    main()
