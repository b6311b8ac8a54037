"""The machine, GPU, sound, device-timing, widescreen and precise-geometry status rows, the
drawing-side ring dumps and the wrapper queries over loopback: psxrun --debug-port runs the
status guest (VBlank and root counter 1 unmasked with a known target, SPU voice 3 keyed on with a
known pitch and start, one VRAM upload and one read-back, a known word at 0x80100000, then a
Gouraud quad and a GTE-projected triangle every frame). Every reply is parsed as JSON, and after
each bad input a frame request answers a later frame.

PSXRUN and STATUS_GUEST name the runner and the guest program.
"""
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debug_client as dc  # noqa: E402

PSXRUN = os.environ.get("PSXRUN", "psxrun")
STATUS_GUEST = os.environ.get("STATUS_GUEST", "debug_status.exe")
HEX8 = r"^0x[0-9A-F]{8}$"


class Session(unittest.TestCase):
    EXTRA = ()

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="psx-status-")
        extra = [a.replace("{dir}", cls.dir) for a in cls.EXTRA]
        cls.psx, cls.port, ready = dc.start_ready(PSXRUN, STATUS_GUEST, env={"PSX_STATE_DIR": cls.dir}, extra=extra)
        if not ready:
            out = "\n".join(cls.psx.output())
            cls.psx.close()
            shutil.rmtree(cls.dir, True)
            raise AssertionError(out)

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

    def ok(self, **req):
        reply = self.ask(**req)
        self.assertTrue(reply["ok"], (req, reply))
        return reply

    def frame(self):
        return self.ask(cmd="frame")["frame"]

    def wait_for(self, check, what):
        end = time.monotonic() + 60
        while True:
            reply = check()
            if reply:
                return reply
            self.assertLess(time.monotonic(), end, what)
            time.sleep(0.02)

    def still_running(self):
        """The guest still advances: a frame request answers a later frame."""
        first = self.frame()
        self.wait_for(lambda: self.frame() > first, "no frame after %d" % first)


