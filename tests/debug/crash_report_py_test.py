"""The run report and the heartbeat file as outside readers see them: a helper program linked
with the debug library ends in each way, and json.loads reads what it left.

CRASH_HELPER names the helper program.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debug_client as dc  # noqa: E402

HELPER = os.environ.get("CRASH_HELPER", "crash_helper")
REPORT = "psx_last_run_report.json"


class Helper:
    def __init__(self, *args):
        self.dir = tempfile.TemporaryDirectory()
        env = dict(os.environ, PSX_STATE_DIR=self.dir.name)
        env.pop("PSX_DEBUG_SERVER", None)
        self.proc = subprocess.Popen([HELPER, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

    def wait_ready(self):
        line = self.proc.stdout.readline().decode()
        assert "ready" in line, line

    def finish(self, timeout=30):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, err.decode(errors="replace")

    def report(self):
        with open(os.path.join(self.dir.name, REPORT)) as f:
            return json.loads(f.read())

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.dir.cleanup()


class Reports(unittest.TestCase):
    def helper(self, *args):
        h = Helper(*args)
        self.addCleanup(h.close)
        return h

    def test_bad_pointer_write(self):
        h = self.helper("segv")
        status, _ = h.finish()
        self.assertEqual(status, -signal.SIGSEGV)
        r = h.report()
        self.assertEqual(r["reason"], "seh")
        self.assertEqual(r["seh"]["code"], "0xC0000005")
        self.assertEqual(r["seh"]["access"], "write")
        self.assertEqual(int(r["seh"]["fault_addr"], 16), 0x10)
        self.assertIn("crash_helper", r["seh"]["module"])
        self.assertIsInstance(r["native_stack"], dict)
        self.assertFalse(os.path.exists(h.path(REPORT + ".tmp")))

    def test_abort(self):
        h = self.helper("abort")
        status, _ = h.finish()
        self.assertEqual(status, -signal.SIGABRT)
        r = h.report()
        self.assertEqual(r["reason"], "signal_6")
        self.assertNotIn("seh", r)

    def test_soft_exit_signals(self):
        for sig, origin in ((signal.SIGINT, "signal_sigint"), (signal.SIGTERM, "signal_sigterm")):
            with self.subTest(origin=origin):
                h = self.helper("sigint")
                h.wait_ready()
                h.proc.send_signal(sig)
                status, _ = h.finish()
                self.assertEqual(status, 0)
                r = h.report()
                self.assertEqual((r["reason"], r["exit_origin"]), ("atexit", origin))
                self.assertIsNone(r["cpu"])

    def test_orderly_exit_names_its_origin(self):
        h = self.helper("exit")
        self.assertEqual(h.finish()[0], 0)
        r = h.report()
        self.assertEqual((r["reason"], r["exit_origin"]), ("atexit", "helper_exit"))

    def test_report_members_in_order_with_their_values(self):
        h = self.helper("exit_diag")
        self.assertEqual(h.finish()[0], 0)
        r = h.report()
        self.assertEqual(list(r), [
            "reason", "exit_origin", "autocompile_degraded", "autocompile_degraded_reason", "build", "timestamp",
            "frame", "dispatch_depth", "last_func_addr", "last_store_pc", "interp_unsupported", "cpu", "ram_peeks",
            "overlay_loader", "recursion_func", "recent_fn", "reentry_interp_8001A954", "dispatch_8001A954",
            "dispatch_80046264", "stack_profile", "xprobe", "ce_profile", "native_stack", "dispatch_tail", "unknown_dispatch_tail",
            "segment_misses", "dirty_block_tail"])
        self.assertEqual(r["interp_unsupported"], {
            "midblock_count": 3, "pc": "0x80030010", "insn": "0x4A000001", "reason": "cop2 form",
            "block_entry": "0x80030000", "entry_ra": "0x00000000", "entry_sp": "0x00000000", "insns_into_block": 4})
        self.assertEqual(r["recursion_func"], "0x80040000")
        self.assertEqual(r["stack_profile"]["stride"], 128)
        tail = r["unknown_dispatch_tail"]
        self.assertEqual((tail["total"], tail["count"]), (1, 1))
        self.assertEqual(tail["entries"][0], {"seq": 0, "addr": "0x80012000", "phys": "0x00012000", "ra": "0x80010008",
                                              "a0": "0x00000001", "a1": "0x00000002", "frame": 0})
        self.assertEqual(r["dirty_block_tail"], {"total": 5, "count": 1, "entries": [
            {"seq": 4, "target": "0x80050000", "ra": "0x80010010", "a0": "0x00000003", "a1": "0x00000004",
             "frame": 21}]})
        misses = r["segment_misses"]
        self.assertEqual((misses["total"], misses["unique"]), (3, 2))
        self.assertEqual([(m["pc"], m["home"], m["count"]) for m in misses["top"]],
                         [("0x80012340", "0x00012340", 2), ("0xA0020000", "0x80020000", 1)])

    def test_fatal_halt_without_server(self):
        h = self.helper("fatal")
        status, err = h.finish()
        self.assertEqual(status, 1)
        self.assertIn("FATAL: x\n", err)
        r = h.report()
        self.assertEqual(r["reason"], "x")   # the exit handler did not overwrite it
        self.assertEqual(r["exit_origin"], "unknown")
        dumps = [n for n in os.listdir(h.dir.name) if n.startswith("psx_freeze_dump_")]
        self.assertEqual(len(dumps), 1)
        with open(h.path(dumps[0])) as f:
            dump = json.load(f)
        self.assertEqual(dump["wedge_kind_name"], "fatal")
        self.assertEqual((dump["main_stack"], dump["main_stack_samples"]), ([], []))

    def test_fatal_halt_from_another_thread_halts_once(self):
        h = self.helper("fatal_thread")
        status, err = h.finish()
        self.assertEqual(status, 1)
        self.assertEqual(err.count("FATAL: fatal from a worker thread\n"), 1)
        self.assertEqual(h.report()["reason"], "fatal from a worker thread")

    def test_fatal_halt_with_server_keeps_serving_until_quit(self):
        # A port another process took between the pick and the bind is picked again.
        for attempt in range(5):
            port = dc.free_port()
            h = self.helper("fatal_server", str(port))
            line = h.proc.stderr.readline().decode()
            if line != "FATAL: x\n" or "bind(%d) FAILED" % port not in h.proc.stdout.read().decode():
                break
        self.assertEqual(line, "FATAL: x \u2014 emulation halted; TCP debug server stays live on port %d for "
                               "post-mortem ring queries.\n" % port)
        self.assertEqual(h.report()["reason"], "x")
        reply = dc.request(port, '{"cmd":"history","id":3}')
        self.assertEqual(reply, {"id": 3, "ok": True, "count": 0, "oldest": 0, "newest": 0})
        self.assertEqual(dc.request(port, '{"cmd":"quit","id":4}'), {"id": 4, "ok": True})
        self.assertEqual(h.finish()[0], 0)
        r = h.report()
        self.assertEqual(r["reason"], "x")


class Heartbeat(unittest.TestCase):
    def test_file_parses_at_every_moment_for_ten_seconds(self):
        h = Helper("beat")
        self.addCleanup(h.close)
        h.wait_ready()
        path = h.path("psx_freeze_heartbeat.json")
        # Read for ten seconds, then on until the ring has filled: a loaded machine samples late.
        start = time.monotonic()
        reads = 0
        last = None
        while time.monotonic() < start + 10.0 or (
                time.monotonic() < start + 60.0 and (last is None or len(last["ring"]) < 64)):
            try:
                with open(path) as f:
                    text = f.read()
            except FileNotFoundError:
                continue
            doc = json.loads(text)
            last = doc
            reads += 1
            self.assertLessEqual(len(doc["ring"]), 64)
            walls = [s["wall"] for s in doc["ring"]]
            self.assertEqual(walls, sorted(walls))
        self.assertGreater(reads, 100)
        self.assertEqual(len(last["ring"]), 64)
        self.assertEqual(last["backend"], "psx-runtime")
        self.assertIsNone(last["fatal"])
        self.assertEqual(list(last), HEARTBEAT_KEYS)
        self.assertEqual(last["vblank_ack_count"], 5)


HEARTBEAT_KEYS = [
    "backend", "wall_clock_epoch", "frame_count", "psx_cycle_count", "current_func", "last_store_pc",
    "total_checks", "dispatch_count", "in_exception", "post_exception_cooldown", "exception_entries",
    "exception_reentry_blocks", "sio_irq_pending", "sio_irq_countdown", "sio_stat", "sio_ctrl", "sio_card_active",
    "i_stat", "i_mask", "mc_max_state", "tx_writes", "dirty_ram_blocks", "dirty_ram_insns",
    "dirty_pump_max_gap_insns", "dirty_pump_count", "t1_count", "t1_target", "t1_mode", "t1_clock_src",
    "t1_irq_on_target", "t1_irq_fired", "bail_top_site_ra", "bail_top_wild_pc", "bail_top_site_sp",
    "bail_top_guest_sp", "bail_top_count", "bail_unique_keys", "bail_first_site_ra", "bail_first_wild_pc",
    "bail_first_frame", "bail_first_in_exc", "ra_tw_latched", "ra_tw_site", "ra_tw_pc", "ra_tw_prev_ra",
    "ra_tw_frame", "ra_tw_in_exc", "ra_tw_sp", "vblank_raise_count", "vblank_deliver_count", "vblank_ack_count",
    "irq_deliver_count", "tcp_send_stall_ms", "tcp_clients_dropped", "bail_first", "bail_resolved",
    "bail_flattened", "bail_anomaly", "automatic_freeze_dumps", "failed_freeze_dumps", "suppressed_freeze_events",
    "automatic_freeze_dump_limit", "fatal", "ring", "cpu", "scratchpad", "ram_peeks"]


if __name__ == "__main__":
    unittest.main()
