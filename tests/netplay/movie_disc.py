"""The movie guest's disc, made at test time: an ISO 9660 volume by genisoimage holding MOVIE.XA,
written out as raw MODE2/2352 sectors (sync, header, subheader, EDC and ECC) in which the
file's sectors are XA-ADPCM audio: every 8th one channel 1 (37800 Hz mono), the others channel
0, all of file 1, the last channel 1 sector marked end of file. The sound is a quiet square wave
so the decoder has something to do. Returns the cue sheet's path."""
import os
import struct
import subprocess

SECTOR = 2048
RAW = 2352
XA_SECTORS = 320
XA_FILE = 1
INTERLEAVE = 8


def _edc_table():
    t = []
    for i in range(256):
        e = i
        for _ in range(8):
            e = (e >> 1) ^ (0xD8018001 if e & 1 else 0)
        t.append(e)
    return t


EDC = _edc_table()
GF_EXP = [0] * 512
GF_LOG = [0] * 256
_x = 1
for _i in range(255):
    GF_EXP[_i] = _x
    GF_LOG[_x] = _i
    _x <<= 1
    if _x & 0x100:
        _x ^= 0x11D
for _i in range(255, 512):
    GF_EXP[_i] = GF_EXP[_i - 255]


def edc(data):
    e = 0
    for b in data:
        e = EDC[(e ^ b) & 0xFF] ^ (e >> 8)
    return e


def _mul(a, b):
    return 0 if a == 0 or b == 0 else GF_EXP[GF_LOG[a] + GF_LOG[b]]


_THIRD = next(v for v in range(1, 256) if _mul(v, 3) == 1)


def _ecc_pass(s, major, minor, mult, inc, out_at):
    # The RSPC parity of bytes 12.. of the sector: major vectors of minor bytes each, two parity
    # bytes a vector (x ^ y = b, 2x ^ y = 2a).
    size = major * minor
    for m in range(major):
        idx = (m >> 1) * mult + (m & 1)
        a = b = 0
        for _ in range(minor):
            t = s[12 + idx]
            idx += inc
            if idx >= size:
                idx -= size
            a = _mul(a ^ t, 2)
            b ^= t
        x = _mul(_mul(a, 2) ^ b, _THIRD)
        s[out_at + m] = x
        s[out_at + m + major] = x ^ b


def _header(s, lba, mode):
    s[0:12] = b"\x00" + b"\xff" * 10 + b"\x00"
    m = lba + 150
    bcd = lambda v: (v // 10) << 4 | v % 10  # noqa: E731
    s[12:16] = bytes((bcd(m // 4500), bcd(m // 75 % 60), bcd(m % 75), mode))


def form1(lba, data):
    s = bytearray(RAW)
    _header(s, lba, 2)
    s[16:24] = b"\x00\x00\x08\x00" * 2
    s[24:2072] = data
    s[2072:2076] = struct.pack("<I", edc(s[16:2072]))
    saved = bytes(s[12:16])
    s[12:16] = b"\x00" * 4          # Mode 2: the header takes no part in the parity
    _ecc_pass(s, 86, 24, 2, 86, 2076)
    _ecc_pass(s, 52, 43, 86, 88, 2248)
    s[12:16] = saved
    return bytes(s)


def xa_sector(lba, channel, last):
    s = bytearray(RAW)
    _header(s, lba, 2)
    submode = 0xE4 if last else 0x64   # (end of file,) real time, form 2, audio
    s[16:24] = bytes((XA_FILE, channel, submode, 0x00)) * 2
    for g in range(18):
        at = 24 + g * 128
        s[at:at + 16] = bytes((0x0C,) * 16)            # shift 12, no filter
        s[at + 16:at + 128] = bytes(((0x11 if (g // 2) % 2 else 0xFF),) * 112)
    s[2348:2352] = struct.pack("<I", edc(s[16:2348]))
    return bytes(s)


def _extent(iso, name):
    # The root directory's record of name: its first sector.
    root = struct.unpack_from("<I", iso, 16 * SECTOR + 156 + 2)[0]
    size = struct.unpack_from("<I", iso, 16 * SECTOR + 156 + 10)[0]
    at, end = root * SECTOR, root * SECTOR + size
    while at < end:
        n = iso[at]
        if n == 0:
            at = (at // SECTOR + 1) * SECTOR
            continue
        ident = iso[at + 33:at + 33 + iso[at + 32]].decode("ascii", "replace")
        if ident.split(";")[0] == name:
            return struct.unpack_from("<I", iso, at + 2)[0]
        at += n
    raise SystemExit("movie_disc: %s not in the volume" % name)


def make(work):
    src = os.path.join(work, "disc_src")
    os.makedirs(src, exist_ok=True)
    with open(os.path.join(src, "MOVIE.XA"), "wb") as f:
        f.write(b"\x00" * (XA_SECTORS * SECTOR))
    iso_path = os.path.join(work, "movie.iso")
    subprocess.run(["genisoimage", "-quiet", "-V", "MOVIE", "-o", iso_path, src], check=True)
    iso = open(iso_path, "rb").read()
    first = _extent(iso, "MOVIE.XA")
    channel1 = [first + i for i in range(XA_SECTORS) if i % INTERLEAVE == 0]
    with open(os.path.join(work, "movie.bin"), "wb") as out:
        for lba in range(len(iso) // SECTOR):
            if first <= lba < first + XA_SECTORS:
                ch = 1 if lba in channel1 else 0
                out.write(xa_sector(lba, ch, lba == channel1[-1]))
            else:
                out.write(form1(lba, iso[lba * SECTOR:(lba + 1) * SECTOR]))
    cue = os.path.join(work, "movie.cue")
    with open(cue, "w") as f:
        f.write('FILE "movie.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
    return cue
