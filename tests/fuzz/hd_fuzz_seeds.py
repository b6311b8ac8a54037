#!/usr/bin/env python3
"""Writes the seed inputs of the HD texture fuzz targets into a folder: small images of each
format (PNG written here, JPEG and WebP by cjpeg and cwebp when they are installed) behind
their budget byte, upload-tracking states, and HD movie indexes behind their flag byte. Made at run time: no binary seed is kept."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def png(width, height, alpha_hole=False):
    rows = b""
    for y in range(height):
        rows += b"\0" + bytes(
            v for x in range(width)
            for v in ((x * 7) & 255, (y * 13) & 255, (x ^ y) & 255, 0 if alpha_hole and x == y else 255))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def tracking_state(next_serial, uploads):
    out = b"HDT1" + struct.pack("<IQQ", 1, next_serial, len(uploads))
    for serial, width, height, fragments in uploads:
        out += struct.pack("<QIHHI", serial, 0x1234, width, height, len(fragments))
        for f in fragments:
            out += struct.pack("<6H", *f)
    return out


def images(folder):
    small = png(8, 6)
    seeds = {"png": small, "png_hole": png(5, 5, True), "png_header": small[:33]}
    work = tempfile.mkdtemp()
    try:
        with open(os.path.join(work, "in.png"), "wb") as f:
            f.write(png(16, 16))
        with open(os.path.join(work, "in.ppm"), "wb") as f:
            f.write(b"P6\n4 4\n255\n" + bytes(range(48)))
        tools = [("webp_lossy", ["cwebp", "-quiet", "-q", "50"], "in.png"),
                 ("webp_lossless", ["cwebp", "-quiet", "-lossless"], "in.png")]
        for name, cmd, src in tools:
            if shutil.which(cmd[0]):
                out = os.path.join(work, name)
                subprocess.run(cmd + [os.path.join(work, src), "-o", out], check=True)
                seeds[name] = open(out, "rb").read()
        if shutil.which("cjpeg"):
            out = os.path.join(work, "jpeg")
            subprocess.run(["cjpeg", "-outfile", out, os.path.join(work, "in.ppm")], check=True)
            seeds["jpeg"] = open(out, "rb").read()
    finally:
        shutil.rmtree(work)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"\xff" + data)   # the budget byte: no budget of its own


def states(folder):
    seeds = {
        "empty": tracking_state(1, []),
        "one": tracking_state(2, [(1, 32, 32, [(0, 0, 32, 32, 0, 0)])]),
        "cut": tracking_state(4, [(1, 64, 64, [(0, 0, 64, 16, 0, 0), (0, 32, 64, 32, 0, 32), (0, 16, 16, 16, 0, 16),
                                               (32, 16, 32, 16, 32, 16)]),
                                  (3, 48, 16, [(1000, 40, 24, 16, 0, 0), (0, 40, 24, 16, 24, 0)])]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def movie_index(version, frames, grid_w, grid_h, lbas=None, **fields):
    head = dict(per=1, num=0, den=0, cw=0, ch=0, rw=0, rh=0, xo=0, yo=0, first=0, last=1000)
    head.update(fields)
    out = b"FMVHD003" if version == 3 else b"FMVHD002"
    out += struct.pack("<10I2i", frames, grid_w, grid_h, head["per"], head["num"], head["den"], head["cw"], head["ch"],
                       head["rw"], head["rh"], head["xo"], head["yo"])
    if version == 3:
        out += struct.pack("<2i", head["first"], head["last"])
    out += bytes((k * 29 + c * 7) & 255 for k in range(frames) for c in range(grid_w * grid_h))
    if version == 3:
        out += b"".join(struct.pack("<i", v) for v in (lbas or range(frames)))
    return out


def indexes(folder):
    seeds = {
        "v2_legacy": b"\x01" + movie_index(2, 3, 16, 9),
        "v2_refused": b"\x00" + movie_index(2, 3, 16, 9),
        "v3_band": b"\x00" + movie_index(3, 4, 8, 6, [10, 20, 30, 40], ch=200, rh=240, yo=-1, xo=-1, cw=300, rw=320),
        "v3_subframes": b"\x00" + movie_index(3, 2, 32, 32, per=4, num=15, den=1, rw=8192, rh=8192, cw=8192, ch=8192),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    target, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    {"fuzz_texture_image": images, "fuzz_hd_tracking_state": states, "fuzz_fmv_hd_index": indexes}[target](folder)
