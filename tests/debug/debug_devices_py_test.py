"""The load, CD-ROM history, memory-card and SIO commands over loopback: psxrun --debug-port runs
the debug_cd_reads guest on an ISO image made by genisoimage (it reads sectors 20 and 21 by DMA
into one buffer whose address heads its result block, then idles), or the debug_card_read guest
on a card psxrun formats (it reads sector 0 of the first card, then idles). Every reply is parsed
as JSON whole, however many pieces carried it; bad input answers its clamp or refusal and the
program goes on.

PSXRUN, CD_GUEST and CARD_GUEST name the runner and the guest programs.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debug_client as dc  # noqa: E402

PSXRUN = os.environ.get("PSXRUN", "psxrun")
CD_GUEST = os.environ.get("CD_GUEST", "debug_cd_reads.exe")
CARD_GUEST = os.environ.get("CARD_GUEST", "debug_card_read.exe")
KIT_RESULT_VALUES = 0x8010000C
SECTOR = 2048


class Loopback(unittest.TestCase):
    extra = ()

    @classmethod
    def start(cls, extra):
        cls.psx, cls.port, ready = dc.start_ready(PSXRUN, cls.guest, env={"PSX_STATE_DIR": cls.dir}, extra=extra)
        if not ready:
            cls.psx.close()
            shutil.rmtree(cls.dir, True)
            raise AssertionError("\n".join(cls.psx.output()))

    @classmethod
    def tearDownClass(cls):
        cls.psx.close()
        shutil.rmtree(cls.dir, True)

    def cmd(self, name, **keys):
        return dc.request(self.port, json.dumps({"cmd": name, "id": 7, **keys}))

    def assert_goes_on(self):
        first = self.cmd("frame")["frame"]
        deadline = time.monotonic() + 30
        while self.cmd("frame")["frame"] <= first:
            self.assertLess(time.monotonic(), deadline, "no later frame")
            time.sleep(0.02)


class CdReads(Loopback):
    guest = CD_GUEST

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="psx-devices-")
        src = os.path.join(cls.dir, "src")
        os.makedirs(src)
        with open(os.path.join(src, "DATA.BIN"), "wb") as f:
            f.write(bytes((i * 7 + 1) & 0xFF for i in range(64 * SECTOR)))
        cls.disc = os.path.join(cls.dir, "disc.iso")
        subprocess.run(["genisoimage", "-quiet", "-o", cls.disc, src], check=True)
        with open(cls.disc, "rb") as f:
            cls.image = f.read()
        cls.start(["--disc", cls.disc])
        words = bytes.fromhex(dc.request(cls.port, json.dumps(
            {"cmd": "read_ram", "id": 1, "addr": "%X" % KIT_RESULT_VALUES, "len": 8}))["hex"])
        cls.buffer, cls.sectors = struct.unpack("<II", words)

    def test_the_read_sectors_are_in_the_read_log_and_the_histories(self):
        self.assertEqual(self.sectors, 2)
        buffer = "0x%08X" % (self.buffer & 0x1FFFFFFF)
        log = self.cmd("cd_read_log")
        self.assertEqual((log["total"], log["count"]), (2, 2))
        # The log names the Setloc sector of the stream that delivered each transfer.
        self.assertEqual([(e["lba"], e["dest"], e["size"]) for e in log["entries"]], [(20, buffer, SECTOR)] * 2)
        timing = self.cmd("cdrom_timing_dump")
        self.assertEqual([e["lba"] for e in timing["entries"]], [20, 21])
        self.assertTrue(all(e["data"] == 1 for e in timing["entries"]))
        self.assertEqual([e["lba"] for e in self.cmd("cdrom_timing_dump", lba_hi=20)["entries"]], [20])
        dma = self.cmd("dma_cdrom_history")
        self.assertEqual([(e["lba"], e["moved_words"], e["start_addr"]) for e in dma["entries"]],
                         [(20, 512, buffer), (21, 512, buffer)])
        for e in dma["entries"]:
            data = self.image[e["lba"] * SECTOR:(e["lba"] + 1) * SECTOR]
            words = ["0x%08X" % w for w in struct.unpack("<512I", data)]
            self.assertEqual((e["first_words"], e["last_words"]), (words[:16], words[-16:]))
        self.assertEqual([e["seq"] for e in self.cmd("dma_cdrom_history", newest=1, count=1)["entries"]], [1])
        kinds = [e["kind"] for e in self.cmd("dma_trace_dump")["entries"] if e["ch"] == 3]
        self.assertEqual(kinds, ["start", "complete", "start", "complete"])

    def test_commands_list_newest_first_and_sectors_select_by_lba(self):
        history = self.cmd("cdrom_command_history")
        seqs = [e["seq"] for e in history["entries"]]
        self.assertEqual(seqs, sorted(seqs, reverse=True))
        self.assertEqual(history["entries"][0]["cmd"], "0x09")
        setloc = [e for e in history["entries"] if e["cmd"] == "0x02"][0]
        self.assertEqual((setloc["param_count"], setloc["params"]), (3, ["0x00", "0x02", "0x20"]))
        # "lba" as text is hexadecimal (0x15 = 21), as a bare number decimal.
        self.assertEqual([e["lba"] for e in self.cmd("cdrom_sector_history", lba="15")["entries"]], [21])
        self.assertEqual([e["lba"] for e in self.cmd("cdrom_sector_history", lba=20)["entries"]], [20])
        dump = self.cmd("cdrom_sector_dump")
        self.assertEqual(dump["last"]["lba"], 21)
        self.assertEqual(dump["hex"], self.image[21 * SECTOR:21 * SECTOR + 128].hex())

    def test_load_switch_bursts_and_transitions(self):
        self.assertEqual(self.cmd("turbo_loads", n=1)["enabled"], 1)
        self.assertEqual(self.cmd("turbo_loads")["enabled"], 1)
        self.assertEqual(self.cmd("turbo_loads", n=0)["enabled"], 0)
        bursts = self.cmd("cdrom_bursts")
        self.assertEqual(bursts["total"], len(bursts["bursts"]))
        self.assertEqual(sum(b["sectors"] for b in bursts["bursts"]), 2)
        edges = self.cmd("load_transitions")
        seqs = [e["seq"] for e in edges["edges"]]
        self.assertEqual(seqs, sorted(seqs))
        self.assertEqual(len(seqs), min(edges["total"], 128))

    def test_bad_input_answers_and_the_program_goes_on(self):
        cases = [
            ("cdrom_bursts", {"count": 0}, lambda r: len(r["bursts"]) <= 1),
            ("cd_read_log", {"lba_lo": 100, "lba_hi": 99}, lambda r: r["entries"] == [] and r["count"] == 2),
            ("cdrom_timing", {"reset": 2}, lambda r: r["ok"] and r["records"] >= 2),
            ("cdrom_instant_rate", {"n": 10000}, lambda r: r["instant_max_per_frame"] == 4096),
            ("disc_select", {"n": 99}, lambda r: r["ok"] is False),
            ("cdrom_sector_dump", {"len": 5000}, lambda r: r["len"] == SECTOR),
            ("devtrace_dump", {"cyc_lo": "5", "cyc_hi": "5"}, lambda r: r["emitted"] == 0),
            ("sreg_trace_find", {"window": 500}, lambda r: r["found"] is False),
        ]
        for name, keys, check in cases:
            reply = self.cmd(name, **keys)
            self.assertTrue(check(reply), (name, keys, reply))
        self.cmd("cdrom_instant_rate", n=32)
        self.assert_goes_on()

    def test_device_trace_lists_vblanks_with_rising_cycles(self):
        self.assertEqual(self.cmd("devtrace_ctl", reset=1, arm=1)["armed"], 1)
        self.assert_goes_on()
        self.assert_goes_on()
        events = self.cmd("devtrace_dump", src=0)["events"]
        self.cmd("devtrace_ctl", arm=0)
        self.assertGreaterEqual(len(events), 1)
        self.assertTrue(all(e["src"] == "vblank" for e in events))
        cycles = [e["cycle"] for e in events]
        self.assertEqual(cycles, sorted(cycles))
        self.assertGreaterEqual(len(set(cycles)), 2)

    def test_event_ring_file_stays_in_the_shots_folder(self):
        reply = self.cmd("event_ring_dump")
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(os.path.basename(reply["file"]), "event_ring.json")
        self.assertTrue(reply["file"].startswith(self.dir))
        with open(reply["file"]) as f:
            self.assertEqual(len(json.load(f)), reply["entries"])
        for path in ("../e.json", "/tmp/psx-devices-e.json"):
            self.assertEqual(self.cmd("event_ring_dump", path=path)["error"], "path must stay inside the shots folder")
        self.assertFalse(os.path.exists("/tmp/psx-devices-e.json"))
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(reply["file"]), "..", "e.json")))


class CardRead(Loopback):
    guest = CARD_GUEST

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="psx-devices-")
        cls.card = os.path.join(cls.dir, "card1.mcd")
        cls.start(["--card1", cls.card])

    def test_the_read_is_a_transaction_with_its_bytes(self):
        dump = self.cmd("card_txn_dump")
        self.assertEqual((dump["total_closed"], dump["emitted"]), (1, 1))
        txn = dump["entries"][0]
        self.assertEqual((txn["cmd"], txn["sector"], txn["end_reason"], txn["live"]), ("0x52", "0x0000", "success", False))
        self.assertEqual(len(txn["tx"]), min(txn["bytes"], 256))
        self.assertEqual(len(txn["rx"]), len(txn["tx"]))
        self.assertEqual(txn["tx"][:2], ["0x81", "0x52"])
        other = self.cmd("card_txn_dump", slot=1)
        self.assertEqual((other["emitted"], other["count"]), (0, 1))
        self.assertEqual(self.cmd("card_txn_dump", slot=5)["emitted"], 0)

    def test_card_status_and_its_buffer(self):
        status = self.cmd("mc_status")
        self.assertEqual((status["slot0"]["magic"], status["slot0"]["magic_hex"], status["slot0"]["present"]),
                         ("MC", "4D43", True))
        self.assertEqual(status["slot0"]["path"], self.card)
        self.assertFalse(status["slot1"]["present"])
        self.assertEqual(self.cmd("card_buffer_dump", offset=0, len=2)["hex"], "4d43")
        tail = self.cmd("card_buffer_dump", offset=131072 - 72, len=256)
        self.assertEqual((tail["len"], len(tail["hex"])), (72, 144))
        refusals = [({"slot": -1, "offset": -4}, "bad slot"), ({"offset": -4}, "bad offset"),
                    ({"offset": 200000}, "bad offset"), ({"len": 0}, "bad len"),
                    ({"offset": 131072}, "slot empty or read failed")]
        for keys, error in refusals:
            self.assertEqual(self.cmd("card_buffer_dump", **keys)["error"], error, keys)
        self.assert_goes_on()

    def test_traces_of_the_read_answer_from_the_run(self):
        summary = self.cmd("card_read_summary")
        self.assertEqual(summary["count"], 1)
        self.assertEqual(summary["entries"][0]["data_peek"][:4], "4D43")
        trace = self.cmd("sio_trace", count=1000000)
        self.assertEqual(trace["count"], trace["total"])
        self.assertEqual([e["tx"] for e in trace["entries"][:2]], ["0x81", "0x52"])
        irqs = self.cmd("sio_irq_dump", count=1000000)
        self.assertEqual(irqs["emitted"], irqs["shown"])
        self.assertTrue(all(e["src"] == "card" for e in irqs["entries"]))
        self.assertEqual(self.cmd("sio_irq_dump", src=3)["emitted"], 0)
        for name in ("imask_trace", "card_handoff", "pace_state", "sio_state", "sio_arm_audit", "sio_burst_stats",
                     "evcb_walk_stats", "sio_pc_trace", "card_data_writes", "card_mgr_trace", "card_trace_dump",
                     "sio_ctrl_reg_trace", "evcb_walk_dump"):
            self.assertTrue(self.cmd(name)["ok"], name)
        self.assertEqual(self.cmd("sio_state")["mc_reads"], 1)
        self.assertGreater(self.cmd("card_handoff")["total"], 0)

    def test_event_block_snapshot_walks_the_guests_table(self):
        snapshot = self.cmd("evcb_snapshot")["snapshot"]
        self.assertEqual((snapshot["entry_count"], snapshot["evcb_total_bytes"], snapshot["tag"]), (3, 84, "entry"))
        words = [[e[k] for k in ("class", "status", "spec", "mode", "fhandler")] for e in snapshot["entries"]]
        self.assertEqual(words, [["0x%08X" % (0xEC000000 + 16 * i + w) for w in range(5)] for i in range(3)])
        self.assertEqual(self.cmd("write_ram", addr="80000124", val="14")["ok"], True)
        small = self.cmd("evcb_snapshot")["snapshot"]
        self.assertEqual((small["entry_count"], small["entries"]), (0, []))
        self.cmd("write_ram", addr="80000124", val="54")

    def test_windows_around_a_byte(self):
        byte = self.cmd("sio_trace", count=1000000)["entries"][5]
        window = self.cmd("sio_trace_window", seq=byte["seq"], before=2, after=2)
        self.assertIn(byte, window["entries"])
        self.assertEqual(window["emitted"], 5)
        total = window["total"]
        beyond = self.cmd("sio_trace_window", seq=total + 2, before=5)
        self.assertEqual([e["seq"] for e in beyond["entries"]], [total - 3, total - 2, total - 1])
        irq = self.cmd("sio_irq_window", byte_seq=byte["seq"], before=0, after=0)
        self.assertTrue(all(e["byte_seq"] == byte["seq"] for e in irq["entries"]))
        self.assertEqual(self.cmd("sio_irq_window", byte_seq=-1)["error"], "missing byte_seq")
        self.assertEqual(self.cmd("sio_pc_window", byte_seq=3)["emitted"], 0)
        self.assert_goes_on()


if __name__ == "__main__":
    unittest.main()
