"""The demo package as tools/run.sh plays it: tools/demo.sh on a copy of the package in a
temporary folder, in a window on the test's display (ctest runs the window tests under
tools/on_display.py). The window shows the demo's text, its moving shape and pad 1's buttons (screenshots
through the debug server), the start-up tone reaches SDL's disk audio driver at the pitch the
program set, every start counts one more on the memory card beside the program, and the close
button ends it; headless the demo prints its lines and exits.
DEMO_SH and DEMO_DIR name the script and the package the build made.
"""
import ctypes
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import debug_client as dc  # noqa: E402

DEMO_SH = os.environ.get("DEMO_SH", "tools/demo.sh")
DEMO_DIR = os.environ.get("DEMO_DIR", "build/demo")
CHECKSUM_LINE = "checksum crc=ed867ed0 sum=59536000"
RUNNING_LINE = "demo: running until the window is closed"

# Where the demo draws (demo.c, demo_gpu.c), in the 320 x 240 picture: x0, y0, x1, y1 (exclusive).
CHECKSUM_TEXT = (16, 28, 16 + 34 * 6, 36)
COUNT_TEXT = (16, 40, 16 + 24 * 6, 48)
SHAPE_AREA = (40, 68, 280, 180)
EMPTY_BANDS = ((0, 60, 320, 68), (280, 68, 320, 180), (0, 180, 320, 188))
CROSS_LABEL = (16, 212, 16 + 5 * 6, 220)


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


class XClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_void_p), ("res_class", ctypes.c_void_p)]


def close_window(program_name):
    """Asks every top-level window of the program (its class's name) to close, as the close
    button does (WM_DELETE_WINDOW). The number of windows asked."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XGetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XClassHint)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XFree.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(None)
    if not dpy:
        return 0
    root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x.XQueryTree(dpy, x.XDefaultRootWindow(dpy), ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                 ctypes.byref(count))
    windows = [children[i] for i in range(count.value)]
    if children:
        x.XFree(children)
    asked = 0
    for w in windows:
        hint = XClassHint()
        if not x.XGetClassHint(dpy, w, ctypes.byref(hint)):
            continue
        ours = bool(hint.res_name) and ctypes.string_at(hint.res_name) == program_name.encode()
        for text in (hint.res_name, hint.res_class):
            if text:
                x.XFree(text)
        if not ours:
            continue
        ev = XEvent()
        ev.xclient.type = 33   # ClientMessage
        ev.xclient.window = w
        ev.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        x.XSendEvent(dpy, w, 0, 0, ctypes.byref(ev))
        asked += 1
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)
    return asked


class Picture:
    def __init__(self, png):
        self.width, self.height, self.rgb = dc.decode_png(png)

    def pixels(self, box):
        x0, y0, x1, y1 = box
        for y in range(y0, y1):
            row = y * self.width * 3
            for x in range(x0, x1):
                yield tuple(self.rgb[row + 3 * x:row + 3 * x + 3])

    def lit(self, box):
        return sum(1 for p in self.pixels(box) if any(p))


def tone_frequency(raw):
    """The rate of upward zero crossings of the left channel (16-bit stereo frames at 44.1 kHz)
    while the tone sounds, and how long it sounds, in seconds. The periods between crossings
    count when they lie within a quarter of the median period: a pause (the device running dry
    while a slow machine catches up) or the fade after it stretches the one period it falls in."""
    left = memoryview(raw[:len(raw) // 4 * 4]).cast("h")[0::2]
    ups = [i - 1 + left[i - 1] / float(left[i - 1] - left[i]) for i in range(1, len(left)) if left[i - 1] < 0 < left[i]]
    periods = [b - a for a, b in zip(ups, ups[1:])]
    if not periods:
        return 0.0, 0.0
    median = sorted(periods)[len(periods) // 2]
    kept = [p for p in periods if abs(p / median - 1) < 0.25]
    return 44100.0 * len(kept) / sum(kept), sum(kept) / 44100.0


class DemoRun(unittest.TestCase):
    """Each test: its own copy of the package, state folder and runs (the helpers of the demo's
    tests)."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="psx-demo-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.package = os.path.join(self.dir, "package")
        shutil.copytree(DEMO_DIR, self.package, ignore=shutil.ignore_patterns("*.mcd", "*.ini"))
        self.state = os.path.join(self.dir, "state")
        self.audio = os.path.join(self.dir, "audio.raw")
        self.env = {"PSX_DEMO_DIR": self.package, "PSX_STATE_DIR": self.state, "SDL_AUDIO_DRIVER": "disk",
                    "SDL_AUDIO_DISK_OUTPUT_FILE": self.audio}

    def start_window(self):
        """tools/demo.sh in a window on this test's display (ctest runs it under tools/on_display.py) with
        the debug server, once the demo says it runs."""
        self.assertTrue(os.environ.get("DISPLAY"), "the window tests need a display")
        def make(port):
            return dc.Program([DEMO_SH, "--debug-port", str(port)], env=self.env, stderr=subprocess.STDOUT)
        run, port, ready = dc.start_listening(make, RUNNING_LINE, attempts=3)
        self.addCleanup(run.close)
        self.assertTrue(ready, "\n".join(run.output()))
        self.assertIn(CHECKSUM_LINE, run.output())
        return run, port

    def cmd(self, port, **req):
        return dc.request(port, json.dumps(req))

    def screenshot(self, port, name):
        """The displayed picture; the demo turns the display on after its first frame."""
        end = time.monotonic() + 20
        reply = self.cmd(port, cmd="screenshot", path=name)
        while reply.get("error") == "display disabled" and time.monotonic() < end:
            time.sleep(0.1)
            reply = self.cmd(port, cmd="screenshot", path=name)
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(reply["path"], os.path.join(self.state, "shots", name))
        self.assertEqual((reply["width"], reply["height"]), (320, 240))
        with open(reply["path"], "rb") as f:
            return Picture(f.read())

    def wait_frames(self, port, count):
        """Until the machine has run COUNT more frames (a slow, loaded machine takes longer)."""
        first, end = self.cmd(port, cmd="frame")["frame"], time.monotonic() + 90
        while self.cmd(port, cmd="frame")["frame"] < first + count and time.monotonic() < end:
            time.sleep(0.1)

    def wait_audio_written(self, seconds):
        """Until the device has written SECONDS more audio to its file (it writes at the playing
        pace, so what was queued before is in the file then)."""
        size = lambda: os.path.getsize(self.audio) if os.path.exists(self.audio) else 0
        want, end = size() + int(seconds * 44100) * 4, time.monotonic() + 90
        while size() < want and time.monotonic() < end:
            time.sleep(0.05)

    def quit(self, run, port):
        self.assertEqual(self.cmd(port, cmd="quit"), {"id": 0, "ok": True})
        self.assertEqual(run.wait(30), 0, "\n".join(run.output()))

    def start_headless(self):
        run = dc.Program([DEMO_SH], env=dict(self.env, DISPLAY=None, WAYLAND_DISPLAY=None), stderr=subprocess.STDOUT)
        self.addCleanup(run.close)
        self.assertEqual(run.wait(60), 0, "\n".join(run.output()))
        return run.output()


