"""HD movie frames in psxzorvek's own present: the kit's fmv_hd_frames24 program (booted from its
ROM) plays eight pictures of grey cells on a 24-bit display, an MDEC decode at each change, again
and again, in a hidden window under Xvfb on the OpenGL renderer. With an HD movie folder written
here from the same generator (its signatures, one plain-coloured 640 x 480 frame per picture) the
debug server's present shots show the HD frames; with the folder switched off they show the grey
cells. PSXZORVEK and GUEST_DIR name the program and the kit's output.
"""
import json
import os
import shutil
import subprocess
import struct
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import debug_client as dc  # noqa: E402

PSXZORVEK = os.environ.get("PSXZORVEK", "psxzorvek")
GUEST_DIR = os.environ.get("GUEST_DIR", ".")
READY = "psxzorvek runtime: executing from PC="
FRAMES, GRID_W, GRID_H = 8, 16, 9   # tests/guest/gpu/fmv_hd_frames.h


def cell5(k, i, j):
    """fmv_cell5 of fmv_hd_frames.h: the 5-bit grey of cell (i, j) of picture k."""
    x = ((k * 4096 + j * 64 + i + 1) * 2654435761) & 0xFFFFFFFF
    x ^= x >> 15
    x = (x * 2246822519) & 0xFFFFFFFF
    x ^= x >> 13
    return x & 31


def widen(c):
    return c << 3 | c >> 2


def hd_colour(k):
    return (40 + 20 * k, 200 - 15 * k, 90 + 10 * k)


def png(width, height, rgb):
    """An 8-bit RGB PNG of one colour."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height, 1)) + chunk(b"IEND", b""))


def write_movie(root):
    """A version-2 movie of FRAMES source frames, the whole picture sampled, one HD frame each."""
    movie = os.path.join(root, "movie")
    os.makedirs(os.path.join(movie, "frames"))
    header = b"FMVHD002" + struct.pack("<6I4I2i", FRAMES, GRID_W, GRID_H, 1, 0, 0, 0, 0, 0, 0, 0, 0)
    signatures = bytes(widen(cell5(k, i, j)) for k in range(FRAMES) for j in range(GRID_H) for i in range(GRID_W))
    with open(os.path.join(movie, "index.bin"), "wb") as f:
        f.write(header + signatures)
    for k in range(FRAMES):
        with open(os.path.join(movie, "frames", "%06d.png" % k), "wb") as f:
            f.write(png(640, 480, hd_colour(k)))
    with open(os.path.join(root, "liste.txt"), "w") as f:
        f.write("movie\n")


class MovieProgram(unittest.TestCase):
    """psxzorvek on the movie in a hidden OpenGL window with the debug server; FOLDER is the HD
    movie folder setting ("movies": one written here)."""
    FOLDER = "movies"

    @classmethod
    def setUpClass(cls):
        if not dc.have_xvfb():
            raise unittest.SkipTest("Xvfb missing")
        cls.dir = tempfile.mkdtemp(prefix="psx-fmv-hd-")
        shutil.copy2(PSXZORVEK, os.path.join(cls.dir, "psxzorvek"))
        folder = cls.FOLDER
        if folder == "movies":
            folder = os.path.join(cls.dir, "movies")
            write_movie(folder)
        cls.state = os.path.join(cls.dir, "state")
        env = {"PSX_STATE_DIR": cls.state, "SDL_AUDIO_DRIVER": "dummy", "LIBGL_ALWAYS_SOFTWARE": "1",
               "PSX_FMV_HD_DIR": folder, "PSX_FMV_HD_LEGACY": "1"}

        def make(port):
            args = [*dc.ON_DISPLAY, os.path.join(cls.dir, "psxzorvek"), "--hidden-window", "--renderer", "opengl",
                    "--debug-port", str(port), "--bios", os.path.join(GUEST_DIR, "fmv_hd_frames24.rom")]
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

    def shot(self, n):
        """The window's centre colour in the next present's shot, as (width, height, rgb)."""
        name = "shot%d.png" % n
        r = dc.request(self.port, json.dumps({"cmd": "present_shot", "path": name}), timeout=20.0)
        self.assertTrue(r.get("ok"), r)
        path = os.path.join(self.state, "shots", name)
        until = time.time() + 20
        while not os.path.exists(path) and time.time() < until:
            time.sleep(0.05)
        with open(path, "rb") as f:
            w, h, px = dc.decode_png(f.read())
        i = 3 * ((h // 2) * w + w // 2)
        return w, h, tuple(px[i:i + 3])

    def centres(self, count):
        """The centre colours of count shots, one every 100 ms."""
        out = []
        for n in range(count):
            out.append(self.shot(n)[2])
            time.sleep(0.1)
        return out


class HdMovie(MovieProgram):
    def test_the_present_shows_the_hd_frames_of_the_pictures_it_plays(self):
        hd = {hd_colour(k) for k in range(FRAMES)}
        seen = set()
        until = time.time() + 60
        while len(seen) < 2 and time.time() < until:
            seen |= {c for c in self.centres(5) if c in hd}
        self.assertGreaterEqual(len(seen), 2, "HD frames of two pictures in the shots")


class PlainMovie(MovieProgram):
    FOLDER = "0"

    def test_with_the_folder_off_the_movie_frames_themselves_show(self):
        greys = {(widen(cell5(k, 8, 4)),) * 3 for k in range(FRAMES)}
        colours = self.centres(8)
        shown = [c for c in colours if c in greys]
        self.assertGreaterEqual(len(shown), 4, colours)
        self.assertFalse({hd_colour(k) for k in range(FRAMES)} & set(colours), colours)


if __name__ == "__main__":
    unittest.main()
