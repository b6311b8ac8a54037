#!/usr/bin/env python3
"""The user-folder check against a home made here: nothing touched passes; a file written into
the state folder, one rewritten there, a new folder in HOME or in its cache folder, and a state
folder made where there was none each fail with a line naming the path."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "tools", "user_folders_check.py")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class UserFoldersCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.home = os.path.join(self.tmp.name, "home")
        self.state = os.path.join(self.home, ".local", "state", "psxzorvek")
        write(os.path.join(self.state, "shots", "psx_screenshot.png"), "old")
        write(os.path.join(self.home, ".cache", "ccache", "a"), "x")
        write(os.path.join(self.home, ".bashrc"), "# rc\n")
        self.record = os.path.join(self.tmp.name, "before.json")

    def run_check(self, step):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "PSX_STATE_DIR"}
        env["HOME"] = self.home
        p = subprocess.run([sys.executable, CHECK, step, self.record], capture_output=True, text=True, env=env)
        return p.returncode, p.stdout + p.stderr

    def check_after(self, change):
        self.assertEqual(self.run_check("snapshot"), (0, ""))
        change()
        return self.run_check("check")

    def test_nothing_touched_passes(self):
        rc, out = self.check_after(lambda: write(os.path.join(self.home, ".cache", "ccache", "b"), "inside a cache"))
        self.assertEqual(rc, 0, out)
        self.assertIn("user folders: unchanged (%s, %s" % (self.state, self.home), out)

    def test_each_change_is_named(self):
        def rewrite():
            time.sleep(0.01)
            write(os.path.join(self.state, "shots", "psx_screenshot.png"), "new")
        cases = [
            (rewrite, "shots/psx_screenshot.png changed"),
            (lambda: write(os.path.join(self.state, "psx_last_run_report.json"), "{}"),
             "psx_last_run_report.json appeared"),
            (lambda: os.makedirs(os.path.join(self.state, "scph1001")), "scph1001 appeared (folder)"),
            (lambda: os.makedirs(os.path.join(self.home, ".cache", "mesa_shader_cache")), "mesa_shader_cache appeared"),
            (lambda: os.remove(os.path.join(self.home, ".bashrc")), ".bashrc disappeared"),
        ]
        for change, said in cases:
            with self.subTest(said):
                self.setUp()
                rc, out = self.check_after(change)
                self.assertEqual(rc, 1, out)
                self.assertIn("user folders: the tests changed", out)
                self.assertIn(said, out)

    def test_a_state_folder_made_by_the_tests_fails(self):
        def make():
            write(os.path.join(self.home, ".local", "state", "psxzorvek", "x"), "")
        shutil.rmtree(self.state)
        rc, out = self.check_after(make)
        self.assertEqual(rc, 1, out)
        self.assertIn("%s was made" % self.state, out)

    def test_a_check_without_a_record_fails(self):
        rc, out = self.run_check("check")
        self.assertEqual(rc, 1)
        self.assertIn("no record of them before the tests", out)


if __name__ == "__main__":
    unittest.main()
