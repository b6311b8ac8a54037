#!/usr/bin/env python3
"""Draws the launcher's pictures into an assets folder: the pad, the brand marks, the box-art
placeholder, the disc-verdict badges, the memory card and the accessory cartridges, as
uncompressed TGA files (the launcher's texture loader reads them), from shapes drawn here.

    tools/launcher_assets.py OUT_DIR      (writes OUT_DIR/img/*.tga)

The pad is the one picture with its own alpha (32 bits per pixel); the others are 24-bit.
"""
import math
import os
import struct
import sys

BG = (10, 12, 20)            # the PlayStation palette's background
SURFACE = (28, 39, 64)
ACCENT = (46, 125, 255)
TEXT = (232, 236, 245)
OK, WARN, BAD, DIM = (70, 227, 155), (245, 178, 60), (229, 72, 72), (126, 138, 163)


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(fill) for _ in range(w * h)]

    def put(self, x, y, rgba):
        if 0 <= x < self.w and 0 <= y < self.h:
            a = rgba[3] / 255.0
            p = self.px[y * self.w + x]
            for i in range(3):
                p[i] = round(p[i] * (1 - a) + rgba[i] * a)
            p[3] = max(p[3], rgba[3])

    def round_rect(self, x0, y0, x1, y1, r, rgb, alpha=255):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                dx = max(x0 + r - x - 0.5, 0, x + 0.5 - (x1 - r))
                dy = max(y0 + r - y - 0.5, 0, y + 0.5 - (y1 - r))
                if dx * dx + dy * dy <= r * r:
                    self.put(x, y, rgb + (alpha,))

    def disc(self, cx, cy, r, rgb, alpha=255):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, rgb + (alpha,))

    def line(self, x0, y0, x1, y1, width, rgb):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            self.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, rgb)

    def write_tga(self, path, alpha):
        bpp = 32 if alpha else 24
        # Image type 2 (true colour), origin top-left (descriptor bit 5), 8 alpha bits when 32.
        header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, self.w, self.h, bpp,
                             0x20 | (8 if alpha else 0))
        body = bytearray()
        for r, g, b, a in self.px:
            body += bytes((b, g, r, a) if alpha else (b, g, r))
        with open(path + ".tmp", "wb") as f:
            f.write(header + bytes(body))
        os.replace(path + ".tmp", path)


def pad(kind):
    c = Canvas(256, 160)
    c.round_rect(24, 30, 232, 118, 40, SURFACE)
    c.disc(64, 110, 40, SURFACE)
    c.disc(192, 110, 40, SURFACE)
    for dx, dy in ((0, -14), (0, 14), (-14, 0), (14, 0)):          # D-pad
        c.round_rect(64 + dx - 7, 74 + dy - 7, 64 + dx + 7, 74 + dy + 7, 2, DIM)
    for (dx, dy), rgb in zip(((0, -16), (16, 0), (0, 16), (-16, 0)), (OK, BAD, ACCENT, (220, 120, 200))):
        c.disc(192 + dx, 74 + dy, 7, rgb)
    if kind != "digital":
        c.disc(100, 112, 15, BG)
        c.disc(156, 112, 15, BG)
    return c


def badge(rgb, mark):
    c = Canvas(64, 64, BG + (255,))
    c.disc(32, 32, 28, rgb)
    if mark == "ok":
        c.line(18, 33, 28, 44, 6, TEXT)
        c.line(28, 44, 47, 22, 6, TEXT)
    elif mark == "bad":
        c.line(20, 20, 44, 44, 6, TEXT)
        c.line(20, 44, 44, 20, 6, TEXT)
    elif mark == "warn":
        c.line(32, 16, 32, 38, 6, TEXT)
        c.disc(32, 47, 4, TEXT)
    else:
        c.line(20, 32, 44, 32, 6, TEXT)
    return c


def brand(rgb):
    c = Canvas(128, 128, BG + (255,))
    c.disc(64, 64, 52, rgb)
    c.disc(64, 64, 34, BG)
    c.disc(64, 64, 14, rgb)
    return c


def boxart():
    c = Canvas(200, 200, SURFACE + (255,))
    c.round_rect(20, 20, 180, 180, 14, BG)
    c.disc(100, 100, 50, DIM)
    c.disc(100, 100, 12, BG)
    return c


def memcard():
    c = Canvas(96, 128, BG + (255,))
    c.round_rect(10, 8, 86, 120, 8, DIM)
    c.round_rect(22, 20, 74, 60, 4, SURFACE)
    for x in range(20, 80, 10):
        c.round_rect(x, 100, x + 6, 116, 1, WARN)
    return c


def cart(rgb):
    c = Canvas(96, 96, BG + (255,))
    c.round_rect(14, 10, 82, 86, 6, rgb)
    c.round_rect(26, 22, 70, 54, 4, BG)
    return c


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: launcher_assets.py OUT_DIR")
    out = os.path.join(sys.argv[1], "img")
    os.makedirs(out, exist_ok=True)
    pictures = {
        "pad.tga": (pad("dual"), True),
        "pad_analog.tga": (pad("analog"), True),
        "pad_digital.tga": (pad("digital"), True),
        "brand_mark.tga": (brand((154, 92, 255)), False),
        "brand_psx.tga": (brand(ACCENT), False),
        "boxart.tga": (boxart(), False),
        "verdict_ok.tga": (badge(OK, "ok"), False),
        "verdict_warn.tga": (badge(WARN, "warn"), False),
        "verdict_bad.tga": (badge(BAD, "bad"), False),
        "verdict_none.tga": (badge(DIM, "none"), False),
        "memcard.tga": (memcard(), False),
        "cart_empty.tga": (cart(DIM), False),
        "cart_red.tga": (cart(BAD), False),
        "cart_blue.tga": (cart(ACCENT), False),
        "cart_yellow.tga": (cart(WARN), False),
        "cart_green.tga": (cart(OK), False),
        "tpak_empty.tga": (cart(SURFACE), False),
    }
    for name, (canvas, alpha) in pictures.items():
        canvas.write_tga(os.path.join(out, name), alpha)


if __name__ == "__main__":
    main()
