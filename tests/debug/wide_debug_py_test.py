"""Wide pictures through the debug server of psxzorvek: the kit's ws_scene program (booted from
its ROM, with the game.toml the build wrote from its symbols, so the widescreen engine engages
at the game's entry) in a hidden window under Xvfb on the software renderer. display_aspect
16:9 widens it; wide_shot then writes the picture psxrun's --png-wide writes, and the other wide
rows answer with files, and the host's present ring shows the wide path. On ws_scene_twice, which
draws each picture twice, 60 FPS smoothing presents the average of a repeated wide picture and
the next. PSXZORVEK, PSXRUN and GUEST_DIR name the programs and the kit's output.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debug_client as dc  # noqa: E402

PSXZORVEK = os.environ.get("PSXZORVEK", "psxzorvek")
PSXRUN = os.environ.get("PSXRUN", "psxrun")
GUEST_DIR = os.environ.get("GUEST_DIR", ".")
READY = "psxzorvek runtime: executing from PC="
RESULT = 0x80100000


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def decode_any_png(data):
    """(width, height, rgb bytes) of an 8-bit RGB PNG with any row filters."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, out, prev = zlib.decompress(idat), 3 * w, bytearray(), bytearray(3 * w)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[f]) & 0xFF
        out += line
        prev = line
    return w, h, bytes(out)


