#!/usr/bin/env python3
"""Makes the patch fixtures of the launcher's patch appliers, from the published descriptions of
IPS, IPS32 and BPS version 1: good patches, and hostile ones made by editing their bytes.

    rom_patch_fixtures.py cases DIR   the test table: NAME.src, NAME.patch, NAME.want (absent
                                      when the patch is refused) and cases.txt, one
                                      "NAME APPLIERS DETECT" a line (APPLIERS: rom, ips, bps
                                      joined by commas; DETECT: the format code, or - )
    rom_patch_fixtures.py seeds DIR   fuzz seeds: the source length (2 bytes, little-endian),
                                      the source, then the patch
    rom_patch_fixtures.py bench DIR   ips16 and bps16: 16 MiB images with patches over them
"""
import os
import random
import struct
import sys
import zlib

CAP = 512 << 20


def ips(records, form="PATCH", end=True, tail=b""):
    """records: ("data", offset, bytes) or ("run", offset, count, fill)."""
    width = 3 if form == "PATCH" else 4
    out = bytearray(form.encode())
    for r in records:
        out += r[1].to_bytes(width, "big")
        if r[0] == "data":
            out += len(r[2]).to_bytes(2, "big") + r[2]
        else:
            out += b"\0\0" + r[2].to_bytes(2, "big") + bytes([r[3]])
    if end:
        out += b"EOF" if width == 3 else b"EEOF"
    return bytes(out) + tail


def number(v):
    out = bytearray()
    while True:
        x = v & 0x7F
        v >>= 7
        if v == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        v -= 1


def action(a):
    """("sr", n), ("tr", bytes), ("sc", delta, n), ("tc", delta, n) or ("raw", bytes)."""
    kind = a[0]
    if kind == "raw":
        return a[1]
    if kind == "sr":
        return number((a[1] - 1) << 2)
    if kind == "tr":
        return number((len(a[1]) - 1) << 2 | 1) + a[1]
    delta, n = a[1], a[2]
    return number((n - 1) << 2 | (2 if kind == "sc" else 3)) + number(abs(delta) << 1 | (delta < 0))


def bps(source, target, actions, metadata=b"", source_size=None, target_size=None, header=None):
    body = header if header is not None else (
        b"BPS1" + number(len(source) if source_size is None else source_size) +
        number(len(target) if target_size is None else target_size) + number(len(metadata)) + metadata)
    body += b"".join(action(a) for a in actions)
    body += struct.pack("<II", zlib.crc32(source), zlib.crc32(target))
    return body + struct.pack("<I", zlib.crc32(body))


