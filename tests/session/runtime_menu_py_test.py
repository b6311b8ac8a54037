"""The runtime disc menu in psxzorvek as a player and a debug client meet it: a package folder
with a copy of the program, a game.toml naming two ISO images made by genisoimage, and the kit's
pad_frames program as the BIOS (it counts VBlanks and copies pad 1 into its result block). Runs
with a hidden window under Xvfb, or headless. PSXZORVEK and PAD_FRAMES_ROM name the program and
the kit ROM.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import tomllib
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import debug_client as dc  # noqa: E402

PSXZORVEK = os.environ.get("PSXZORVEK", "psxzorvek")
PAD_FRAMES_ROM = os.environ.get("PAD_FRAMES_ROM", "pad_frames.rom")
RESULT = 0x80100000
KIT_RESULT_MAGIC = 0x5345524B
READY = "psxzorvek runtime: executing from PC="

ACCENT, PANEL, SELECTION = 0x2D7CFF, 0x121725, 0x202C45


def blend(rgb, old, alpha):
    """The menu image's blend: each channel (colour x alpha + old x (255 - alpha)) / 255."""
    out = 0
    for shift in (16, 8, 0):
        c, o = (rgb >> shift) & 0xFF, (old >> shift) & 0xFF
        out |= ((c * alpha + o * (255 - alpha)) // 255) << shift
    return out


BACKDROP = blend(0, 0x10151C, 130)      # the disc menu's own backdrop under the dimming
PANEL_OVER = blend(PANEL, BACKDROP, 238)


class Package:
    """A copy of psxzorvek in a temporary folder with its title and discs."""

    def __init__(self, discs=2):
        self.dir = tempfile.mkdtemp(prefix="psx-menu-")
        self.exe = os.path.join(self.dir, "psxzorvek")
        shutil.copy2(PSXZORVEK, self.exe)
        os.makedirs(self.state)
        names = []
        for n in range(1, discs + 1):
            src = os.path.join(self.dir, "src%d" % n)
            os.makedirs(src)
            with open(os.path.join(src, "SYSTEM.CNF"), "w", newline="") as f:
                f.write("BOOT = cdrom:\\ZKRN_990.0%d;1\r\n" % n)
            names.append("disc%d.iso" % n)
            subprocess.run(["genisoimage", "-quiet", "-V", "ZKRN_99003", "-o", os.path.join(self.dir, names[-1]), src],
                           check=True)
            shutil.rmtree(src)
        listed = "discs = [%s]\n" % ", ".join('"%s"' % n for n in names) if discs > 1 else 'disc = "disc1.iso"\n'
        with open(os.path.join(self.dir, "game.toml"), "w") as f:
            f.write('[game]\nname = "Two"\nid = "ZKRN-99003"\nexe = "two.exe"\nload_address = "0x80010000"\n'
                    'entry_pc = "0x80010000"\ntext_size = "0x800"\nstack_base = "0x801FFFF0"\n' + listed +
                    '\n[recompiler]\nseeds = "seeds.txt"\n')

    @property
    def state(self):
        return os.path.join(self.dir, "state")

    def remove(self):
        shutil.rmtree(self.dir, True)

    def start(self, window, extra=(), env=None, hidden=True):
        """The program with its debug server on a free port, once its guest runs."""
        def make(port):
            mode = ["--headless"] if not window else ["--hidden-window"] if hidden else []
            args = [self.exe, *mode, "--debug-port", str(port),
                    "--bios", PAD_FRAMES_ROM, *extra]
            if window and not (env or {}).get("DISPLAY"):
                args = [*dc.ON_DISPLAY, *args]
            return dc.Program(args, env={"PSX_STATE_DIR": self.state, "SDL_AUDIO_DRIVER": "dummy", **(env or {})},
                              stderr=subprocess.STDOUT)
        return dc.start_listening(make, READY)


class MenuRun(unittest.TestCase):
    window = True
    discs = 2
    env = {}
    hidden = True   # a hidden window never goes fullscreen

    def setUp(self):
        if self.window and not dc.have_xvfb():
            self.skipTest("Xvfb missing")
        self.pkg = Package(self.discs)
        self.addCleanup(self.pkg.remove)
        self.start()

    def start(self, extra=()):
        self.run, self.port, ready = self.pkg.start(self.window, extra, self.env, self.hidden)
        self.addCleanup(self.run.close)
        self.assertTrue(ready, "\n".join(self.run.output()))
        self.wait_for(lambda: self.guest_frames() > 2, "the guest counts VBlanks")

    def cmd(self, **req):
        return dc.request(self.port, json.dumps(req))

    def menu(self, op=None, **keys):
        req = {"cmd": "runtime_menu", **keys}
        if op is not None:
            req["op"] = op
        reply = self.cmd(**req)
        self.assertEqual(list(reply), ["id", "ok", "open", "selected", "mounted", "tray_events", "last_result"])
        return reply

    def key(self, name):
        self.assertTrue(self.cmd(cmd="host_key", name=name)["ok"], name)

    def guest_frames(self):
        r = self.cmd(cmd="read_ram", addr="%X" % RESULT, len=16)
        magic, _, _, frames = struct.unpack("<4I", bytes.fromhex(r["hex"]))
        return frames if magic == KIT_RESULT_MAGIC else 0

    def wait_for(self, predicate, what, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if predicate():
                return
            time.sleep(0.02)
        self.fail("timed out waiting: " + what + "\n" + "\n".join(self.run.output()[-20:]))

    def held(self):
        """Whether the guest's clock stands still across requests. Alone this does not show a hold:
        the frame pacer serves requests while it waits, so a running guest can stand still across
        several; callers first wait for the menu that holds it to be open."""
        before = self.guest_frames()
        clocks = {self.cmd(cmd="irq_exc_stats")["cycle"] for _ in range(3)}
        return len(clocks) == 1 and self.guest_frames() == before

    def assert_held(self):
        """The guest comes to stand still (at its next VBlank, where the menu's loop takes over)."""
        self.wait_for(self.held, "the menu's loop holds the guest")

    def assert_runs(self):
        before = self.guest_frames()
        self.wait_for(lambda: self.guest_frames() > before + 3, "the guest runs on")

    def shot(self, name):
        """A present shot of the window: (width, height, rgb bytes)."""
        reply = self.cmd(cmd="present_shot", path=name)
        self.assertEqual(list(reply), ["id", "ok", "path", "staged", "seq"], reply)
        self.assertEqual(reply["path"], os.path.join(self.pkg.state, "shots", name))
        seq = reply["seq"]
        self.wait_for(lambda: self.cmd(cmd="present_shot", path="seq_probe.png")["seq"] > seq, "the shot")
        with open(reply["path"], "rb") as f:
            return dc.decode_png(f.read())


class WindowedTwoDiscs(MenuRun):
    # The runtime disc menu: the in-game menu, which it stands down for, stays away.
    env = {"PSX_OVERLAY": "0"}

    def pixel(self, shot, x, y):
        """The shot's pixel at the menu image's (x, y), at the shot's scale."""
        w, h, rgb = shot
        sx, sy = int((x + 0.5) * w / 640), int((y + 0.5) * h / 480)
        r, g, b = rgb[3 * (sy * w + sx):3 * (sy * w + sx) + 3]
        return r << 16 | g << 8 | b

    def test_the_game_menu_key_opens_the_menu_that_changes_to_disc_two(self):
        self.key("F10")
        self.wait_for(lambda: self.menu()["open"], "the menu opens")
        status = self.menu("status")
        self.assertEqual((status["ok"], status["selected"], status["mounted"]), (True, 1, 1))
        self.assert_held()
        shot = self.shot("menu.png")
        # Flat areas of the menu's image: backdrop, panel, frame, the selected row's bar.
        for x, y, want in ((20, 240, BACKDROP), (620, 100, BACKDROP), (80, 300, PANEL_OVER), (320, 300, PANEL_OVER),
                           (76, 240, ACCENT), (320, 12, ACCENT), (563, 467, ACCENT), (300, 72, SELECTION)):
            self.assertEqual(self.pixel(shot, x, y), want, (x, y))
        for name in ("Return", "Right", "Down", "Return"):
            self.key(name)
        self.wait_for(lambda: not self.menu()["open"], "the insert closes the menu")
        status = self.menu()
        self.assertEqual((status["mounted"], status["selected"], status["last_result"]), (2, 2, 0))
        self.assertIsNotNone(self.run.wait_line("psxzorvek: osd: Disc 2 inserted"))
        with open(os.path.join(self.pkg.dir, "settings.toml"), "rb") as f:
            settings = tomllib.load(f)
        self.assertEqual(settings["disc"]["selected"], 2)
        self.assertEqual([n for n in os.listdir(self.pkg.dir) if ".tmp." in n], [],
                         "no temporary file left beside settings.toml")
        self.assert_runs()
        self.cmd(cmd="quit")
        self.run.wait()
        # A fresh start without --disc mounts the disc the menu chose.
        self.start()
        self.assertEqual(self.menu()["mounted"], 2)

    def test_an_image_that_cannot_open_keeps_the_menu_open(self):
        os.remove(os.path.join(self.pkg.dir, "disc2.iso"))
        self.key("F10")
        self.wait_for(lambda: self.menu()["open"], "the menu opens")
        self.assertTrue(self.menu("select", n=2)["ok"])
        reply = self.menu("insert")
        self.assertEqual((reply["ok"], reply["open"], reply["last_result"], reply["mounted"]), (False, True, 4, 0))
        shot = self.shot("failed.png")
        # The reason in the accent on the status line; the rest of that line stays the panel.
        status_row = [self.pixel(shot, x, 468 - 24 + 6) for x in range(92, 548)]
        self.assertIn(ACCENT, status_row)
        self.assert_held()

    def test_a_client_is_answered_while_the_save_state_menu_holds_the_guest(self):
        self.key("F7")
        # Open at a VBlank means held from there: its loop runs before the guest goes on.
        self.wait_for(lambda: self.cmd(cmd="overlay_status")["save_menu_open"] and self.held(),
                      "the save-state menu holds the guest")
        before = self.guest_frames()
        reply = dc.request(self.port, "ping")
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(self.guest_frames(), before, "answered by the menu's loop, the guest still held")
        self.key("Escape")
        self.assert_runs()


class WindowedOneDisc(MenuRun):
    discs = 1

    def test_the_game_menu_key_opens_nothing(self):
        self.key("F10")
        self.assert_runs()
        self.assertFalse(self.menu()["open"])
        self.assertEqual(self.menu("open")["ok"], False)


class WindowedGameMenu(MenuRun):
    """The in-game ImGui menu, which attaches with OpenGL on a two-disc title."""

    def host(self):
        return self.cmd(cmd="menu_host")

    def test_f10_opens_the_menu_that_holds_the_guest_and_shows_in_the_shot(self):
        self.assertIsNotNone(self.run.wait_line("psxzorvek: in-game menu ready (zorvek-ui)"))
        self.key("F10")
        self.wait_for(lambda: self.host()["paused"] == 1, "the menu pauses the game")
        h = self.host()
        self.assertEqual((h["provider"], h["attached"], h["open"], h["paused"]), ("zorvek-ui", 1, 1, 1))
        self.assertFalse(self.menu()["open"], "the runtime disc menu stood down")
        self.assert_held()
        w, height, rgb = self.shot("game_menu.png")
        # The PS theme: the window in colour 0 (at 0.98 over the dimmed game), the title in the accent.
        def count(colour, y0, y1):
            n = 0
            for y in range(y0, y1):
                for x in range(w):
                    r, g, b = rgb[3 * (y * w + x):3 * (y * w + x) + 3]
                    if all(abs(a - c) <= 3 for a, c in zip((r, g, b), colour)):
                        n += 1
            return n
        self.assertGreater(count((0x0A, 0x0C, 0x14), 0, height), w * height // 20, "the menu window")
        self.assertGreater(count((0x2E, 0x7D, 0xFF), 0, height // 6), 10, "the title")
        self.key("F10")
        self.wait_for(lambda: self.host()["open"] == 0, "the menu closes")
        self.assert_runs()
        self.assertEqual(self.host()["paused"], 0)

    def test_borderless_is_written_to_the_settings_and_a_fresh_start_keeps_it(self):
        self.key("F10")
        self.wait_for(lambda: self.host()["open"] == 1, "the menu opens")
        for name in ("Return", "Right"):   # Display, then Fullscreen one step on: Borderless
            self.key(name)
        self.wait_for(lambda: self.host()["fullscreen"] == 1, "borderless applies")
        with open(os.path.join(self.pkg.dir, "settings.toml"), "rb") as f:
            self.assertEqual(tomllib.load(f)["video"]["fullscreen"], 1)
        self.assertEqual([n for n in os.listdir(self.pkg.dir) if ".tmp." in n], [])
        self.cmd(cmd="quit")
        self.run.wait()
        self.hidden = False
        self.start(("--no-launcher",))
        self.assertEqual(self.host()["fullscreen"], 1)

    def settled_shot(self, differs_from=None):
        """Shots until two in a row agree (and, when asked, differ from an earlier one): the menu as
        it stands once the keys before it were handled."""
        last = None
        def settled():
            nonlocal last
            shot, before = self.shot("settle.png"), last
            last = shot
            return shot == before and shot != differs_from
        self.wait_for(settled, "the menu's image settles")
        return last

    @staticmethod
    def status_shows(shot):
        """Text in the accent on the status line, under the list and left of the Resume button."""
        w, h, rgb = shot
        for y in range(h * 3 // 4, h * 9 // 10):
            for x in range(w * 3 // 4):
                if all(abs(a - c) <= 3 for a, c in zip(rgb[3 * (y * w + x):3 * (y * w + x) + 3], (0x2E, 0x7D, 0xFF))):
                    return True
        return False

    def test_return_to_launcher_acts_on_a_second_press_while_its_confirmation_shows(self):
        # The launcher that opens at the end closes itself after three frames.
        self.run.close()
        self.env = {"ZEZ_SMOKE_FRAMES": "3"}
        self.start()
        self.key("F10")
        self.wait_for(lambda: self.host()["open"] == 1, "the menu opens")
        # System, then its third row: Resume game, Pause in menu, Return to launcher.
        for name in ("Down", "Return", "Down", "Down"):
            self.key(name)
        calm = self.settled_shot()
        self.assertFalse(self.status_shows(calm))
        self.key("Return")
        self.assertTrue(self.status_shows(self.settled_shot(differs_from=calm)), "Press again for the launcher")
        # The confirmation runs out (180 ticks at 60 per second) and the menu looks as before.
        self.wait_for(lambda: self.shot("calm.png") == calm, "the confirmation runs out", timeout=60)
        self.assertEqual(self.host()["open"], 1)
        # A press after that arms again; the one while it shows acts. Only quick checks between the
        # two presses: shots that settle can outlast the confirmation on a loaded machine.
        self.key("Return")
        self.assertEqual(self.host()["open"], 1, "a press after the confirmation ran out only arms")
        self.assertNotIn("in-game menu -> frontend loop", "\n".join(self.run.output()))
        self.key("Return")
        self.assertIsNotNone(self.run.wait_line("psxzorvek: in-game menu -> frontend loop", 10))
        # The launcher closes: the program ends as after a normal quit.
        self.assertEqual(self.run.wait(), 0)


    def own_display(self):
        """An X server of the test's own, which outlives the process that relaunches itself (and does not
        reset when the old process leaves, or the new one's connection can race the reset)."""
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                 "-noreset"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.kill)
        self.assertTrue(number, "Xvfb started")
        return ":" + number

    def test_render_thread_relaunches_with_the_same_arguments_when_the_menu_closes(self):
        self.run.close()
        self.env = {"DISPLAY": self.own_display(), "LIBGL_ALWAYS_SOFTWARE": "1"}
        self.start()
        args = [line for line in self.run.output() if "loaded game config" in line]
        self.key("F10")
        self.wait_for(lambda: self.host()["open"] == 1, "the menu opens")
        # Graphics, its Render thread on, and the menu closed: the keys keep their order.
        for name in ("Down", "Down", "Return", "Return", "F10"):
            self.key(name)
        self.assertIsNotNone(self.run.wait_line("psxzorvek: in-game menu -> relaunch for restart-only settings", 10))
        self.assertIsNotNone(self.run.wait_line("psxzorvek: relaunching", 10))
        # From the relaunch line on: the new process may have written its first lines already.
        lines = next(i for i, line in enumerate(self.run.output()) if "psxzorvek: relaunching" in line) + 1
        self.wait_for(lambda: any(READY in line for line in self.run.output()[lines:]), "the new process runs",
                      timeout=30)
        self.wait_for(lambda: self.guest_frames() > 2, "the new guest counts VBlanks")
        self.assertEqual([line for line in self.run.output()[lines:] if "loaded game config" in line], args,
                         "the same title and arguments")
        self.assertEqual(self.host()["render_thread"], 1, "the new process asks for the render thread")
        with open(os.path.join(self.pkg.dir, "settings.toml"), "rb") as f:
            self.assertEqual(tomllib.load(f)["video"]["render_thread"], 1)


class SoftwareGameMenu(MenuRun):
    def start(self, extra=()):
        super().start(("--renderer", "software", *extra))

    def test_no_menu_attaches_and_the_disc_menu_stays(self):
        self.key("F10")
        self.wait_for(lambda: self.menu()["open"], "the runtime disc menu opens")
        self.assertEqual(self.cmd(cmd="menu_host")["attached"], 0)
        self.assertNotIn("in-game menu ready", "\n".join(self.run.output()))


class Headless(MenuRun):
    window = False

    def test_runtime_menu_commands_drive_the_menu_while_its_loop_holds_the_guest(self):
        steps = (
            ({"op": "open"}, (True, True, 1, 1, 0, 0)),
            ({"op": "status"}, (True, True, 1, 1, 0, 0)),
            ({"op": "select", "n": 2}, (True, True, 2, 1, 0, 0)),
            ({"op": "select", "n": 3}, (False, True, 2, 1, 0, 0)),
            ({"op": "insert"}, (True, False, 2, 2, 1, 0)),
            ({"op": "open"}, (True, True, 2, 2, 1, 0)),
            ({"op": "input", "button": 1}, (True, False, 2, 2, 1, 0)),
            ({"op": "open"}, (True, True, 2, 2, 1, 0)),
            ({"op": "input", "button": 9}, (True, True, 2, 2, 1, 0)),
            ({"op": "reopen"}, (False, True, 2, 2, 1, 0)),
            ({"op": "close"}, (True, False, 2, 2, 1, 0)),
            ({}, (True, False, 2, 2, 1, 0)),
        )
        for keys, want in steps:
            reply = self.menu(**keys)
            got = (reply["ok"], reply["open"], reply["selected"], reply["mounted"], reply["tray_events"],
                   reply["last_result"])
            self.assertEqual(got, want, keys)
            if reply["open"]:
                self.assert_held()
        self.assert_runs()

    def test_disc_select_switches_discs_and_the_tray_logs_it(self):
        roster = self.cmd(cmd="disc_select")
        self.assertEqual((roster["ok"], roster["count"], roster["selected"], roster["has_disc"]), (True, 2, 1, True))
        self.assertEqual([os.path.basename(p) for p in roster["discs"]], ["disc1.iso", "disc2.iso"])
        self.assertEqual(roster["discs"][0], os.path.join(self.pkg.dir, "disc1.iso"))
        switched = self.cmd(cmd="disc_select", n=2)
        self.assertEqual((switched["ok"], switched["selected"]), (True, 2))
        self.assertFalse(self.cmd(cmd="disc_select", n=99)["ok"])
        # The drive opens its lid: it reports no disc until the guest has taken the lid's interrupt
        # (this guest never serves the drive).
        reinsert = self.cmd(cmd="cd_reinsert")
        self.assertEqual(list(reinsert), ["id", "ok", "has_disc"])
        self.assertTrue(reinsert["ok"])
        log = self.cmd(cmd="disc_tray_log")
        self.assertEqual(log["total"], 3)
        got = [(e["origin"], e["requested"], e["from"], e["to"], e["result"]) for e in log["events"]]
        self.assertEqual(got, [("debug_select", 2, 1, 2, "ok"), ("debug_select", 99, 2, 2, "out_of_range"),
                               ("debug_reinsert", 0, 2, 2, "ok")])
        self.assertEqual([e["seq"] for e in log["events"]], [0, 1, 2])
        self.assert_runs()

    def test_present_shot_is_refused_headless(self):
        reply = self.cmd(cmd="present_shot")
        self.assertEqual(reply, {"id": 0, "ok": False, "error": "present_shot unavailable (headless, or the Vulkan "
                                                              "backend which has no present readback)"})
        reply = self.cmd(cmd="present_shot", path="../out.png")
        self.assertEqual(reply["error"], "path must stay inside the shots folder")


class HeadlessOneDisc(MenuRun):
    window = False
    discs = 1

    def test_a_one_disc_roster_refuses_a_selection_and_lists_its_disc(self):
        reply = self.cmd(cmd="disc_select", n=1)
        self.assertEqual((reply["ok"], reply["count"]), (False, 1))
        self.assertEqual([os.path.basename(p) for p in reply["discs"]], ["disc1.iso"])
        log = self.cmd(cmd="disc_tray_log")
        self.assertEqual([(e["origin"], e["result"]) for e in log["events"]], [("debug_select", "no_roster")])
        self.assert_runs()


if __name__ == "__main__":
    unittest.main()
