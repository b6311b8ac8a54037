"""Every way out of the demo while the OpenGL renderer runs on its render thread (and presents on
the present thread): the signals' soft exit, the debug server's quit, the window's close button
and the fatal halt, without and with the debug server. Each ends with its own status and exit
origin, never with the abort of a thread left joinable at exit. ctest runs it under tools/on_display.py.
"""
import json
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import debug_client as dc  # noqa: E402
import demo_package_py_test as demo  # noqa: E402

THREADS = {"PSX_RENDER_THREAD": "1", "PSX_PRESENT_THREAD": "1"}


class RenderThreadExits(demo.DemoRun):
    def setUp(self):
        super().setUp()
        self.env.update(THREADS)

    def start_threaded_window(self):
        run, port = self.start_window()
        self.assertIsNotNone(run.wait_line("psxzorvek: render thread on"), "\n".join(run.output()))
        self.wait_frames(port, 30)
        return run, port

    def ended(self, run, status, **report):
        """The run ends with status, its run report holding the given values."""
        self.assertEqual(run.wait(60), status, "\n".join(run.output()))
        self.assertNotIn("terminate called", "\n".join(run.output()))
        with open(os.path.join(self.state, "psx_last_run_report.json")) as f:
            written = json.load(f)
        self.assertEqual({k: written[k] for k in report}, report)

    def test_signals_end_it_softly(self):
        for sig, origin in ((signal.SIGTERM, "signal_sigterm"), (signal.SIGINT, "signal_sigint"),
                            (signal.SIGHUP, "signal_soft")):
            with self.subTest(sig=sig):
                run, _ = self.start_threaded_window()
                run.proc.send_signal(sig)
                self.ended(run, 0, exit_origin=origin)

    def test_debug_quit_and_the_close_button(self):
        run, port = self.start_threaded_window()
        self.assertEqual(self.cmd(port, cmd="quit"), {"id": 0, "ok": True})
        self.ended(run, 0, exit_origin="tcp_quit")
        run, _ = self.start_threaded_window()
        self.assertEqual(demo.close_window("psxzorvek"), 1)
        self.ended(run, 0, exit_origin="sdl_window_close")

    def test_fatal_halt_ends_with_1_or_serves_until_quit(self):
        # In a hidden window the demo ends by itself; PSX_EXIT_HALT makes that end a fatal halt.
        self.env["PSX_EXIT_HALT"] = "1"
        run = dc.Program([demo.DEMO_SH, "--hidden-window"], env=self.env, stderr=subprocess.STDOUT)
        self.addCleanup(run.close)
        halt = "top-level dispatch returned PC=0 (abnormal boot exit \u2014 inspect live)"
        self.ended(run, 1, reason=halt)
        self.assertIn("FATAL: " + halt, run.output())

        def make(port):
            return dc.Program([demo.DEMO_SH, "--hidden-window", "--debug-port", str(port)], env=self.env,
                              stderr=subprocess.STDOUT)
        run, port, halted = dc.start_listening(make, "emulation halted; TCP debug server stays live", attempts=3)
        self.addCleanup(run.close)
        self.assertTrue(halted, "\n".join(run.output()))
        self.assertEqual(self.cmd(port, cmd="quit"), {"id": 0, "ok": True})
        self.ended(run, 0, reason=halt)


if __name__ == "__main__":
    unittest.main()