def cases():
    """(name, appliers, detect, source, patch, want or None)."""
    abc = b"ABCDEFGH"
    fox = b"The quick brown fox jumps over the lazy dog"
    fox_target = (b"The " + b"slow " + fox[10:20] + fox[26:31] + b"slow " + b"ab" + b"ababab" + fox[37:40])
    fox_actions = [("sr", 4), ("tr", b"slow "), ("sc", 10, 10), ("sc", 6, 5), ("tc", 4, 5), ("tr", b"ab"),
                   ("tc", 20, 6), ("sr", 3)]
    good_bps = bps(fox, fox_target, fox_actions, metadata=b"<meta>fixture</meta>")
    out = [
        ("ips_eof_copies_source", "rom,ips", 1, abc, ips([]), abc),
        ("ips_eof_empty_source", "rom,ips", 1, b"", ips([]), b""),
        ("ips_record_in_place", "rom,ips", 1, abc, ips([("data", 2, b"xy")]), b"ABxyEFGH"),
        ("ips_record_past_end_grows", "rom,ips", 1, b"AB", ips([("data", 5, b"Z")]), b"AB\0\0\0Z"),
        ("ips_run_in_place", "rom,ips", 1, abc, ips([("run", 1, 4, 0x2A)]), b"A****FGH"),
        ("ips_run_past_end_grows", "rom,ips", 1, b"AB", ips([("run", 4, 3, 0x72)]), b"AB\0\0rrr"),
        ("ips_builds_from_nothing", "rom,ips", 1, b"", ips([("data", 3, b"hi")]), b"\0\0\0hi"),
        ("ips_no_eof", "rom,ips", 1, abc, ips([("data", 0, b"z")], end=False), b"zBCDEFGH"),
        ("ips_no_eof_one_stray", "rom,ips", 1, abc, ips([("data", 0, b"z")], end=False, tail=b"\1"), b"zBCDEFGH"),
        ("ips_no_eof_two_stray", "rom,ips", 1, abc, ips([("data", 0, b"z")], end=False, tail=b"\1\2"), b"zBCDEFGH"),
        ("ips_after_eof_ignored", "rom,ips", 1, abc, ips([("data", 0, b"z")], tail=b"\0\0\1\0\1Q"), b"zBCDEFGH"),
        ("ips_cut_in_size", "rom,ips", 1, abc, b"PATCH\0\0\1\0", None),
        ("ips_cut_in_data", "rom,ips", 1, abc, b"PATCH\0\0\1\0\4xy", None),
        ("ips_cut_in_run", "rom,ips", 1, abc, b"PATCH\0\0\1\0\0\0\4", None),
        ("ips_short", "rom,ips", 1, abc, b"PATCHEO", None),
        ("ips32_above_16mib", "rom,ips", 2, abc, ips([("data", 0x01000010, b"Q")], form="IPS32"),
         abc + bytes(0x01000010 - len(abc)) + b"Q"),
        ("ips32_eeof_ends", "rom,ips", 2, abc, ips([("run", 6, 2, 0x2D)], form="IPS32", tail=b"\0\0\0\0\0\1Q"),
         b"ABCDEF--"),
        ("unknown_magic", "rom,ips,bps", 0, abc, b"PATCX\0\0\1\0\1QEOF", None),
        ("bps_good", "rom,bps", 3, fox, good_bps, fox_target),
        ("bps_good_not_ips", "ips", 3, fox, good_bps, None),
        ("bps_other_source_crc", "rom,bps", 3, fox.replace(b"lazy", b"hazy"), good_bps, None),
        ("bps_other_source_size", "rom,bps", 3, fox, bps(fox, fox_target, fox_actions, source_size=len(fox) + 1), None),
        ("bps_target_copy_repeats", "rom,bps", 3, b"abc", bps(b"abc", b"aaaaaa", [("sr", 1), ("tc", 0, 5)]), b"aaaaaa"),
        ("bps_target_copy_at_output", "rom,bps", 3, b"abc", bps(b"abc", b"abb", [("sr", 1), ("tc", 1, 2)]), None),
        ("bps_target_copy_below_zero", "rom,bps", 3, b"abc", bps(b"abc", b"abb", [("sr", 1), ("tc", -1, 2)]), None),
        ("bps_source_copy_past_source", "rom,bps", 3, b"abc", bps(b"abc", b"abcd", [("sc", 1, 4)]), None),
        ("bps_source_read_past_source", "rom,bps", 3, b"abc", bps(b"abc", b"abcd", [("sr", 4)]), None),
        ("bps_target_read_into_footer", "rom,bps", 3, b"abc", bps(b"abc", b"abcdef", [("raw", number(5 << 2 | 1))]), None),
        ("bps_write_past_target", "rom,bps", 3, b"abc", bps(b"abc", b"ab", [("sr", 3)]), None),
        ("bps_eleven_byte_number", "rom,bps", 3, b"abc",
         bps(b"abc", b"abc", [("sr", 3)], header=b"BPS1" + number(3) + number(3) + b"\0" * 10 + b"\x80"), None),
        ("bps_runs_out_of_actions", "rom,bps", 3, b"abc", bps(b"abc", b"abc", [("sr", 2)]), None),
        ("bps_bytes_after_target_full", "rom,bps", 3, b"abc", bps(b"abc", b"abc", [("sr", 3), ("raw", b"\x80")]), None),
        ("bps_wrong_target_crc", "rom,bps", 3, b"abc", bps(b"abc", b"abd", [("sr", 3)]), None),
        ("bps_empty_target", "rom,bps", 3, b"abc", bps(b"abc", b"", []), b""),
        ("bps_empty_target_with_action", "rom,bps", 3, b"abc", bps(b"abc", b"", [("sr", 1)]), None),
        ("bps_bare_magic", "rom,ips,bps", 3, b"", b"BPS1", None),
        ("bps_under_19_bytes", "rom,bps", 3, b"", bps(b"", b"", [])[:18], None),
        # Above the cap: refused before anything is allocated.
        ("cap_ips32_at_ffffff00", "rom,ips", 2, abc, ips([("data", 0xFFFFFF00, b"Q" * 16)], form="IPS32"), None),
        ("cap_ips32_run_one_over", "rom,ips", 2, abc, ips([("run", CAP + 1 - 0x100, 0x100, 7)], form="IPS32"), None),
        ("cap_bps_target_2_40", "rom,bps", 3, b"abc", bps(b"abc", b"abc", [("sr", 3)], target_size=1 << 40), None),
        ("cap_bps_target_one_over", "rom,bps", 3, b"abc", bps(b"abc", b"abc", [("sr", 3)], target_size=CAP + 1), None),
    ]
    return out


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_cases(folder):
    os.makedirs(folder, exist_ok=True)
    lines = []
    for name, appliers, detect, source, patch, want in cases():
        write(os.path.join(folder, name + ".src"), source)
        write(os.path.join(folder, name + ".patch"), patch)
        if want is not None:
            write(os.path.join(folder, name + ".want"), want)
        lines.append("%s %s %s\n" % (name, appliers, detect))
    # Exactly the cap: an IPS32 run whose end is the 512 MiB boundary (the test checks its bytes).
    write(os.path.join(folder, "cap_exact.patch"), ips([("run", CAP - 0x100, 0x100, 7)], form="IPS32"))
    with open(os.path.join(folder, "cases.txt"), "w") as f:
        f.writelines(lines)