class SceneProgram(unittest.TestCase):
    """psxzorvek on a kit scene (SCENE) in a hidden window with the debug server, with ENV added."""
    SCENE = "ws_scene"
    ENV = {}

    @classmethod
    def setUpClass(cls):
        if not dc.have_xvfb() or not shutil.which("genisoimage"):
            raise unittest.SkipTest("Xvfb or genisoimage missing")
        scene = cls.SCENE
        cls.dir = tempfile.mkdtemp(prefix="psx-wide-")
        shutil.copy2(PSXZORVEK, os.path.join(cls.dir, "psxzorvek"))
        shutil.copy2(os.path.join(GUEST_DIR, scene + ".toml"), os.path.join(cls.dir, "game.toml"))
        shutil.copy2(os.path.join(GUEST_DIR, scene + ".exe"), os.path.join(cls.dir, scene + ".exe"))
        # A title needs a disc; the program comes from the kit ROM, so any image does.
        src = os.path.join(cls.dir, "src")
        os.makedirs(src)
        with open(os.path.join(src, "SYSTEM.CNF"), "w", newline="") as f:
            f.write("BOOT = cdrom:\\%s.EXE;1\r\n" % scene.upper())
        cls.disc = os.path.join(cls.dir, "disc.iso")
        subprocess.run(["genisoimage", "-quiet", "-V", scene.upper(), "-o", cls.disc, src], check=True)
        shutil.rmtree(src)
        cls.state = os.path.join(cls.dir, "state")
        env = {"PSX_STATE_DIR": cls.state, "SDL_AUDIO_DRIVER": "dummy"}
        env.update(cls.ENV)

        def make(port):
            args = [*dc.ON_DISPLAY, os.path.join(cls.dir, "psxzorvek"), "--hidden-window", "--renderer", "software",
                    "--debug-port", str(port), "--bios", os.path.join(GUEST_DIR, scene + ".rom"), "--disc", cls.disc]
            return dc.Program(args, env=env, stderr=subprocess.STDOUT)
        cls.program, cls.port, ready = dc.start_listening(make, READY)
        if not ready:
            cls.program.close()
            shutil.rmtree(cls.dir, True)
            raise AssertionError("\n".join(cls.program.output()))

    @classmethod
    def tearDownClass(cls):
        try:
            dc.request(cls.port, json.dumps({"cmd": "quit"}), timeout=10.0)
            cls.program.wait(10.0)
        finally:
            cls.program.close()
            shutil.rmtree(cls.dir, True)

    def cmd(self, **req):
        return dc.request(self.port, json.dumps(req), timeout=60.0)

    def scene(self):
        """The scene's frame, objects drawn, objects culled and gameplay word."""
        r = self.cmd(cmd="read_ram", addr="%X" % RESULT, len=28)
        return struct.unpack("<7I", bytes.fromhex(r["hex"]))[3:]

    def assert_same_picture(self, got, want, what):
        """Sizes equal and every pixel equal (counted, as a diff of whole pictures is slow)."""
        self.assertEqual(got[:2], want[:2], what)
        differ = sum(1 for i in range(0, len(want[2]), 3) if got[2][i:i + 3] != want[2][i:i + 3])
        self.assertEqual(differ, 0, what + ": pixels that differ")

    def wait_for(self, predicate, what, timeout=60.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if predicate():
                return
            time.sleep(0.05)
        self.fail("timed out waiting: " + what)

    def widen(self):
        """Gameplay frames (from 128 on), then 16:9 with both buffers drawn wide."""
        self.wait_for(lambda: self.scene()[0] >= 130 and self.scene()[3] == 1, "gameplay frames")
        self.assertEqual(self.cmd(cmd="display_aspect", num=16, den=9)["ok"], True)
        self.wait_for(lambda: self.scene()[2] == 0, "the culls widen")
        widened = self.scene()[0]
        self.wait_for(lambda: self.scene()[0] >= widened + 4, "frames drawn wide")


class WideDebug(SceneProgram):

    def test_wide_rows_refuse_at_43_then_write_the_wide_picture(self):
        # Gameplay from frame 128 on (frames 64..127 are its menu).
        self.wait_for(lambda: self.scene()[0] >= 130 and self.scene()[3] == 1, "gameplay frames")
        self.assertEqual(self.cmd(cmd="wide_shot", path="early.png"),
                         {"id": 0, "ok": False, "error": "native-wide not engaged (extra=0; need a wide game frame)"})
        self.assertEqual(self.scene()[2], 3, "three objects culled at 4:3")
        for bad in ({"num": 4, "den": 5}, {"num": 100, "den": 9}, {}):
            self.assertEqual(self.cmd(cmd="display_aspect", **bad),
                             {"id": 0, "ok": False, "error": "invalid display aspect (4:3 or wider, terms 1..99)"}, bad)
        self.assertEqual(self.cmd(cmd="display_aspect", num=16, den=9),
                         {"id": 0, "ok": True, "num": 16, "den": 9, "adaptive": 0})
        self.wait_for(lambda: self.scene()[2] == 0, "the culls widen")
        # Both buffers drawn since the wide surface was made.
        widened = self.scene()[0]
        self.wait_for(lambda: self.scene()[0] >= widened + 4, "frames drawn wide")

        # The host's present ring: the wide frames are presented on the wide path, 426 wide, with
        # the native-wide offset of both margins.
        ring = self.cmd(cmd="present_ring", n=4)
        self.assertTrue(ring["ok"], ring)
        self.assertEqual(len(ring["events"]), 4, ring)
        for event in ring["events"]:
            self.assertEqual((event[2], event[3], event[4], event[10]), ("wide", 426, 320, 106), ring)
            # The engine's record: a gameplay frame not shown at 4:3, its objects projected by the GTE.
            self.assertEqual((event[6], event[7]), (1, 0), ring)
            self.assertGreater(event[11], 0, ring)
        self.assertEqual(ring["events"][-1][0], ring["total"] - 1)

        reply = self.cmd(cmd="wide_shot", path="wide.png")
        self.assertEqual(reply, {"id": 0, "ok": True, "path": os.path.join(self.state, "shots", "wide.png"),
                                 "width": 426, "height": 240})
        with open(reply["path"], "rb") as f:
            shot = dc.decode_png(f.read())
        # Every gameplay frame draws the same picture: psxrun's of frame 30 is the one to match.
        png = os.path.join(self.dir, "psxrun_wide.png")
        subprocess.run([PSXRUN, "--exe", os.path.join(GUEST_DIR, "ws_scene.exe"), "--game-toml",
                        os.path.join(GUEST_DIR, "ws_scene.toml"), "--frames", "30", "--widescreen", "16:9",
                        "--png-wide", png], check=True, capture_output=True)
        with open(png, "rb") as f:
            want = decode_any_png(f.read())
        self.assert_same_picture(shot, want, "wide_shot against psxrun --png-wide")

        hires = self.cmd(cmd="screenshot_wide_hires", path="hires.png")
        self.assertEqual((hires["ok"], hires["width"], hires["height"], hires["scale"]), (True, 426, 240, 1))
        with open(hires["path"], "rb") as f:
            self.assert_same_picture(dc.decode_png(f.read()), shot, "the display band of the wide surface")
        full = self.cmd(cmd="wide_full", path="full.png")
        self.assertEqual((full["ok"], full["width"]), (True, 426))
        self.assertTrue(os.path.getsize(full["path"]) > 0)
        mark = self.cmd(cmd="capture_mark", op="mark")
        self.assertEqual(mark["wide_ok"], 1, mark)
        with open(mark["wide_path"], "rb") as f:
            self.assert_same_picture(dc.decode_png(f.read()), shot, "the marked frame's wide picture")
        self.assertEqual(self.cmd(cmd="capture_mark", op="release")["frozen"], 0)
        plain = self.cmd(cmd="screenshot")
        self.assertEqual((plain["path"], plain["width"]), (os.path.join(self.state, "shots", "psx_wide.png"), 426),
                         "a screenshot while native-wide is engaged is the wide one")


class SmoothWideDebug(SceneProgram):
    """ws_scene_twice draws each picture twice (its HUD bar red, then blue); with 60 FPS smoothing
    the present after a repeated picture is the average of it and the new one."""
    SCENE = "ws_scene_twice"
    ENV = {"PSX_SMOOTH_60FPS": "1"}

    def shot_pair(self):
        """The pictures of two consecutive presents: the second shot is staged by the present that
        takes the first, so nothing lands in between."""
        names = ("p.png", "pq.png")
        seq = self.cmd(cmd="present_shot", path=names[0], then=names[1])
        self.assertTrue(seq["ok"], seq)
        paths = [os.path.join(self.state, "shots", name) for name in names]
        self.wait_for(lambda: all(os.path.exists(path) for path in paths), "two present shots")   # each written whole
        pictures = []
        for path in paths:
            with open(path, "rb") as f:
                pictures.append(dc.decode_png(f.read()))
            os.remove(path)
        return pictures

    def test_a_repeated_wide_picture_then_the_average_with_the_next(self):
        self.widen()
        # The shot is the window's canvas, the wide picture scaled to its width; the HUD bar (4:3
        # X 8..71, Y 8..15) lies 53 columns right in the wide picture.
        def at(picture, x, y):
            scale = picture[0] / 426.0
            return 3 * (int(y * scale) * picture[0] + int(x * scale))

        def hud(picture):
            i = at(picture, 53 + 40, 12)
            return tuple(picture[2][i:i + 3])

        # The average of equal pixels is the pixel with the low bit of each channel cleared (one
        # step, also where the canvas scaling mixes neighbours).
        def outside_hud_differs(a, b):
            scale, w = a[0] / 426.0, a[0]
            return sum(1 for i in range(len(a[2])) if abs(a[2][i] - b[2][i]) > 1 and
                       not (56 * scale <= i // 3 % w < 130 * scale and i // 3 // w < 20 * scale))
        # Presents alternate between a repeated picture and an average, so a pair that starts on
        # the repeated one shows P then PQ; one that starts on an average is taken again.
        for attempt in range(20):
            p, pq = self.shot_pair()
            self.assertEqual(p[:2], pq[:2])
            self.assertEqual(p[0] * 9, p[1] * 16, "the 16:9 canvas the wide picture fills")
            r, g, b = hud(p)
            level = max(r, b)
            if g == 0 and (r == 0) != (b == 0) and hud(pq) == (level >> 1, 0, level >> 1):
                self.assertEqual(outside_hud_differs(p, pq), 0, "elsewhere the two pictures are equal")
                return
        self.fail("no present of a pure picture followed by the average with the next")


if __name__ == "__main__":
    unittest.main()