class DemoPackage(DemoRun):
    def test_window_after_three_seconds_shows_the_text_the_moving_shape_and_pad_1(self):
        run, port = self.start_window()
        self.wait_frames(port, 180)
        shot = self.screenshot(port, "demo.png")
        # The text: white glyphs of the checksum line, the count line beneath it.
        white = sum(1 for p in shot.pixels(CHECKSUM_TEXT) if min(p) >= 200)
        print("screenshot: %d white text pixels, %d lit shape pixels in %d colours" %
              (white, shot.lit(SHAPE_AREA), len(set(shot.pixels(SHAPE_AREA)))), file=sys.stderr)
        self.assertGreaterEqual(white, 300)
        self.assertGreaterEqual(shot.lit(COUNT_TEXT), 150)
        # The shape: a square of about 56 x 56 pixels, shaded and textured (many colours).
        self.assertGreaterEqual(shot.lit(SHAPE_AREA), 2500)
        self.assertGreaterEqual(len(set(shot.pixels(SHAPE_AREA))), 64)
        for band in EMPTY_BANDS:
            self.assertEqual(shot.lit(band), 0, band)
        # Half a second later it has moved; cross and start held light their names.
        self.assertEqual(self.cmd(port, cmd="set_input", buttons="BFF7")["ok"], True)
        self.wait_frames(port, 30)
        later = self.screenshot(port, "later.png")
        self.assertNotEqual(list(later.pixels(SHAPE_AREA)), list(shot.pixels(SHAPE_AREA)))
        self.assertLess(max(sum(p) for p in shot.pixels(CROSS_LABEL)), 400)
        self.assertGreaterEqual(sum(1 for p in later.pixels(CROSS_LABEL) if sum(p) >= 600), 40)
        # A save state goes to the state folder's openbios/ (it waits for a safe place to stop).
        self.assertEqual(self.cmd(port, cmd="savestate", slot=0, op="save")["ok"], True)
        states, end = [], time.monotonic() + 20
        while not states and time.monotonic() < end:
            time.sleep(0.1)
            states = [n for n in os.listdir(os.path.join(self.state, "openbios"))
                      if re.fullmatch(r"state_[0-9A-F]{8}_slot00\.pst", n)]
        self.assertTrue(states, "\n".join(run.output()))
        self.quit(run, port)
        # What else the run left where the README says: cards and binds beside the program, the
        # report in the state folder.
        for name in ("card1.mcd", "card2.mcd", "keybinds.ini", "input.ini"):
            self.assertTrue(os.path.isfile(os.path.join(self.package, name)), name)
        self.assertTrue(os.path.isfile(os.path.join(self.state, "psx_last_run_report.json")))

    def test_window_plays_its_tone_at_the_programmed_pitch(self):
        run, port = self.start_window()
        line = next(l for l in run.output() if l.startswith("demo: tone at pitch"))
        m = re.match(r"demo: tone at pitch 0x([0-9a-f]{4}), one period every (\d+) samples$", line)
        self.assertIsNotNone(m, line)
        expected = int(m.group(1), 16) * 44100.0 / 4096 / int(m.group(2))
        # The tone lasts 90 frames; a slow (sanitized, loaded) build takes longer to run them, so
        # wait for 120 more frames, then for the device to play what is queued.
        self.wait_frames(port, 120)
        self.wait_audio_written(1.0)
        self.quit(run, port)
        with open(self.audio, "rb") as f:
            rate, span = tone_frequency(f.read())
        said = "%.2f Hz measured over %.2f s, %.2f Hz set" % (rate, span, expected)
        print("tone: " + said, file=sys.stderr)
        self.assertGreaterEqual(span, 0.5, said)
        self.assertLessEqual(span, 2.0, said)
        self.assertLess(abs(rate / expected - 1), 0.02, said)

    def test_a_second_window_start_shows_the_count_one_higher(self):
        counts, shots = [], []
        for start in (1, 2):
            run, port = self.start_window()
            counts.append([l for l in run.output() if l.startswith("demo: start ")])
            shots.append(self.screenshot(port, "start%d.png" % start))
            self.quit(run, port)
        self.assertEqual(counts, [["demo: start 1, counted on the memory card in slot 1"],
                                  ["demo: start 2, counted on the memory card in slot 1"]])
        # "STARTS ON THIS CARD: N": only the digit's cell differs.
        digit = (COUNT_TEXT[0] + 21 * 6, COUNT_TEXT[1], COUNT_TEXT[0] + 22 * 6, COUNT_TEXT[3])
        label = (COUNT_TEXT[0], COUNT_TEXT[1], digit[0], COUNT_TEXT[3])
        self.assertEqual(list(shots[0].pixels(label)), list(shots[1].pixels(label)))
        self.assertNotEqual(list(shots[0].pixels(digit)), list(shots[1].pixels(digit)))

    def test_window_close_button_ends_the_demo(self):
        run, port = self.start_window()
        self.screenshot(port, "open.png")
        self.assertEqual(close_window("psxzorvek"), 1)
        self.assertEqual(run.wait(30), 0, "\n".join(run.output()))
        with open(os.path.join(self.state, "psx_last_run_report.json")) as f:
            self.assertEqual(json.load(f)["exit_origin"], "sdl_window_close")
        self.assertEqual(os.path.getsize(os.path.join(self.package, "card1.mcd")), 131072)

    def test_headless_prints_its_lines_exits_and_counts_each_start(self):
        first, second = self.start_headless(), self.start_headless()
        for out, count in ((first, 1), (second, 2)):
            demo = [l for l in out if l.startswith(("checksum", "demo:"))]
            self.assertEqual(demo, [CHECKSUM_LINE, "demo: start %d, counted on the memory card in slot 1" % count,
                                    "demo: tone at pitch 0x0478, one period every 28 samples",
                                    "demo: no window shows the picture, done"], "\n".join(out))
            self.assertIn("psxzorvek: BIOS: the built-in kernel (no retail BIOS chosen)", out)
        self.assertEqual(first[0], "run: %s/psxzorvek --headless" % self.package)
        self.assertEqual(os.path.getsize(os.path.join(self.package, "card1.mcd")), 131072)

    def test_headless_starts_without_mods_once_on_a_hostile_state_file(self):
        """A mods state file the reader refuses: the demo plays without mods, says so in one
        line, and leaves the file's bytes as they were."""
        kept = '[[package]]\nid = "one"\n'
        cases = {
            "value_float": 'format_version = 2\n' + kept + '[package.values]\nx = 1.5\n',
            "value_array": 'format_version = 2\n' + kept + '[package.values]\nx = [1]\n',
            "enabled_text": 'format_version = 2\n[[feature]]\npackage_id = "one"\nid = "f"\nenabled = "on"\n',
            "future_format": 'format_version = 3\n' + kept,
            "truncated": ('format_version = 2\n' + kept)[:26],
            "binary_junk": "\x7fELF\x02\x01\x01\x00\xff\xfe\x9c",
            "empty": "",
        }
        mods = os.path.join(self.package, "mods")
        os.makedirs(mods, exist_ok=True)
        state_file = os.path.join(mods, "state.toml")
        for name, text in cases.items():
            with self.subTest(name):
                data = text.encode("latin-1")
                with open(state_file, "wb") as f:
                    f.write(data)
                out = self.start_headless()
                said = [l for l in out if "mods unavailable" in l]
                self.assertEqual(len(said), 1, "\n".join(out))
                self.assertTrue(said[0].startswith("psxzorvek: mods unavailable: %s: " % os.path.realpath(state_file)), said[0])
                self.assertIn("demo: no window shows the picture, done", out)
                self.assertNotIn("cannot establish save-state scope", "\n".join(out))
                with open(state_file, "rb") as f:
                    self.assertEqual(f.read(), data)
                self.assertEqual(sorted(os.listdir(mods)), ["state.toml"])


if __name__ == "__main__":
    unittest.main()
