"""The trace switches and the host timing, profiling and fingerprint rows over loopback: psxrun
--debug-port boots the built-in kernel from a CHD disc holding the looping debug guest (its
first reads of each compressed hunk are the disc-read host spans), and the rows answer from what
the run recorded. Every reply, refusals and clamped inputs included, is parsed as JSON.

PSXRUN and DEBUG_GUEST name the runner and the guest program.
"""
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debug_client as dc  # noqa: E402

PSXRUN = os.environ.get("PSXRUN", "psxrun")
DEBUG_GUEST = os.environ.get("DEBUG_GUEST", "debug_idle.exe")


class TimingRows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("genisoimage") or not shutil.which("chdman"):
            raise unittest.SkipTest("genisoimage or chdman missing")
        cls.dir = tempfile.mkdtemp(prefix="psx-timing-")
        src = os.path.join(cls.dir, "src")
        os.makedirs(src)
        shutil.copy2(DEBUG_GUEST, os.path.join(src, "DEBUG.EXE"))
        with open(os.path.join(src, "SYSTEM.CNF"), "w", newline="") as f:
            f.write("BOOT = cdrom:\\DEBUG.EXE;1\r\n")
        iso, chd = os.path.join(cls.dir, "d.iso"), os.path.join(cls.dir, "d.chd")
        subprocess.run(["genisoimage", "-quiet", "-V", "DEBUG", "-o", iso, src], check=True)
        subprocess.run(["chdman", "createcd", "-i", iso, "-o", chd], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        cls.state = os.path.join(cls.dir, "state")
        cls.psx, cls.port, ready = dc.start_listening(
            lambda port: dc.Program([PSXRUN, "--disc", chd, "--debug-port", str(port)], env={"PSX_STATE_DIR": cls.state}),
            "debug guest ready")
        if not ready:
            cls.psx.close()
            shutil.rmtree(cls.dir, True)
            raise AssertionError("\n".join(cls.psx.output()))
        cls.wait_frames(120)

    @classmethod
    def tearDownClass(cls):
        cls.psx.close()
        shutil.rmtree(cls.dir, True)

    def ask(self, **req):
        req.setdefault("id", 7)
        reply = dc.request(self.port, json.dumps(req))
        self.assertIsNotNone(reply, req)
        self.assertEqual(reply["id"], req["id"], reply)
        return reply

    @classmethod
    def frame(cls):
        return dc.request(cls.port, '{"cmd":"frame","id":1}')["frame"]

    @classmethod
    def wait_frames(cls, n):
        """Until the run has passed n more frames (at most 60 s)."""
        target = cls.frame() + n
        end = time.monotonic() + 60
        while cls.frame() < target:
            assert time.monotonic() < end, "frame %d not reached" % target
            time.sleep(0.05)

    def test_device_trace_counts_every_frames_events_and_parity_ctl_keeps_an_unknown_arm(self):
        self.assertEqual(self.ask(cmd="devtrace_ctl", reset=1, arm=1), {"id": 7, "ok": True, "armed": 1, "total": 0})
        self.wait_frames(60)
        r = self.ask(cmd="devtrace_ctl", arm=0)
        self.assertEqual(r["armed"], 0)
        self.assertGreaterEqual(r["total"], 60)
        before = self.ask(cmd="parity_ctl")
        self.assertEqual(self.ask(cmd="parity_ctl", arm=2), before)
        armed = self.ask(cmd="parity_ctl", reset=1, arm=1)
        self.assertEqual((armed["armed"], armed["frozen"]), (1, 0))
        self.wait_frames(5)   # the guest runs on with every dispatch and store watched
        self.assertEqual(self.ask(cmd="parity_ctl", arm=0)["armed"], 0)

    def test_frame_wall_ring_lists_six_numbers_per_stamp_from_its_start(self):
        r = self.ask(cmd="frame_wall_ring", n=50)
        self.assertEqual(r["stride"], 6)
        self.assertEqual(len(r["f"]), 6 * 50)
        frames = r["f"][0::6]
        self.assertEqual(frames, sorted(frames))
        self.assertEqual(len(set(frames)), 50)
        times = r["f"][1::6]
        self.assertEqual(times, sorted(times))
        self.assertLessEqual(times[-1], r["now_us"])
        older = self.ask(cmd="frame_wall_ring", n=1, **{"from": -5})
        self.assertEqual(older["from"], older["oldest"])
        self.assertEqual(older["f"][0], frames[0], "the oldest stamp")

    def test_host_span_ring_with_one_lists_the_oldest_readable_span(self):
        every = self.ask(cmd="host_span_ring")
        one = self.ask(cmd="host_span_ring", n=1)
        self.assertEqual(one["oldest"], every["oldest"])
        if every["total"] == 0:
            self.assertEqual(one["events"], [])   # no read lasted the 50 us a span needs
            return
        self.assertEqual(len(one["events"]), 1)
        self.assertEqual(one["events"][0], every["events"][0])
        self.assertEqual(one["events"][0][1], "disc_read")
        self.assertGreaterEqual(one["events"][0][3], 50)

    def test_frame_fingerprint_lists_the_oldest_entries_or_a_range(self):
        r = self.ask(cmd="frame_fingerprint", count=10)
        frames = [e["frame"] for e in r["entries"]]
        self.assertEqual(len(frames), 10)
        self.assertEqual(frames, list(range(frames[0], frames[0] + 10)))
        self.assertLessEqual(frames[0], 2, "the oldest, not the newest")
        e = r["entries"][0]
        self.assertEqual(sorted(e), sorted(["frame", "wr", "pc", "wc", "ws", "mmio", "mc", "sp", "sc", "qc", "cyc"]))
        self.assertRegex(e["wr"], r"^0x[0-9a-f]{16}$")
        self.assertEqual(self.ask(cmd="frame_fingerprint", frame_lo=100, frame_hi=99)["entries"], [])
        ranged = self.ask(cmd="frame_fingerprint", frame_lo=100, count=3)["entries"]
        self.assertEqual([x["frame"] for x in ranged], [100, 101, 102])

    def test_gcp_ring_head_groups_and_csv_file(self):
        head = self.ask(cmd="gcp_ring")
        self.assertEqual(sorted(head), sorted(["id", "ok", "period", "total", "capacity", "oldest_frame",
                                               "newest_frame", "oldest_cycle", "newest_cycle"]))
        self.assertGreater(head["total"], 0)
        ra = self.ask(cmd="gcp_ring", key="ra")
        self.assertEqual(ra["key"], "ra")
        self.assertGreater(ra["rows"], 0)
        weights = [g["weight"] for g in ra["top"]]
        self.assertEqual(weights, sorted(weights, reverse=True))
        self.assertLessEqual(sum(weights) + ra["drops"], ra["weight"])
        frame = self.frame()
        wrote = self.ask(cmd="gcp_ring", path="p.csv", frame_hi=frame)
        with open(os.path.join(self.state, "shots", "p.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), wrote["rows"])
        self.assertEqual(sum(int(r["weight"]) for r in rows), wrote["weight"])
        self.assertTrue(all(int(r["frame"]) <= frame for r in rows))
        self.assertEqual(self.ask(cmd="gcp_ring", path="../p.csv"),
                         {"id": 7, "ok": False, "error": "path must stay inside the shots folder"})
        self.assertFalse(os.path.exists(os.path.join(self.state, "p.csv")))

    def test_bad_inputs_answer_and_the_guest_goes_on(self):
        before = self.frame()
        bad = [dict(cmd=row, n=n) for row in ("frame_wall_ring", "host_span_ring") for n in (0, 10 ** 9)]
        bad += [{"cmd": row, "from": f} for row in ("frame_wall_ring", "host_span_ring") for f in (-5, 2 ** 40)]
        bad += [dict(cmd="host_profile", top=t) for t in (0, 1000)]
        bad += [dict(cmd="gcp_ring", key="k" * 20), dict(cmd="gcp_ring", key="r", top=0),
                dict(cmd="gcp_ring", key="r", top=1000), dict(cmd="gcp_ring", path=".."),
                dict(cmd="gcp_ring", path="a" * 600), dict(cmd="gcp_ring", frame_lo=100, frame_hi=99, key="b")]
        bad += [dict(cmd="frame_fingerprint", frame_lo=100, frame_hi=99), dict(cmd="frame_fingerprint", count=0),
                dict(cmd="frame_fingerprint", count=10 ** 9), dict(cmd="starv_ring", count=0, kind=-3)]
        bad += [dict(cmd=row, reset="x", arm="y") for row in ("parity_ctl", "devtrace_ctl")]
        for req in bad:
            r = self.ask(**req)
            if req.get("path"):
                self.assertEqual(r["ok"], False, req)
                self.assertIn(r["error"], ("path must stay inside the shots folder", "cannot open path",
                                          "path must be a text of at most 511 bytes"))
            else:
                self.assertEqual(r["ok"], True, (req, r))
        shots = os.path.join(self.state, "shots")
        left = [n for n in (os.listdir(shots) if os.path.isdir(shots) else []) if n != "p.csv"]
        self.assertEqual(left, [], "a refused path leaves nothing behind")
        self.assertGreater(self.frame(), before)


if __name__ == "__main__":
    unittest.main()
