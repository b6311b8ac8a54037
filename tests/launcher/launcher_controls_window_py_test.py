"""The controller page through the program: psxzorvek --launcher on a copy of the demo package
under Xvfb, driven by ZEZ_SCRIPT. Visiting every player's configuration page, the Assist Tools page
and the dashboard's controller panel without binding anything leaves the binds files as they were.
PSXZORVEK names the program, DEMO_DIR the package the build made.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

PROGRAM = os.environ.get("PSXZORVEK", "build/bin/psxzorvek")
DEMO_DIR = os.environ.get("DEMO_DIR", "build/demo")
FILES = ("keybinds.ini", "input.ini", "config.ini")


class ControllerWindow(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="launcher-controls-")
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

    def files(self):
        out = {}
        for name in FILES:
            path = os.path.join(self.package, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    out[name] = f.read()
        return out

    def test_every_players_page_visited_without_a_binding_keeps_the_binds_files(self):
        # The first close writes the launcher's files, the second settles what it read back.
        self.run_launcher("size:1280x720;wait:2;quit")
        self.run_launcher("size:1280x720;wait:2;quit")
        kept = self.files()
        self.assertIn("keybinds.ini", kept)
        visits = ";".join("player:%d;wait:2" % p for p in range(8))
        run = self.run_launcher("size:1280x720;view:controller;wait:2;" + visits +
                                ";view:assist_tools;wait:2;view:dashboard;wait:3;quit")
        self.assertNotIn("[dbg] unknown command", run.stderr)
        self.assertEqual(self.files(), kept)


if __name__ == "__main__":
    unittest.main()
