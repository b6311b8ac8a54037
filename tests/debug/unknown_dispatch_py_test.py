"""The unknown-dispatch recorder on a running guest: psxrun runs a program that calls an address
in RAM without code; the run report and the debug server show the dispatch.

PSXRUN and JUMP_GUEST name the runner and the guest program.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debug_client as dc  # noqa: E402

PSXRUN = os.environ.get("PSXRUN", "psxrun")
JUMP_GUEST = os.environ.get("JUMP_GUEST", "debug_unknown_jump.exe")


class UnknownJump(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.TemporaryDirectory()
        self.addCleanup(self.state.cleanup)

    def env(self, **extra):
        env = dict(os.environ, PSX_STATE_DIR=self.state.name, **extra)
        env.pop("PSX_DEBUG_SERVER", None)
        return env

    def check_entry(self, entry):
        self.assertEqual((entry["addr"], entry["phys"]), ("0x80008000", "0x00008000"))
        self.assertEqual((entry["a0"], entry["a1"]), ("0x00001234", "0x00005678"))
        self.assertTrue(entry["ra"].startswith("0x8001"), entry)   # back into the program

    def test_fail_fast_report_holds_the_dispatch(self):
        p = subprocess.run([PSXRUN, "--exe", JUMP_GUEST], capture_output=True, timeout=60, env=self.env())
        err = p.stderr.decode(errors="replace")
        self.assertEqual(p.returncode, 1, err)
        self.assertIn("FAIL-FAST unknown dispatch: addr=0x80008000 phys=0x00008000", err)
        self.assertNotIn("returned", p.stdout.decode(errors="replace"))
        with open(os.path.join(self.state.name, "psx_last_run_report.json")) as f:
            report = json.load(f)
        # The fatal halt that ends the run rewrites the report with its message.
        self.assertTrue(report["reason"].startswith("FAIL-FAST unknown dispatch: addr=0x80008000"), report["reason"])
        tail = report["unknown_dispatch_tail"]
        self.assertEqual((tail["total"], tail["count"]), (1, 1))
        self.check_entry(tail["entries"][0])


    def test_survive_and_log_serves_the_log(self):
        env = self.env(PSX_FAIL_FAST_UNKNOWN_DISPATCH="0")
        psx, port, ready = dc.start_listening(lambda port: dc.Psxrun(PSXRUN, JUMP_GUEST, port, env=env), "returned")
        self.addCleanup(psx.close)
        self.assertTrue(ready, psx.output())
        tail = dc.request(port, '{"cmd":"unknown_dispatch_log","id":1,"tail":5}')
        self.assertEqual([tail[k] for k in ("id", "ok", "total", "unique", "tail")], [1, True, 1, 1, 1])
        self.check_entry(tail["entries"][0])
        summary = dc.request(port, '{"cmd":"unknown_dispatch_log","id":2}')
        self.assertEqual(summary["summary"], [{"phys": "0x00008000", "count": 1}])
        ping = dc.request(port, "ping")   # a JSON ping is answered by the socket thread alone
        self.assertEqual((ping["dispatch_miss_total"], ping["dispatch_miss_unique"]), (1, 1))

if __name__ == "__main__":
    unittest.main()
