"""The generic settings page through the program: psxzorvek --launcher on a copy of the demo package
under Xvfb, driven by ZEZ_SCRIPT. The themed settings page's ALL SETTINGS (two rows up from the top,
wrapping) opens the generic page; its combos are opened and chosen with click-item. Pixels are
probed, no golden. PSXZORVEK names the program, DEMO_DIR the package the build made.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

from launcher_window_py_test import png_pixels

PROGRAM = os.environ.get("PSXZORVEK", "build/bin/psxzorvek")
DEMO_DIR = os.environ.get("DEMO_DIR", "build/demo")
ALL_SETTINGS = "size:1280x720;view:settings;wait:3;key:Up;key:Up;key:Return;wait:3"
BORDER = (40, 50, 72)
# The window scale combo's preview: right half of the display panel, first row.
SCALE_BOX = (430, 180, 620, 206)


def near(p, q, tolerance=2):
    return max(abs(a - b) for a, b in zip(p, q)) <= tolerance


class SettingsWindow(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="launcher-settings-")
        self.package = os.path.join(self.tmp, "demo")
        shutil.copytree(DEMO_DIR, self.package, symlinks=True)
        shutil.copy2(PROGRAM, os.path.join(self.package, "psxzorvek"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_launcher(self, script):
        env = dict(os.environ, ZEZ_SCRIPT=script, HOME=self.tmp, PSX_STATE_DIR=os.path.join(self.tmp, "state"),
                   SDL_AUDIO_DRIVER="dummy")
        env.pop("ZORVEK_NETPLAY_LAUNCH", None)
        run = subprocess.run(["./psxzorvek", "--launcher"], cwd=self.package, env=env, capture_output=True,
                             text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return run

    def shot(self, name):
        return os.path.join(self.tmp, name)

    def region(self, path, box):
        _, _, rows = png_pixels(path)
        x0, y0, x1, y1 = box
        return [row[x0:x1] for row in rows[y0:y1]]

    def read(self, name):
        with open(os.path.join(self.package, name)) as f:
            return f.read()

    def test_fullscreen_and_window_scale_reach_settings_toml_and_the_next_start(self):
        with open(os.path.join(self.package, "settings.toml"), "w") as f:
            f.write("[video]\nfov_scale = 1.5\n")
        before, after = self.shot("before.png"), self.shot("after.png")
        self.run_launcher(ALL_SETTINGS + ";click:300,520;wait:2;shot:%s;click-item:##fullscreen;wait:2;click-item:Borderless;wait:2;"
                          "click-item:##window_scale;wait:2;click-item:3x;wait:2;click:300,520;wait:3;shot:%s;quit" % (before, after))
        text = self.read("settings.toml")
        self.assertRegex(text, r"(?m)^fullscreen\s*=\s*1$")
        self.assertRegex(text, r"(?m)^window_width\s*=\s*960$")  # 3x
        self.assertRegex(text, r"(?m)^fov_scale\s*=\s*1\.5$")  # not the launcher's: kept
        again = self.shot("again.png")
        self.run_launcher(ALL_SETTINGS + ";click:300,520;wait:3;shot:%s;quit" % again)
        # The next start shows the same "3x" preview as the frame that chose it, not the old one.
        self.assertEqual(self.region(again, SCALE_BOX), self.region(after, SCALE_BOX))
        self.assertNotEqual(self.region(again, SCALE_BOX), self.region(before, SCALE_BOX))

    def test_a_visit_of_every_panel_without_a_change_keeps_the_files(self):
        # The first close writes the launcher's files, the second settles what it read back.
        self.run_launcher("size:1280x720;wait:2;quit")
        self.run_launcher("size:1280x720;wait:2;quit")
        names = [n for n in ("settings.toml", "config.ini", "keybinds.ini", "launcher-window.ini")
                 if os.path.exists(os.path.join(self.package, n))]
        self.assertIn("settings.toml", names)
        self.assertIn("launcher-window.ini", names)

        def files():
            out = {}
            for n in names:
                with open(os.path.join(self.package, n), "rb") as f:
                    out[n] = f.read()
            return out
        kept = files()
        self.run_launcher(ALL_SETTINGS + ";wait:3;view:controller;wait:2;view:settings;wait:3;quit")
        self.assertEqual(files(), kept)

    def test_the_settings_page_draws_two_bordered_panels_side_by_side(self):
        shot = self.shot("page.png")
        self.run_launcher(ALL_SETTINGS + ";shot:%s;quit" % shot)
        width, height, rows = png_pixels(shot)
        self.assertEqual((width, height), (1280, 720))
        row = rows[250]
        edges = [x for x in range(width) if near(row[x], BORDER)]
        left = [x for x in edges if x < width // 2]
        right = [x for x in edges if x > width // 2]
        self.assertGreaterEqual(len(left), 2, edges)   # the display panel's two sides
        self.assertGreaterEqual(len(right), 2, edges)  # the audio panel's
        self.assertLess(max(left), min(right))


if __name__ == "__main__":
    unittest.main()
