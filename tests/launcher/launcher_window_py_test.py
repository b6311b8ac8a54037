"""The launcher window through the program: psxzorvek --launcher on a copy of the demo package,
in a window on the test's display (ctest runs it under tools/on_display.py), driven by ZEZ_SCRIPT or
ZEZ_SMOKE_FRAMES. The frame loop draws the themed home screen, and the CRT backdrop of the
PlayStation palette behind the generic pages; the session never starts. Pixels are probed, no golden.
PSXZORVEK names the program, DEMO_DIR the package the build made.
"""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

PROGRAM = os.environ.get("PSXZORVEK", "build/bin/psxzorvek")
DEMO_DIR = os.environ.get("DEMO_DIR", "build/demo")
BAND = (16, 20, 31)  # the palette's bg_band, at 42 % of the height
FRAME_MARKS = ["zui:backend_run:begin", "zui:imgui_gl_ready", "zui:textures_loaded", "zui:fonts_built",
               "zui:first_swap", "zui:action_requested", "zui:input_closed", "zui:backend_closed"]


def png_pixels(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        (size,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", data[pos + 8:pos + 18])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + size]
        pos += 12 + size
    raw, stride, prev, rows = zlib.decompress(idat), width * 3 + 1, bytearray(width * 3), []
    for y in range(height):
        kind, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(len(line)):
            a = line[x - 3] if x >= 3 else 0
            b = prev[x]
            c = prev[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, len(line), 3)])
        prev = line
    return width, height, rows


