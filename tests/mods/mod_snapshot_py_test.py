"""The plug-in section of real save states, over loopback: psxrun with a mods root whose package
"zorvek-snapshot" runs the snapshot plug-in module (its VBlank counter travels in the state),
saved and loaded through the debug server's savestate command, then the same slot loaded by a
run without the plug-in. PSXRUN, PROBE_GUEST (the debug_probe guest), SNAPSHOT_PLUGINS (the
module's folder) and DEBUG_CLIENT_DIR name what the test runs.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.environ.get("DEBUG_CLIENT_DIR", "."))
import debug_client as dc  # noqa: E402

PSXRUN = os.environ.get("PSXRUN", "psxrun")
PROBE_GUEST = os.environ.get("PROBE_GUEST", "debug_probe.exe")
PLUGINS = os.environ.get("SNAPSHOT_PLUGINS", "plugins")
PATTERN_ADDR = 0x80100400
MANIFEST = """format_version = 11
id = "zorvek-snapshot"
version = "1.0.0"
name = "Snapshot probe"

[[target]]
game_id = "*"

[[feature]]
id = "probe"
name = "Probe"
default_enabled = true

[[plugin]]
feature = "probe"
id = "zorvek-snapshot"
"""


class SnapshotSection(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="psx-msnp-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.mods = os.path.join(self.dir, "mods")
        package = os.path.join(self.mods, "installed", "zorvek-snapshot", "1.0.0")
        os.makedirs(package)
        with open(os.path.join(package, "manifest.toml"), "w") as f:
            f.write(MANIFEST)
        self.slots = os.path.join(self.dir, "slots")

    def start(self, with_plugin):
        extra = ["--state-dir", self.slots]
        if with_plugin:
            extra += ["--mods-root", self.mods, "--mod-plugins", PLUGINS]
        env = {"PSX_STATE_DIR": self.dir, "HOME": self.dir}
        run, port, ready = dc.start_listening(
            lambda port: dc.Program([PSXRUN, "--exe", PROBE_GUEST, *extra, "--debug-port", str(port)], env,
                                    stderr=subprocess.STDOUT), "debug guest ready")
        self.addCleanup(run.close)
        self.assertTrue(ready, "\n".join(run.output()))
        return run, port

    def cmd(self, port, **req):
        import json
        return dc.request(port, json.dumps(req))

    def counters(self, port):
        r = self.cmd(port, cmd="mod_counters")
        return {c["name"]: c["count"] for c in r["counters"]}

    def counter(self, port, name="zorvek-snapshot.counter"):
        return self.counters(port).get(name, 0)

    @staticmethod
    def wait_until(done, tries):
        for _ in range(tries):
            if done():
                return True
            time.sleep(0.02)
        return False

    def wait_counter(self, port, at_least):
        return self.wait_until(lambda: self.counter(port) >= at_least, 3000)

    def wait_frame(self, port, at_least):
        return self.wait_until(lambda: self.cmd(port, cmd="get_registers")["frame"] >= at_least, 3000)

    def request_slot(self, port, op):
        """The savestate request on slot 1 and its outcome (last_ok) once the status shows it."""
        generation = self.cmd(port, cmd="savestate_status")["generation"]
        self.assertEqual(self.cmd(port, cmd="savestate", slot=1, op=op)["ok"], True)
        for _ in range(500):
            status = self.cmd(port, cmd="savestate_status")
            if status["generation"] > generation and status["last_op"] == op:
                return status["last_ok"]
            time.sleep(0.02)
        self.fail("no outcome of the %s request" % op)

    def save_and_load(self):
        run, port = self.start(True)
        self.assertTrue(self.wait_counter(port, 20), "\n".join(run.output()))
        before = self.counter(port)
        self.assertEqual(self.request_slot(port, "save"), 1, "\n".join(run.output()))
        written = self.counters(port)["zorvek-snapshot.written"]
        self.assertGreaterEqual(written, before)
        self.assertLessEqual(written, self.counter(port))
        self.assertTrue(self.wait_counter(port, written + 60))
        ahead = self.counter(port)
        self.assertEqual(self.request_slot(port, "load"), 1, "\n".join(run.output()))
        after = self.counters(port)
        self.assertEqual(after.get("zorvek-snapshot.read"), written, "the read took the saved payload")
        self.assertLess(after["zorvek-snapshot.counter"], ahead, "the counter went back to the saved one")
        # Frames later the observer has still run once.
        self.assertTrue(self.wait_frame(port, self.cmd(port, cmd="get_registers")["frame"] + 20))
        self.assertEqual(self.counters(port).get("zorvek-snapshot.loaded"), 1, "the observer ran once")
        run.close()

    def slot_file(self):
        for root, _, names in os.walk(self.slots):
            for n in names:
                if n.endswith("slot01.pst"):
                    return os.path.join(root, n)
        return None

    def test_a_save_holds_the_plug_in_section_and_a_run_without_the_plug_in_refuses_it(self):
        self.save_and_load()
        path = self.slot_file()
        self.assertIsNotNone(path)
        with open(path, "rb") as f:
            self.assertIn(b"MSNP", f.read(), "the state carries the plug-in section")

        run, port = self.start(False)
        pattern = self.cmd(port, cmd="read_ram", addr="%X" % PATTERN_ADDR, len=256)["hex"]
        frame = self.cmd(port, cmd="get_registers")["frame"]
        self.assertEqual(self.request_slot(port, "load"), 0, "\n".join(run.output()))
        self.assertIsNotNone(
            run.wait_line("boot_state: reject \u2014 enhancement_memory_layout_or_execution_profile_or_host_provider"),
            "\n".join(run.output()))
        self.assertEqual(self.cmd(port, cmd="read_ram", addr="%X" % PATTERN_ADDR, len=256)["hex"], pattern)
        self.assertTrue(self.wait_frame(port, frame + 1), "the machine runs on")


if __name__ == "__main__":
    unittest.main()
