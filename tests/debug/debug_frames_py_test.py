"""Frame history over loopback: psxrun --debug-port runs a guest that shows a picture, and the
frame queries answer from what the VBlank step recorded.

PSXRUN and FRAMES_GUEST name the runner and the guest program.
"""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debug_client as dc  # noqa: E402

PSXRUN = os.environ.get("PSXRUN", "psxrun")
FRAMES_GUEST = os.environ.get("FRAMES_GUEST", "debug_frames.exe")


class FrameHistory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = tempfile.TemporaryDirectory()
        cls.psx, cls.port, ready = dc.start_ready(PSXRUN, FRAMES_GUEST, env={"PSX_STATE_DIR": cls.state.name})
        assert ready, cls.psx.output()
        end = time.monotonic() + 90
        while dc.request(cls.port, '{"cmd":"history","id":1}')["count"] < 300:
            assert time.monotonic() < end, "300 frames not reached"
            time.sleep(0.2)

    @classmethod
    def tearDownClass(cls):
        cls.psx.close()
        cls.state.cleanup()

    def ask(self, line):
        return dc.request(self.port, line)

    def test_history_and_one_frame(self):
        h = self.ask('{"cmd":"history","id":2}')
        self.assertGreaterEqual(h["count"], 300)
        self.assertEqual((h["oldest"], h["newest"]), (0, h["count"] - 1))
        f = self.ask('{"cmd":"get_frame","id":3,"frame":250}')
        self.assertTrue(f["ok"], f)
        self.assertEqual(f["frame"], 250)
        self.assertEqual(f["verify_pass"], -1)
        self.assertEqual(f["pad_buttons"], "0xFFFF")
        self.assertEqual(f["display"], {"x": 0, "y": 0, "w": 320, "h": 240, "disabled": 0})
        self.assertEqual(len(f["gpr"]), 32)
        self.assertEqual(f["gpr"][0], "0x00000000")
        self.assertNotEqual(f["gpr"][29], "0x00000000")   # the guest's stack pointer
        self.assertEqual(f["total_dispatches"], 251)

    def test_series_agree_with_the_records(self):
        r = self.ask('{"cmd":"frame_range","id":4,"start":200,"end":209}')["frames"]
        ts = self.ask('{"cmd":"frame_timeseries","id":5,"start":200,"end":209}')["ts"]
        self.assertEqual([x["frame"] for x in r], list(range(200, 210)))
        self.assertEqual([x["f"] for x in ts], list(range(200, 210)))
        for a, b in zip(r, ts):
            self.assertEqual((a["sr"], a["i_stat"], a["pad"]), (b["sr"], b["ist"], b["pad"]))
        self.assertEqual(self.ask('{"cmd":"frame_range","id":6,"start":0,"end":200}'),
                         {"id": 6, "ok": False, "error": "max 200 frames per request"})
        late = self.ask('{"cmd":"frame_range","id":7,"start":100000,"end":100000}')["frames"]
        self.assertEqual(late, [{"frame": 100000, "available": False}])

    def test_display_ring_holds_the_last_64_frames(self):
        s = self.ask('{"cmd":"display_ring_stats","id":8}')
        self.assertEqual(s["capacity"], 64)
        self.assertEqual(s["valid"], 64)
        self.assertEqual(s["newest_frame"] - s["oldest_frame"], 63)

    def test_snapshot_window_gives_a_past_frames_ram(self):
        before = self.ask('{"cmd":"history","id":9}')["count"] - 1
        self.assertEqual(self.ask('{"cmd":"set_snapshot","id":10,"slot":0,"addr":"80010000"}'),
                         {"id": 10, "ok": True, "slot": 0, "addr": "0x80010000"})
        start = self.ask('{"cmd":"history","id":11}')["count"]
        while self.ask('{"cmd":"history","id":12}')["count"] < start + 2:
            time.sleep(0.05)
        live = self.ask('{"cmd":"read_ram","id":13,"addr":"80010010","len":16}')["hex"]
        got = self.ask('{"cmd":"read_frame_ram","id":14,"frame":%d,"addr":"80010010","len":16}' % (start + 1))
        self.assertEqual(got, {"id": 14, "ok": True, "frame": start + 1, "addr": "0x80010010", "len": 16, "hex": live})
        old = self.ask('{"cmd":"read_frame_ram","id":15,"frame":%d,"addr":"80010010","len":16}' % before)
        self.assertEqual(old["error"], "address not in any snapshot region for this frame")

    def test_display_ring_writes_a_past_frame(self):
        newest = self.ask('{"cmd":"display_ring_stats","id":16}')["newest_frame"]
        png = self.ask('{"cmd":"display_ring_get","id":17,"frame":%d,"path":"ring.png"}' % newest)
        self.assertTrue(png["ok"], png)
        self.assertEqual((png["width"], png["height"], png["depth24"]), (320, 240, 0))
        with open(png["path"], "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        aux = self.ask('{"cmd":"display_ring_aux","id":18,"frame":%d,"path":"ring.vram"}' % newest)
        self.assertEqual(aux["vram_words"], 0x80000)
        self.assertEqual(os.path.getsize(aux["path"]), 1048576)
        gone = self.ask('{"cmd":"display_ring_get","id":19,"frame":%d,"path":"x.png"}' % (newest - 64))
        self.assertEqual(gone["error"], "frame not in display ring")

    def frame(self):
        return self.ask('{"cmd":"frame","id":20}')["frame"]

    def test_capture_mark_holds_the_full_display_ring_until_release(self):
        mark = self.ask('{"cmd":"capture_mark","id":21,"op":"mark"}')
        try:
            lo, hi = mark["display_ring"]
            self.assertEqual(hi - lo, 63, mark)
            # The newest frame recorded before the mark (a mark served at a VBlank comes before
            # that VBlank's record).
            self.assertIn(hi, (mark["mark_frame"] - 2, mark["mark_frame"] - 1), mark)
            stats = self.ask('{"cmd":"display_ring_stats","id":22}')
            self.assertEqual((stats["oldest_frame"], stats["newest_frame"]), (lo, hi))
            while self.frame() < mark["mark_frame"] + 5:
                time.sleep(0.02)
            held = self.ask('{"cmd":"capture_mark","id":23}')
            self.assertEqual((held["frozen"], held["display_ring"]), (1, [lo, hi]), "frozen: the ring keeps its frames")
            self.assertGreaterEqual(held["frame"], mark["mark_frame"] + 5)
        finally:
            released = self.ask('{"cmd":"capture_mark","id":24,"op":"release"}')
        self.assertEqual(released["frozen"], 0)
        # Recording again: once 64 frames followed the release, the ring holds none from before.
        end = time.monotonic() + 30
        while self.ask('{"cmd":"capture_mark","id":25}')["display_ring"][0] <= hi:
            self.assertLess(time.monotonic(), end, "the ring records again after the release")
            time.sleep(0.02)


if __name__ == "__main__":
    unittest.main()