def write_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    for name, _, _, source, patch, _ in cases():
        if len(source) < 0x10000:
            write(os.path.join(folder, name), struct.pack("<H", len(source)) + source + patch)


def write_bench(folder):
    """ips16: records of 60000 bytes over a 16 MiB source, every byte of the output written.
    bps16: the source with 64-byte target reads every 4 KiB and a source and a target copy in
    every 64 KiB."""
    os.makedirs(folder, exist_ok=True)
    size = 16 << 20
    rng = random.Random(125)
    source = rng.randbytes(size)
    records = []
    for offset in range(0, size, 60000):
        n = min(60000, size - offset)
        records.append(("data", offset, rng.randbytes(n)))
    write(os.path.join(folder, "ips16.src"), source)
    write(os.path.join(folder, "ips16.patch"), ips(records))

    target = bytearray()
    actions = []
    source_rel = target_rel = 0
    while len(target) < size:
        at = len(target)
        if at % 65536 == 0 and at >= 65536:
            actions.append(("sc", at - 8192 - source_rel, 256))
            target += source[at - 8192:at - 8192 + 256]
            source_rel = at - 8192 + 256
            actions.append(("tc", at - 512 - target_rel, 256))
            for i in range(256):
                target.append(target[at - 512 + i])
            target_rel = at - 512 + 256
            continue
        n = min(4096 - 64, size - at)
        actions.append(("sr", n))
        target += source[at:at + n]
        if len(target) < size:
            n = min(64, size - len(target))
            data = rng.randbytes(n)
            actions.append(("tr", data))
            target += data
    write(os.path.join(folder, "bps16.src"), source)
    write(os.path.join(folder, "bps16.patch"), bps(source, bytes(target), actions))
    write(os.path.join(folder, "bps16.want"), bytes(target))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("cases", "seeds", "bench"):
        sys.exit(__doc__)
    {"cases": write_cases, "seeds": write_seeds, "bench": write_bench}[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