class LauncherWindow(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="launcher-window-")
        self.package = os.path.join(self.tmp, "demo")
        shutil.copytree(DEMO_DIR, self.package, symlinks=True)
        shutil.copy2(PROGRAM, os.path.join(self.package, "psxzorvek"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_launcher(self, script, **extra):
        env = dict(os.environ, ZEZ_SCRIPT=script, PSX_LAUNCHER_BOOT_TIMING="1", HOME=self.tmp,
                   PSX_STATE_DIR=os.path.join(self.tmp, "state"), SDL_AUDIO_DRIVER="dummy", **extra)
        env.pop("ZORVEK_NETPLAY_LAUNCH", None)
        return subprocess.run(["./psxzorvek", "--launcher"], cwd=self.package, env=env, capture_output=True,
                              text=True, timeout=120)

    def play_until_counted(self, env, start=1):
        """Runs the program until the demo counts this start (a minute or two at most), then ends it."""
        counted = "demo: start %d, counted on the memory card in slot 1" % start
        log = os.path.join(self.tmp, "play.log")
        with open(log, "w") as out:
            proc = subprocess.Popen(["./psxzorvek"], cwd=self.package, env=env, stdout=out, stderr=subprocess.STDOUT)
            try:
                deadline = time.monotonic() + 120
                while time.monotonic() < deadline and proc.poll() is None:
                    with open(log) as f:
                        if counted in f.read():
                            break
                    time.sleep(0.2)
            finally:
                proc.terminate()
                proc.wait(timeout=60)
        with open(log) as f:
            self.assertIn(counted, f.read())

    def test_script_resizes_shoots_and_closes_without_a_session(self):
        shot = os.path.join(self.tmp, "OUT.png")
        run = self.run_launcher("size:1280x800;view:assist_tools;wait:2;shot:%s;quit" % shot)
        log = run.stdout + run.stderr
        self.assertEqual(run.returncode, 0, log)
        self.assertRegex(log, r"\[launcher\] SDL runtime 3\.\d+\.\d+")
        self.assertNotIn("GL GPU pipeline ready", log)  # no session
        if shutil.which("pngcheck"):
            subprocess.run(["pngcheck", shot], check=True, capture_output=True)
        width, height, rows = png_pixels(shot)
        self.assertEqual((width, height), (1280, 800))
        for x in (0, 640, 1279):
            top = rows[0][x]
            self.assertGreater(top[2], top[0] + 10, top)  # the accent's glow: blue above red
            self.assertLess(max(abs(a - b) for a, b in zip(rows[336][x], BAND)), 3, rows[336][x])
        labels = re.findall(r"^\[boot-timing\] .*  (\S+)$", log, re.M)
        expected = ["host:main_enter", "host:before_run_window", "zui:run_window:enter", "zui:platform_open:begin",
                    "zui:platform_open:window+gl_ready", "zui:model+binds_ready"] + FRAME_MARKS + [
                    "zui:platform_closed", "host:after_run_window"]
        self.assertEqual([l for l in labels if l in expected], expected, log)
        with open(os.path.join(self.package, "launcher-window.ini")) as f:
            text = f.read()
        self.assertIn("logical_width=1280\n", text)
        self.assertIn("logical_height=800\n", text)

    def test_the_backdrop_band_at_the_default_size(self):
        shot = os.path.join(self.tmp, "a.png")
        run = self.run_launcher("size:1100x880;view:assist_tools;wait:2;shot:%s;quit" % shot)
        self.assertEqual(run.returncode, 0, run.stderr)
        width, height, rows = png_pixels(shot)
        self.assertEqual((width, height), (1100, 880))
        band_row = int(height * 0.42)
        for x in (0, 275, 550, 825, 1099):
            self.assertLess(max(abs(a - b) for a, b in zip(rows[band_row][x], BAND)), 3, rows[band_row][x])
            self.assertGreater(rows[0][x][2], rows[0][x][0] + 10, rows[0][x])

    def test_smoke_frames_close_the_launcher_with_every_frame_mark(self):
        run = self.run_launcher("", ZEZ_SMOKE_FRAMES="3")
        log = run.stdout + run.stderr
        self.assertEqual(run.returncode, 0, log)
        self.assertIn("psxzorvek: launcher closed; exiting.\n", run.stdout)
        self.assertNotIn("GL GPU pipeline ready", log)  # no session
        labels = re.findall(r"^\[boot-timing\] .*  (\S+)$", log, re.M)
        self.assertEqual([l for l in labels if l.startswith("zui:") and l in FRAME_MARKS], FRAME_MARKS, log)
        self.assertNotIn("[zui] no main font", log)

    def test_a_page_switch_and_a_shot_then_the_close(self):
        shot = os.path.join(self.tmp, "mods.png")
        run = self.run_launcher("view:mods;wait:2;shot:%s;quit" % shot)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("[dbg] shot -> %s" % shot, run.stderr)
        self.assertTrue(os.path.getsize(shot) > 0)

    def test_the_close_saves_the_settings_and_ends(self):
        settings = os.path.join(self.package, "settings.toml")
        with open(settings, "w") as f:
            f.write("[video]\nfov_scale = 1.5\n")
        run = self.run_launcher("wait:2;quit")
        log = run.stdout + run.stderr
        self.assertEqual(run.returncode, 0, log)
        self.assertIn("psxzorvek: launcher closed; exiting.\n", run.stdout)
        self.assertNotIn("GL GPU pipeline ready", log)  # no session
        with open(settings) as f:
            text = f.read()
        self.assertRegex(text, r"(?m)^fov_scale\s*=\s*1\.5$")  # not the launcher's: kept
        for key in ("fullscreen", "skip_launcher", "p1_device", "p2_deadzone", "rewind_pad"):
            self.assertRegex(text, r"(?m)^%s\s*=" % key)
        self.assertNotIn("turbo_loads", text)
        self.assertFalse(os.path.exists(os.path.join(self.package, "disc.cfg")))

    def test_the_themed_home_and_its_system_options_at_1920x960(self):
        home, opt = os.path.join(self.tmp, "home.png"), os.path.join(self.tmp, "opt.png")
        run = self.run_launcher("size:1920x960;wait:3;shot:%s;key:Down;key:Return;wait:3;shot:%s;quit" % (home, opt))
        self.assertEqual(run.returncode, 0, run.stderr)
        width, height, rows = png_pixels(home)
        self.assertEqual((width, height), (1920, 960))
        # Scale 2, origin (320, 0): the bands beside the device show the background.
        for y in (0, 480, 959):
            for x in (0, 160, 319, 1600, 1919):
                self.assertEqual(rows[y][x], (22, 17, 10), (x, y))
        # The cursor row (START GAME, logical y 148) carries the selection fill over the screen;
        # the next row does not. Logical x 280 lies right of both labels.
        def bluish(y):
            px = [rows[y + d][320 + 2 * 280] for d in range(0, 8, 2)]
            return sum(1 for r, g, b in px if b > r + 20 and b > 30)
        self.assertGreaterEqual(bluish(2 * 160), 3, rows[320][880])
        self.assertLessEqual(bluish(2 * 190), 1, rows[380][880])
        # The information plate: at (344, 278) on the home page, at (304, 288) on system options.
        def brass(rows, lx, ly):
            r, g, b = rows[2 * ly][320 + 2 * lx]
            return r > 100 and r > b + 40
        self.assertTrue(brass(rows, 347, 280))
        self.assertFalse(brass(rows, 310, 294))
        _, _, opt_rows = png_pixels(opt)
        self.assertTrue(brass(opt_rows, 310, 294))
        self.assertTrue(brass(opt_rows, 590, 292))

    def test_the_generic_pages_draw_their_accent_rule(self):
        for view in ("credits", "assist_tools", "signin"):
            shot = os.path.join(self.tmp, "%s.png" % view)
            run = self.run_launcher("size:960x600;view:%s;wait:2;shot:%s;quit" % (view, shot))
            self.assertEqual(run.returncode, 0, run.stderr)
            width, height, rows = png_pixels(shot)
            # The rule: two rows whose left end stands out from the backdrop and fades to the right.
            def lum(p):
                return sum(p)
            xs = (40, width // 4, width // 2, width - 40)
            def on_rule(y):
                ls = [lum(rows[y][x]) for x in xs]
                above = all(lum(rows[y][x]) > lum(rows[y - 6][x]) + 20 for x in xs)
                below = all(lum(rows[y][x]) > lum(rows[y + 6][x]) + 20 for x in xs)
                return above and below and all(a > b for a, b in zip(ls, ls[1:]))
            rule = [y for y in range(30, 160) if on_rule(y)]
            self.assertIn(len(rule), (2, 3), (view, rule))
            self.assertEqual(rule[-1] - rule[0], len(rule) - 1, (view, rule))

    def test_return_plays_the_demo_disc_and_exit_ends_without_a_session(self):
        env = dict(os.environ, ZEZ_SCRIPT="wait:5;key:Return", HOME=self.tmp,
                   PSX_STATE_DIR=os.path.join(self.tmp, "state"), SDL_AUDIO_DRIVER="dummy")
        env.pop("ZORVEK_NETPLAY_LAUNCH", None)
        self.play_until_counted(env)
        names = ("settings.toml", "launcher-window.ini", "moderation.ini")
        with open(os.path.join(self.package, "moderation.ini"), "w") as f:
            f.write("[blocked]\nabc = Ann\n")
        def files():
            out = []
            for name in names:
                with open(os.path.join(self.package, name), "rb") as f:
                    out.append(f.read())
            return out
        exit_env = dict(env, ZEZ_SCRIPT="wait:3;key:Up;key:Return")
        first = subprocess.run(["./psxzorvek"], cwd=self.package, env=exit_env, capture_output=True, text=True,
                               timeout=120)
        self.assertEqual(first.returncode, 0, first.stderr)
        before = files()
        second = subprocess.run(["./psxzorvek"], cwd=self.package, env=exit_env, capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertNotIn("GL GPU pipeline ready", second.stdout + second.stderr)  # no session
        self.assertEqual(files(), before)

    def test_the_first_run_modal_stays_open_after_escape(self):
        # No disc beside the package and no rom.cfg: the first-run setup, 640 wide in the middle of
        # the 1100 x 880 window. Escape does not dismiss it.
        shutil.rmtree(os.path.join(self.package, "disc"))
        shot = os.path.join(self.tmp, "setup.png")
        proc = self.run_launcher("size:1100x880;wait:5;key:Escape;wait:3;shot:" + shot)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        width, height, rows = png_pixels(shot)
        self.assertEqual((width, height), (1100, 880))
        # Rows where one colour spans columns 240..860 and the backdrop shows at 200 and 900.
        spans = [rows[y][240] for y in range(height) if len(set(rows[y][240:861])) == 1
                 and rows[y][200] != rows[y][240] and rows[y][900] != rows[y][240]]
        self.assertGreater(len(spans), 200)
        popup = max(set(spans), key=spans.count)
        self.assertGreater(spans.count(popup), 150)

    def test_a_new_user_picks_the_moved_disc_in_the_built_in_browser_and_plays(self):
        # The disc folder moved out of the package and no rom.cfg: the first-run setup opens; with no
        # dialog tool the disc picker is the built-in browser, where the player names the disc's cue
        # sheet, the file of it the picker offers.
        if any(os.access(os.path.join("/usr/bin", t), os.X_OK) for t in ("zenity", "kdialog")):
            self.skipTest("a desktop dialog tool is installed: the pick would wait for a person")
        moved = os.path.join(self.tmp, "moved")
        shutil.move(os.path.join(self.package, "disc"), moved)
        cue = os.path.join(moved, "demo.cue")
        self.assertTrue(os.path.isfile(cue))
        self.assertFalse(os.path.exists(os.path.join(self.package, "rom.cfg")))
        script = ("wait:5;click-item:Browse Disc##setup;wait:3;text:" + cue +
                  ";wait:2;click-item:Use selected file;wait:5;click-item:Continue to launcher;wait:5;key:Return")
        env = dict(os.environ, ZEZ_SCRIPT=script, HOME=self.tmp,
                   PSX_STATE_DIR=os.path.join(self.tmp, "state"), SDL_AUDIO_DRIVER="dummy")
        env.pop("ZORVEK_NETPLAY_LAUNCH", None)
        self.play_until_counted(env)
        with open(os.path.join(self.package, "rom.cfg")) as f:
            self.assertIn(cue, f.read())
        # The next start plays the disc rom.cfg names, from the home screen: no setup this time.
        self.play_until_counted(dict(env, ZEZ_SCRIPT="wait:5;key:Return"), start=2)


if __name__ == "__main__":
    unittest.main()