class StatusOnTheKernel(Session):
    EXTRA = ("--kernel",)

    def test_interrupts_timers_and_dma(self):
        irq = self.ok(cmd="irq_state")
        for key in ("i_stat", "i_mask", "pending", "cop0_sr", "dpcr", "dicr"):
            self.assertRegex(irq[key], HEX8, key)
        self.assertEqual(int(irq["i_mask"], 16), 0x21)
        self.assertEqual(int(irq["pending"], 16), int(irq["i_stat"], 16) & 0x21)
        t1 = self.ok(cmd="timers_state")["timers"][1]
        self.assertEqual((t1["ch"], t1["target"]), (1, 0x1234))
        channels = self.ok(cmd="dma_state")["channels"]
        self.assertEqual([c["ch"] for c in channels], list(range(7)))
        rate = self.ok(cmd="vblank_rate")
        self.assertEqual((rate["video_standard"], rate["lines_per_frame"]), ("NTSC", 263))
        self.assertGreater(rate["cycle_paced_raise"], 0)
        self.assertEqual((rate["doff_min"], rate["doff_max"]), (8, 8), "the guest's draw offset y")
        ev = self.ok(cmd="cycles_to_next_event")
        self.assertEqual(ev["cycles_to_next_event"], min(ev["timers"], ev["cdrom"], ev["dma"], ev["sio"],
                                                          ev["cycles_to_next_event"]))
        exc = self.ok(cmd="irq_exc_stats")
        self.assertEqual(list(exc["src"]), ["vblank", "gpu", "cdrom", "dma", "tmr0", "tmr1", "tmr2", "sio0", "sio1",
                                            "spu", "lightpen", "sw"])
        self.assertGreater(exc["src"]["tmr1"]["n"], 0, "the kernel takes counter 1's interrupts")
        self.assertEqual(self.ok(cmd="cdrom_state")["has_disc"], 0)
        hold = self.ok(cmd="dma_hold_stats")
        self.assertEqual((hold["count"], hold["host_draw_nodes"]), (0, 0))
        self.assertEqual(self.ok(cmd="d44_ring")["entries"], [])

    def test_sound(self):
        v3 = self.ok(cmd="spu_voices")["voices"][3]
        self.assertEqual((v3["v"], v3["pitch"], v3["start"]), (3, "0x1000", "0x01000"))
        keyon = [e for e in self.ok(cmd="spu_events")["events"] if e["kind"] == "KEYON"]
        self.assertEqual([(e["v"], e["pitch"], e["addr"]) for e in keyon], [(3, "0x1000", "0x01000")])
        self.assertEqual(self.ok(cmd="spu_status")["active_mask"], "0x000008")
        stats = self.ok(cmd="audio_stats")
        self.assertEqual([t["name"] for t in stats["taps"]], ["spu_out", "cd_in", "host"])
        self.assertIn(stats["out"]["mode"], ("legacy-push", "bridge-pull"))
        self.assertLessEqual(self.ok(cmd="audio_events", count=100000)["count"], 8192)
        self.assertEqual(self.ask(cmd="audio_wav"), {"id": 7, "ok": False, "err": "missing path"})
        self.assertEqual(self.ask(cmd="audio_wav", path="tap.wav"),
                         {"id": 7, "ok": False, "err": "dump failed (bad tap/path or empty ring)"})
        self.assertFalse(os.path.exists(os.path.join(self.dir, "shots", "tap.wav")))
        self.assertEqual(self.ask(cmd="audio_wav", path="../out.wav")["err"], "path must stay inside the shots folder")
        for req, want in (({"addr": "0x7FFF0", "len": 64}, 16), ({"addr": "0x80000"}, 0), ({"addr": -1}, 0),
                          ({"len": 0}, 1), ({"len": 1000000}, 4096)):
            r = self.ok(cmd="spu_ram", **req)
            self.assertEqual((r["len"], len(r["hex"])), (want, 2 * want), req)
            self.still_running()

    def test_gpu_captures_histories_and_state(self):
        self.ok(cmd="capture_quads")
        armed = self.frame()
        self.wait_for(lambda: self.frame() > armed + 2, "no frame drawn")
        first = self.ok(cmd="get_quads")
        self.assertGreater(first["count"], 0)
        q = first["quads"][0]
        self.assertEqual(q["v"], [26, 28, 126, 28, 26, 128, 126, 128], "vertices with the offset (16, 8)")
        self.assertEqual(q["c"], ["0x0000FF", "0x00FF00", "0xFF0000", "0xFFFFFF"])
        again = self.ok(cmd="get_quads")
        self.assertEqual((again["count"], again["quads"]), (first["count"], first["quads"]), "disarmed")
        up = self.ok(cmd="a0_history")
        self.assertEqual([(u["x"], u["y"], u["w"], u["h"]) for u in up["uploads"]], [(640, 0, 4, 4)])
        self.assertEqual(len(up["uploads"][0]["stk"]), 10)
        reads = self.ok(cmd="c0_history")
        self.assertEqual((reads["count"], reads["total"]), (1, 1))
        self.assertEqual([(r["x"], r["y"], r["w"], r["h"]) for r in reads["reads"]], [(640, 0, 4, 2)])
        ops = self.ok(cmd="gpu_opcodes")["opcodes"]
        self.assertGreater(ops["0x38"], 0)
        self.assertEqual((ops["0xA0"], ops["0xC0"]), (1, 1))
        state = self.ok(cmd="gpu_state")
        self.assertEqual((state["draw_area"], state["draw_offset"]), ([0, 0, 319, 239], [16, 8]))
        self.assertIn("backdrop", state["ws"])
        self.assertEqual(self.ok(cmd="gpu_ring_stats")["max_words"], 12)
        video = self.ok(cmd="video_info")
        self.assertEqual((video["backend"], video["gl"], video["alloc_scale"]), ("software", 0, 0))
        self.assertEqual(video["internal_lines"], video["display_h"] * max(1, video["effective_scale"]))
        shots = self.ok(cmd="present_shot_seq")
        self.assertEqual((shots["seq"], shots["wrote"]), (0, 0))

    def test_memory_bios_freeze_and_netplay(self):
        self.assertEqual(self.ok(cmd="mem_words", addr="80100000", count=1)["words"], ["0x5EED1234"])
        self.assertEqual(self.ask(cmd="mem_words"), {"id": 7, "ok": False, "error": "missing addr"})
        self.assertEqual(len(self.ok(cmd="mem_words", addr="80100000", count=300)["words"]), 256)
        self.assertEqual(len(self.ok(cmd="mem_words", addr="80100000", count=0)["words"]), 1)
        self.assertEqual(len(self.ok(cmd="mem_words", addr="0xFFFFFFFC", count=2)["words"]), 2)
        self.still_running()
        bios = self.ok(cmd="bios_info")
        self.assertEqual((bios["match"], bios["image_wordsum"]), (1, bios["loaded_wordsum"]))
        for window, used in ((0, 1), (100000, 65536), (None, 256)):
            req = {"cmd": "freeze_check"} if window is None else {"cmd": "freeze_check", "window": window}
            r = self.ok(**req)
            self.assertEqual(r["window"], used)
            self.assertEqual((r["recent_func_min"], r["hist"], r["fn_entry_total"]), ("0x00000000", [], 0))
            self.assertEqual(r["nestgate_depth"], 0)
            self.still_running()
        net = self.ok(cmd="netplay_status")
        self.assertEqual((net["active"], net["host"], net["architecture"], net["players"]), (0, 0, "off", 0))
        self.assertEqual(dc.request_raw(self.port, '{"cmd":"synth_recurse","id":7}\n'), b"")

    def test_state_and_movie_rows(self):
        self.assertEqual(self.ok(cmd="fmv_state")["config_path"], "(null)")
        self.assertEqual(self.ok(cmd="turbo_state")["enabled"], 0)
        snap = self.ok(cmd="snapshot_status")
        self.assertIs(snap["callback_active"], False)
        self.assertRegex(snap["pc"], HEX8)
        self.assertEqual(self.ok(cmd="mdec_state")["trace_total"], 0)
        over = self.ok(cmd="overlay_status")
        self.assertEqual((over["save_menu_open"], over["rewind_open"]), (False, False))

    def test_widescreen_rows(self):
        self.assertEqual(self.ok(cmd="ws_far_threshold", t=-1)["threshold"], -1)
        self.ok(cmd="ws_far_threshold")
        cleared = self.ok(cmd="ws_far_threshold")
        self.assertEqual((cleared["threshold"], cleared["sz_n"], cleared["sz_far"]), (-1, 0, 0))
        for m, mode in ((-5, "whole-row"), (0, "off"), (-2, "adaptive"), (3, "widen-cols")):
            self.assertEqual(self.ok(cmd="ws_backdrop_margin", m=m), {"id": 7, "ok": True, "margin": m, "mode": mode})
        self.assertEqual(self.ok(cmd="ws_backdrop_margin")["margin"], 3, "no key: only reports")
        self.assertEqual(self.ok(cmd="ws_dome"), {"id": 7, "ok": True, "on": 1, "num": 16, "den": 9})
        self.assertEqual(self.ok(cmd="ws_dome_probe", on=1)["funcs"], [])
        self.assertEqual(self.ok(cmd="ws_dome_probe", on=0)["n"], 0)
        tags = self.ok(cmd="ws_tag_stats")
        self.assertEqual(set(tags) - {"id", "ok", "frame"}, {"hud", "background", "hud_roles", "world_roles"})
        nw = self.ok(cmd="ws_nw")
        self.assertIn("oversize_triangles", nw)
        self.assertEqual(self.ok(cmd="ws_backdrop_ring")["ents"], [])

    def test_precise_geometry(self):
        texture = self.ok(cmd="geom_correction")["texture_correction"]
        self.assertEqual(self.ok(cmd="pgxp", geometry=1)["enabled"], 1)
        self.assertEqual(self.ok(cmd="geom_correction")["texture_correction"], texture, "texture left as it was")
        for tolerance in ("0.25", 0.5):
            self.assertEqual(self.ok(cmd="pgxp", tolerance=tolerance)["tolerance"], float(tolerance))
        self.assertEqual(self.ok(cmd="pgxp", tolerance=True)["tolerance"], 0.5, "true changes nothing")
        before = self.ok(cmd="geom_correction")
        self.wait_for(lambda: self.ok(cmd="geom_correction")["pgxp"]["swc2_stores"] > before["pgxp"]["swc2_stores"],
                      "the correction counters do not grow")
        gte = self.ok(cmd="pgxp_shadow", space="gte", index=12, count=3)["slots"]
        self.assertEqual([s["key"] for s in gte], ["0x0000000C", "0x0000000D", "0x0000000E"])
        self.assertTrue(all(s["live"] == 1 for s in gte), gte)
        gpr = self.ok(cmd="pgxp_shadow", space="gpr", index=30, count=10)["slots"]
        self.assertEqual([s["key"] for s in gpr], ["0x0000001E", "0x0000001F", "0x00000020", "0x00000021"])
        self.assertEqual(len(self.ok(cmd="pgxp_shadow", space="gte", count=1000)["slots"]), 32)
        self.assertEqual(len(self.ok(cmd="pgxp_shadow", space="gte", count=0)["slots"]), 1)
        self.assertEqual(self.ok(cmd="pgxp_shadow", addr="0x1F801000", count=4)["slots"], [])
        self.assertEqual(self.ok(cmd="pgxp_shadow", space="g" * 40, addr="0x1F801000")["slots"], [])
        self.still_running()
        # The triangle's vertices are near (160, 120); the quad's at x 26..126.
        self.wait_for(lambda: self.ok(cmd="pgxp_tri_ring", count=4)["count"] == 4, "no triangles recorded")
        unboxed = self.ok(cmd="pgxp_tri_ring", x1=100, count=64)
        boxed = self.ok(cmd="pgxp_tri_ring", x0=-2048, x1=100, count=64)
        self.assertTrue(any(min(v[2] for v in t["v"]) > 100 for t in unboxed["tris"]), "x1 alone applies no box")
        self.assertTrue(boxed["tris"] and all(min(v[2] for v in t["v"]) <= 100 for t in boxed["tris"]))
        stores = self.ok(cmd="pgxp_store_ring", count=5)["stores"]
        self.assertEqual(len(stores), 5)
        seqs = [s["seq"] for s in stores]
        self.assertEqual(seqs, sorted(seqs), "oldest first")
        self.assertEqual(seqs[-1] - seqs[0], 4, "the five newest")

    def test_ring_dumps_and_wrapper_queries(self):
        dump = self.ok(cmd="gpu_frame_dump", frame=10)
        self.assertEqual((dump["count"], dump["max_words"], dump["entries"]), (0, 12, []))
        self.assertEqual(self.ask(cmd="gpu_frame_dump", frame=-1), {"id": 7, "ok": False, "error": "missing frame"})
        self.still_running()
        for cmd in ("gte_ring_dump", "gte_intpl_dump", "gte_latch_dump"):
            r = self.ok(cmd=cmd, count=9999)
            self.assertEqual((r["emitted"], r["entries"]), (0, []), cmd)
        self.assertEqual(self.ok(cmd="gte_ring_dump")["total"], 0)
        self.assertEqual(self.ok(cmd="gte_intpl_dump", offset=-5)["offset"], 0)
        self.assertEqual(self.ok(cmd="gte_frame_stats")["frames"], [])
        timings = self.ok(cmd="host_launch_timings", count=1000)
        self.assertEqual((timings["capacity"], timings["clock"]), (256, "steady_us"))
        self.assertEqual(self.ok(cmd="mod_counters")["counters"], [])
        self.assertEqual(self.ok(cmd="resident_status")["packs"], [])
        self.assertEqual(self.ok(cmd="resident_events")["entries"], [])
        self.assertEqual(self.ask(cmd="resident_events", count=0),
                         {"id": 7, "ok": False, "error": "count must be positive"})
        self.still_running()


class StatusUnderOpenGl(Session):
    EXTRA = ("--renderer", "opengl", "--scale", "2", "--state-dir", "{dir}/slots")

    def test_video_info_answers_the_opengl_renderer(self):
        video = self.ok(cmd="video_info")
        self.assertEqual((video["backend"], video["gl"], video["effective_scale"]), ("opengl", 1, 2))
        self.assertEqual(video["internal_lines"], 2 * video["display_h"])

    def test_a_save_shows_in_the_save_state_status(self):
        self.assertEqual(self.ok(cmd="savestate", slot=1, op="save"), {"id": 7, "ok": True, "op": "save", "slot": 1})
        status = self.wait_for(lambda: (lambda r: r if r["generation"] else None)(self.ok(cmd="savestate_status")),
                               "the save does not complete")
        self.assertEqual((status["last_op"], status["last_slot"], status["last_ok"]), ("save", 1, 1))
        rewind = self.ok(cmd="rewind_status")
        self.assertEqual(set(rewind) - {"id", "ok"}, {"enabled", "open", "title_blocked", "snaps"})


if __name__ == "__main__":
    unittest.main()
