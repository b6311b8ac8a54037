"""The execution rows over loopback: psxrun --debug-port runs the debug_overlay_loop guest, which
copies a wait function to 0x800A0000 and calls it forever while VBlank interrupts count frames
(the interrupts return into the function's loop, so dispatches reach its entry). The overlay
loader answers for an empty loader; --overlay-candidate names the function's entry a candidate;
PSX_READ_WATCH covers the guest's frame counter.
Every reply is parsed; after each bad input the server and the guest go on.

PSXRUN and EXEC_GUEST name the runner and the guest program.
"""
import json
import os
import shutil
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debug_client as dc  # noqa: E402

PSXRUN = os.environ.get("PSXRUN", "psxrun")
EXEC_GUEST = os.environ.get("EXEC_GUEST", "debug_overlay_loop.exe")
FUNCTION = 0x800A0000
FRAMES = 0x80180000   # the guest's frame counter, which the copied function polls
OUTSIDE = "path must stay inside the shots folder"


class ExecRows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="psx-exec-")
        cls.shots = os.path.join(cls.dir, "shots")
        env = {"PSX_STATE_DIR": cls.dir, "HOME": cls.dir, "PSX_READ_WATCH": "0x%08X,0x%08X" % (FRAMES, FRAMES + 4)}
        cls.psx, cls.port, ready = dc.start_ready(PSXRUN, EXEC_GUEST, env=env,
                                                  extra=["--overlay-candidate", "0x%08X" % FUNCTION])
        if not ready:
            cls.psx.close()
            shutil.rmtree(cls.dir, True)
            raise AssertionError("\n".join(cls.psx.output()))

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

    def goes_on(self, before):
        """The server answers and the guest has run on since frame `before`."""
        end = time.monotonic() + 60
        while self.frame() <= before:
            self.assertLess(time.monotonic(), end, "no frame after %d" % before)
            time.sleep(0.01)

    def wait_for(self, check, what):
        end = time.monotonic() + 60
        while True:
            reply = check()
            if reply:
                return reply
            self.assertLess(time.monotonic(), end, what)
            time.sleep(0.02)

    def function_slot(self):
        stats = self.ok(cmd="dirty_ram_stats", lo="800A0000", hi="800A0001")
        return next((p for p in stats["per_pc"] if p["pc"] == "0x000A0000"), None)

    # ---- overlay rows ----------------------------------------------------------------------------

    def test_overlay_dump_writes_the_executed_run_of_pages(self):
        r = self.ok(cmd="overlay_dump")
        self.assertEqual(len(r["regions"]), 1, r)
        region = r["regions"][0]
        self.assertEqual((region["addr"], region["size"]), ("0x000A0000", 4096))
        ram = bytes.fromhex(self.ok(cmd="read_ram", addr="800A0000", len=4096)["hex"])
        with open(os.path.join(self.shots, "overlays", region["file"]), "rb") as f:
            data = f.read()
        self.assertEqual(data, ram)
        crc = "%08X" % zlib.crc32(data)
        self.assertEqual((region["crc32"], region["file"]), ("0x" + crc, crc + ".bin"))
        self.assertEqual(os.listdir(os.path.join(self.shots, "overlays")), [region["file"]], "no temporary left")

    def test_overlay_dump_past_ram_and_outside_the_shots_folder_write_nothing(self):
        before = self.frame()
        self.assertEqual(self.ok(cmd="overlay_dump", lo="0x80098000", dir="beyond")["regions"], [])
        self.assertFalse(os.path.exists(os.path.join(self.shots, "beyond")))
        for bad in ("../x", "/tmp/x", "a/../../x"):
            self.assertEqual(self.ask(cmd="overlay_dump", dir=bad), {"id": 7, "ok": False, "error": OUTSIDE}, bad)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "x")))
        self.goes_on(before)

    def test_knobs_read_back_what_was_set(self):
        before = self.frame()
        self.assertEqual(self.ok(cmd="overlay_native_off")["native_exec"], 0)
        self.assertEqual(self.ok(cmd="overlay_native_ring")["ring"]["native_exec"], 0)
        self.assertEqual(self.ok(cmd="overlay_native_on")["native_exec"], 1)
        self.assertEqual(self.ok(cmd="overlay_diff_on")["diff_mode"], 1)
        self.assertEqual(self.ok(cmd="overlay_shadow_dump")["shadow"]["diff_mode"], 1)
        self.assertEqual(self.ok(cmd="overlay_diff_off")["diff_mode"], 0)
        self.assertEqual(self.ok(cmd="overlay_irq_ratelimit", n=-3)["ratelimit"], 1)
        self.assertEqual(self.ok(cmd="overlay_irq_ratelimit", n=5)["ratelimit"], 5)
        off = self.ok(cmd="overlay_irq_suppress_off")
        self.assertEqual((off["irq_suppress"], off["was_suppressed"]), (0, 0))
        self.assertEqual(self.ok(cmd="overlay_irq_suppress_on")["irq_suppress"], 1)
        self.ok(cmd="overlay_irq_suppress_off")
        probe = self.ok(cmd="overlay_cps_probe", addr="0x800A0010")
        self.assertEqual((probe["probe_pc"], probe["count"], probe["ci"]), ("0x000A0010", 0, -2))
        self.assertEqual(self.ok(cmd="overlay_cps_probe")["probe_pc"], "0x000A0010")
        self.goes_on(before)

    def test_native_block_list_masks_clears_and_holds_64(self):
        self.assertEqual(self.ok(cmd="overlay_native_block", clear=1)["count"], 0)
        self.ok(cmd="overlay_native_block", addr="0x8009A000")
        same = self.ok(cmd="overlay_native_block", addr=2148114432)   # 0x8009A000 as a bare number
        self.assertEqual((same["count"], same["blocked"]), (1, ["0x0009A000"]))
        self.assertEqual(self.ok(cmd="overlay_native_block", addr="0009A000")["count"], 1)
        for i in range(70):
            last = self.ok(cmd="overlay_native_block", addr="%X" % (0x100000 + 4 * i))
        self.assertEqual((last["count"], len(last["blocked"])), (64, 64))
        one = self.ok(cmd="overlay_native_block", clear=1, addr="800A0000")
        self.assertEqual((one["count"], one["blocked"], one["hits"]), (1, ["0x000A0000"], 0))
        self.ok(cmd="overlay_native_block", clear=1)

    def test_status_rows_answer_for_the_empty_loader(self):
        status = self.ok(cmd="overlay_loader_status")
        self.assertEqual((status["active"], status["registered"], status["loads"]), (0, 0, 0))
        self.assertIn("irq_need_delivery", status)
        compile_status = self.ok(cmd="autocompile_status")
        self.assertEqual((compile_status["autocapture_enabled"], compile_status["autocapture"]["wedged"]), (0, 0))
        self.assertEqual(compile_status["compile"]["state"], "idle")
        self.assertEqual(self.ok(cmd="autocompile_run"), {"id": 7, "ok": True, "started": 0, "backend": "gcc"})
        self.assertEqual(self.ok(cmd="overlay_capture_dump")["capture_entries"], 0)
        self.assertEqual(self.ok(cmd="overlay_candidates")["candidates"], [])
        self.assertEqual(self.ok(cmd="overlay_candidates", pc="800A0000", lazy=1)["candidates"]["entries"], [])
        self.assertEqual(self.ok(cmd="overlay_shadow_detail")["detail"]["regs"], [])
        self.ok(cmd="overlay_rescan")
        self.assertEqual(self.ask(cmd="overlay_static_entries"),
                         {"id": 7, "ok": False,
                          "error": "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)"})

    def test_fingerprint_dump_is_an_empty_array_in_the_shots_folder(self):
        # The reader keeps a backslash as it is: the name has two, and the reply escapes them.
        r = self.ok(cmd="overlay_fp_dump", path="fp\\one.json")
        self.assertEqual((r["file"], r["entries"]), ("fp\\\\one.json", 0))
        with open(os.path.join(self.shots, r["file"])) as f:
            self.assertEqual(json.load(f), [])
        self.assertEqual(self.ok(cmd="overlay_fp_dump")["file"], "overlay_fp.json")
        self.assertEqual(self.ask(cmd="overlay_fp_dump", path="../fp.json"), {"id": 7, "ok": False, "error": OUTSIDE})

    # ---- interpreter watches and logs ------------------------------------------------------------

    def test_dirty_ram_stats_counts_dispatches_into_the_function(self):
        first = self.wait_for(self.function_slot, "no dispatch reached the function")
        later = self.wait_for(lambda: (lambda s: s if s and s["hits"] > first["hits"] else None)(self.function_slot()),
                              "the function's hits did not grow")
        self.assertGreater(later["hits"], first["hits"])
        stats = self.ok(cmd="dirty_ram_stats", lo="800A0000", hi="800A1000")
        matching = stats["per_pc_matching"]
        skipped = self.ok(cmd="dirty_ram_stats", lo="800A0000", hi="800A1000", skip=10 ** 9)
        self.assertEqual((skipped["per_pc_skipped"], skipped["per_pc"], skipped["per_pc_emitted"]),
                         (skipped["per_pc_matching"], [], 0))
        self.assertGreaterEqual(skipped["per_pc_matching"], matching)
        self.assertEqual(len(stats["dirty_bitmap_words"]), 16)

    def test_insn_freeze_counts_to_the_nth_dispatch_and_rearms(self):
        armed = self.ok(cmd="insn_freeze", addr="0x%08X" % FUNCTION, nth=3)
        self.assertEqual((armed["freeze_addr"], armed["nth"]), ("0x000A0000", 3))
        status = self.wait_for(lambda: (lambda s: s if s["frozen"] else None)(self.ok(cmd="insn_freeze_status")),
                               "the freeze never froze")
        self.assertEqual((status["count"], status["frozen"], status["insn_log_seq"]), (3, 1, 0))
        again = self.ok(cmd="insn_freeze", nth=1000000)
        self.assertEqual((again["freeze_addr"], again["nth"]), ("0x000A0000", 1000000))
        status = self.ok(cmd="insn_freeze_status")
        self.assertEqual(status["frozen"], 0)
        self.assertLess(status["count"], 1000000)
        before = self.frame()
        bad = self.ok(cmd="insn_freeze", addr="zz", nth=-1)
        self.assertEqual((bad["freeze_addr"], bad["nth"]), ("0x00000000", 4294967295))
        self.goes_on(before)

    def test_watches_store_and_report(self):
        before = self.frame()
        smear = self.ok(cmd="s3_smear_watch", lo="80010000")
        self.assertEqual((smear["armed"], smear["lo"], smear["hi"]), (False, "0x80010000", "0x00000000"))
        smear = self.ok(cmd="s3_smear_watch", lo="80010000", hi="80020000", excl="80015000")
        self.assertEqual((smear["armed"], smear["excl"], smear["valid"]), (True, "0x80015000", 0))
        self.assertEqual(self.ok(cmd="s3_smear_watch")["hi"], "0x80020000")
        target = self.ok(cmd="insn_freeze_target", target="0x800A0008")
        self.assertEqual(target["freeze_on_target"], "0x800A0008")
        snap = self.ok(cmd="insn_freeze_snapshot")
        self.assertEqual((snap["valid"], snap["target"], list(snap["regs"])[:3]), (0, "0x800A0008", ["zero", "at", "v0"]))
        self.assertEqual(len(snap["regs"]), 32)
        watch = self.ok(cmd="ra_load_watch", value="80012345")
        self.assertEqual((watch["watch"], watch["valid"]), ("0x80012345", 0))
        gate = self.ok(cmd="dirty_insn_gate", lo="800A0000")
        self.assertEqual(gate["gate_lo"], "0x800A0000")
        self.assertEqual(self.ok(cmd="dirty_insn_gate", hi="800A1000")["gate_lo"], "0x800A0000")
        self.assertIsInstance(self.ok(cmd="dirty_ram_unsupported")["reason"], str)
        self.ok(cmd="s3_smear_watch", lo="0")
        self.goes_on(before)

    def test_empty_logs_and_their_files(self):
        for cmd in ("dirty_insn_log", "dirty_flow_log"):
            r = self.ok(cmd=cmd, count=5)
            self.assertEqual((r["total"], r["available"], r["entries"], r["emitted"]), (0, 0, [], 0), cmd)
        r = self.ok(cmd="dirty_insn_dump_file")
        self.assertEqual((r["file"], r["entries"]), ("dirty_insn_log.json", 0))
        with open(os.path.join(self.shots, "dirty_insn_log.json"), "rb") as f:
            self.assertEqual(f.read(), b"[]\n")
        r = self.ok(cmd="dirty_block_dump_file", path="blocks.json")
        self.assertEqual((r["file"], r["entries"]), ("blocks.json", 1))
        latest = self.ok(cmd="dirty_block_log")
        with open(os.path.join(self.shots, "blocks.json")) as f:
            written = json.load(f)
        self.assertEqual(len(written), 1)
        self.assertLessEqual(written[0]["seq"], latest["total"] - 1)
        self.assertEqual(list(written[0]), ["seq", "target", "ra", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "sp", "frame"])
        self.assertEqual(self.ask(cmd="dirty_block_dump_file", path="/tmp/b.json"),
                         {"id": 7, "ok": False, "error": OUTSIDE})

    # ---- probes and switches ---------------------------------------------------------------------

    def test_read_watch_records_the_counter_reads_of_the_armed_frame_only(self):
        target = self.frame() + 120   # two seconds: the two requests may be far apart on a loaded machine
        self.assertEqual(self.ok(cmd="record_frame", frame=target)["armed_frame"], target)
        self.wait_for(lambda: self.frame() > target + 1, "frame %d not reached" % target)
        dump = self.ok(cmd="record_frame_dump", kind=4, count=4000)
        self.assertEqual(dump["frame"], target)
        self.assertGreater(dump["total"], 0, "the polling loop's reads of the counter are recorded")
        self.assertEqual({e["addr"] for e in dump["entries"]}, {"0x%08X" % (FRAMES & 0x1FFFFF)})
        values = {int(e["val"], 16) for e in dump["entries"]}
        self.assertLessEqual(max(values) - min(values), 1, values)
        cycles = [e["cyc"] for e in dump["entries"]]
        self.assertEqual(cycles, sorted(cycles))
        later = self.frame()
        self.goes_on(later)
        self.assertEqual(self.ok(cmd="record_frame_dump", kind=4)["total"], dump["total"], "later frames add nothing")
        self.ok(cmd="record_frame")

    def test_probe_rows_answer_from_the_run(self):
        before = self.frame()
        self.assertEqual(self.ok(cmd="record_frame")["armed_frame"], -1)
        armed = self.ok(cmd="record_frame", frame=before + 10)
        self.assertEqual(armed["armed_frame"], before + 10)
        self.ok(cmd="record_frame")
        ring = self.ok(cmd="event_ring_tail", n=5)["ring"]
        self.assertEqual(len(ring["events"]), min(5, ring["total"]))
        self.assertGreaterEqual(ring["total"], 5)
        for n in (0, 10 ** 6):
            self.assertIn("events", self.ok(cmd="event_ring_tail", n=n)["ring"], n)
        self.assertIn("summary", self.ok(cmd="latency"))
        raw = self.ok(cmd="latency", raw=1, count=4)
        self.assertIsInstance(raw["frames"], list)
        self.assertEqual(set(self.ok(cmd="kernel_bless")) - {"id", "ok"},
                         {"entries", "clean", "mismatch", "native_hits", "verifies", "invalidations", "patch_ranges",
                          "patch_skips"})
        self.assertIsInstance(self.ok(cmd="game_options")["go"], dict)
        watch = self.ok(cmd="xprobe_watch")
        self.assertEqual((watch["count"], watch["watching"]), (0, []))
        self.assertIn("no targets watched", watch["note"])
        watch = self.ok(cmd="xprobe_watch", targets="0x800A0000,0x80010000")
        self.assertEqual(watch["count"], 2)
        self.assertNotIn("note", watch)
        self.ok(cmd="xprobe_watch", targets="x" * 600)
        self.assertEqual(self.ok(cmd="xprobe_arm", frame_trip=3, stk_kb=2, warmup=1),
                         {"id": 7, "ok": True, "frame_trip": 3, "stk_kb": 2, "warmup": 1})
        self.assertIsInstance(self.ok(cmd="xprobe")["xprobe"], dict)
        self.assertIn("lang", self.ok(cmd="xlate")["xlate"])
        self.assertEqual(self.ok(cmd="func_override"), {"id": 7, "ok": True, "count": 0, "overrides": []})
        self.goes_on(before)

    def test_switches_take_only_0_or_1(self):
        before = self.frame()
        idle = self.ok(cmd="idle_skip")
        self.assertEqual(self.ok(cmd="idle_skip", enable=2)["enabled"], idle["enabled"])
        self.assertEqual(self.ok(cmd="idle_skip", enable=1 - idle["enabled"])["enabled"], 1 - idle["enabled"])
        self.assertEqual(self.ok(cmd="idle_skip", enable=idle["enabled"])["enabled"], idle["enabled"])
        self.assertIn("skips", idle)
        self.assertEqual(self.ok(cmd="warm_cd_route", enable=0)["enabled"], 0)
        self.ok(cmd="vsync_query_hle", enable=2, horizon=-1)
        self.ok(cmd="data_shards", enable=7)
        self.assertIn("lockstep", self.ok(cmd="lockstep", lo=100))
        self.assertIn("lockstep_func", self.ok(cmd="lockstep_func"))
        self.goes_on(before)

    def test_function_rings_before_anything_records(self):
        tail = self.ok(cmd="fn_entry_tail", count=1000)
        self.assertEqual((tail["entries"], tail["emitted"]), ([], 0))
        dump = self.ok(cmd="fn_exit_dump", seq_hi=99999)
        self.assertEqual((dump["seq_hi"], dump["emitted"]), (dump["total"], 0))


if __name__ == "__main__":
    unittest.main()
