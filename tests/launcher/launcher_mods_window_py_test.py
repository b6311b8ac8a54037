"""The themed MOD OPTIONS page through the program: psxzorvek on a copy of the demo package, in a
window on the test's display (ctest runs it under tools/on_display.py), driven by ZEZ_SCRIPT. A package
dropped into mods/new installs from the list; a feature that asks for 8 MiB of RAM, switched on
the page and played with START, reaches the session (read through the debug server).
PSXZORVEK names the program, DEMO_DIR the package the build made.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "debug"))
import debug_client  # noqa: E402

PROGRAM = os.environ.get("PSXZORVEK", "build/bin/psxzorvek")
DEMO_DIR = os.environ.get("DEMO_DIR", "build/demo")
RAM_MANIFEST = """format_version = 11
id = "big.ram"
version = "1.0.0"
name = "Big RAM"

[[target]]
game_id = "*"

[[feature]]
id = "ram"
name = "Eight MiB"
default_enabled = false

[[plugin]]
feature = "ram"
id = "psx.8mb-ram"
"""


class ModsWindow(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="launcher-mods-")
        self.package = os.path.join(self.tmp, "demo")
        shutil.copytree(DEMO_DIR, self.package, symlinks=True)
        shutil.copy2(PROGRAM, os.path.join(self.package, "psxzorvek"))
        self.mods = os.path.join(self.package, "mods")
        folder = os.path.join(self.mods, "installed", "big.ram", "1.0.0")
        os.makedirs(folder)
        with open(os.path.join(folder, "manifest.toml"), "w") as f:
            f.write(RAM_MANIFEST)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def env(self, script):
        env = dict(os.environ, ZEZ_SCRIPT=script, HOME=self.tmp, PSX_STATE_DIR=os.path.join(self.tmp, "state"),
                   SDL_AUDIO_DRIVER="dummy")
        env.pop("ZORVEK_NETPLAY_LAUNCH", None)
        return env

    def test_a_dropped_package_installs_from_the_list(self):
        drop = os.path.join(self.mods, "new")
        os.makedirs(drop)
        with zipfile.ZipFile(os.path.join(drop, "Extra.vavuve"), "w") as z:
            z.writestr("manifest.toml", RAM_MANIFEST.replace("big.ram", "extra.pack").replace("Big RAM", "Extra"))
        # Rows: the feature, the new package, then the fixed rows.
        run = subprocess.run(["./psxzorvek", "--launcher"], cwd=self.package, timeout=120, capture_output=True,
                             text=True, env=self.env("wait:3;view:mods;wait:3;key:Down;key:Return;wait:3;quit"))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(sorted(os.listdir(drop)), ["Extra.vavuve.installed"])
        self.assertTrue(os.path.isfile(os.path.join(self.mods, "installed", "extra.pack", "1.0.0", "manifest.toml")),
                        run.stderr)
        self.assertNotIn("GL GPU pipeline ready", run.stdout + run.stderr)  # no session

    def ram_of_session(self, script):
        """Runs the program with the script until its session answers the debug server; the RAM size."""
        def start(port):
            return debug_client.Program(["./psxzorvek", "--debug-port", str(port)], env=dict(
                self.env(script), PSX_DEBUG_SERVER="1"), stderr=subprocess.STDOUT)
        cwd = os.getcwd()
        os.chdir(self.package)
        try:
            run, port, ready = debug_client.start_listening(start, "psxzorvek: debug server LISTENING")
        finally:
            os.chdir(cwd)
        try:
            self.assertTrue(ready, "\n".join(run.output()))
            reply = debug_client.request(port, '{"id":1,"cmd":"read_ram","addr":"0x80000000","len":16777216}')
            self.assertTrue(reply["ok"], reply)
            return reply["len"]
        finally:
            run.close()

    def enabled_in_state(self):
        with open(os.path.join(self.mods, "state.toml")) as f:
            text = f.read()
        block = text[text.index('package_id = "big.ram"'):]
        return block.split("[[", 1)[0]

    def test_switched_on_the_session_has_eight_mebibytes_off_two(self):
        play = "wait:3;view:mods;wait:3;key:Return;wait:2;key:Escape;wait:2;key:Return"
        self.assertEqual(self.ram_of_session(play), 8 * 1024 * 1024)
        self.assertRegex(self.enabled_in_state(), r"enabled\s*=\s*true")
        self.assertEqual(self.ram_of_session(play), 2 * 1024 * 1024)  # the same row switches it off
        self.assertRegex(self.enabled_in_state(), r"enabled\s*=\s*false")


if __name__ == "__main__":
    unittest.main()
