"""Vulkan presentation on a visible game window, run inside an X server (the test's command runs
it under tools/on_display.py with a 1280 x 960 screen). A package folder holds a copy of psxzorvek, a
game.toml (smoothing off, a 1280-pixel window) and a disc image; the kit's still_picture program
shows one 320 x 240 picture. The window, captured with xwd, must be the display's picture (the
debug server's screenshot, read from the console VRAM, each 5-bit channel k shown as k << 3)
scaled 4x by nearest neighbour (2x after the window is made 640 x 480, one frame skipped for the
new swapchain); the message and the save-state menu lie on it unblended; the kit's ws_scene made
16:9 shows its wide surface, and ws_scene_elsewhere, showing an area never drawn wide, the VRAM
picture of that area; gpu_restage's steady frames wait for the GPU once each and make no
buffers. The validation layer must say nothing. PSXZORVEK, STILL_ROM,
STILL_EXE and GUEST_DIR name the program and the guests.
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import debug_client as dc  # noqa: E402

PSXZORVEK = os.environ.get("PSXZORVEK", "psxzorvek")
STILL_ROM = os.environ.get("STILL_ROM", "still_picture.rom")
STILL_EXE = os.environ.get("STILL_EXE", "still_picture.exe")
GUEST_DIR = os.environ.get("GUEST_DIR", ".")
READY = "psxzorvek runtime: executing from PC="
# Waits for an event give up only after this long: lavapipe under validation on a loaded host is slow.
WAIT_S = 240


def read_xwd(data):
    """(width, height, rows of 0xRRGGBB) of a ZPixmap window dump of 24 or 32 bits a pixel (the
    X server writes 24 when the root holds windows smaller than the screen)."""
    header = struct.unpack(">25I", data[:100])
    size, width, height, order, bpp, line, ncolors = (header[0], header[4], header[5], header[7], header[11],
                                                      header[12], header[19])
    assert bpp in (24, 32), "24 or 32 bits a pixel"
    step = bpp // 8
    base = size + 12 * ncolors
    rows = []
    for y in range(height):
        row = data[base + y * line:base + y * line + step * width]
        rows.append([int.from_bytes(row[i:i + 3], "little" if order == 0 else "big") if step == 3 else
                     int.from_bytes(row[i:i + 4], "little" if order == 0 else "big") & 0xFFFFFF
                     for i in range(0, step * width, step)])
    return width, height, rows


class Package:
    """A copy of psxzorvek with a disc image and a game.toml: the still picture, or with scene set
    one of the kit's widescreen scenes by name (its own game.toml, the build's, with the window
    settings added)."""
    def __init__(self, scene=None, rom=None):
        self.dir = tempfile.mkdtemp(prefix="psx-vkwin-")
        self.exe = os.path.join(self.dir, "psxzorvek")
        shutil.copy2(PSXZORVEK, self.exe)
        self.rom = rom or (os.path.join(GUEST_DIR, scene + ".rom") if scene else STILL_ROM)
        shutil.copy2(os.path.join(GUEST_DIR, scene + ".exe") if scene else STILL_EXE,
                     os.path.join(self.dir, scene + ".exe" if scene else "still.exe"))
        src = os.path.join(self.dir, "src")
        os.makedirs(src)
        with open(os.path.join(src, "SYSTEM.CNF"), "w", newline="") as f:
            f.write("BOOT = cdrom:\\WS_SCENE.EXE;1\r\n" if scene else "BOOT = cdrom:\\ZKRN_990.04;1\r\n")
        subprocess.run(["genisoimage", "-quiet", "-V", "ZKRN_99004", "-o", os.path.join(self.dir, "disc.iso"), src],
                       check=True)
        shutil.rmtree(src)
        video = '\n[video]\nantialiasing = false\nwindow_width = 1280\n'
        if scene:
            with open(os.path.join(GUEST_DIR, scene + ".toml")) as f:
                toml = f.read().replace("[game]\n", '[game]\ndisc = "disc.iso"\n', 1) + video
        else:
            toml = ('[game]\nname = "Still"\nid = "ZKRN-99004"\nexe = "still.exe"\nload_address = "0x80010000"\n'
                    'entry_pc = "0x80010000"\ntext_size = "0x800"\nstack_base = "0x801FFFF0"\ndisc = "disc.iso"\n' +
                    video + '\n[recompiler]\nseeds = "seeds.txt"\n')
        with open(os.path.join(self.dir, "game.toml"), "w") as f:
            f.write(toml)
        self.layer = os.path.join(self.dir, "layer")
        os.makedirs(self.layer)
        self.log = os.path.join(self.layer, "log.txt")
        with open(os.path.join(self.layer, "vk_layer_settings.txt"), "w") as f:
            f.write("khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                    "khronos_validation.report_flags = error,warn\n"
                    "khronos_validation.log_filename = %s\n" % self.log)

    def start(self):
        env = {"PSX_STATE_DIR": os.path.join(self.dir, "state"), "SDL_AUDIO_DRIVER": "dummy",
               "VK_INSTANCE_LAYERS": "VK_LAYER_KHRONOS_validation", "VK_LAYER_SETTINGS_PATH": self.layer}

        def make(port):
            return dc.Program([self.exe, "--no-launcher", "--renderer", "vulkan", "--debug-port", str(port),
                               "--bios", self.rom],
                              env=env, stderr=subprocess.STDOUT)
        return dc.start_listening(make, READY)

    def validation_log(self):
        if not os.path.exists(self.log):
            return ""
        with open(self.log) as f:
            return f.read()


class WindowSession(unittest.TestCase):
    SCENE = None
    ROM = None   # another kit program booted in the still picture's package

    def setUp(self):
        self.pkg = Package(self.SCENE, self.ROM and os.path.join(GUEST_DIR, self.ROM))
        self.addCleanup(shutil.rmtree, self.pkg.dir, True)
        self.run, self.port, ready = self.pkg.start()
        self.addCleanup(self.run.close)
        self.assertTrue(ready, "\n".join(self.run.output()))

    def cmd(self, **req):
        return dc.request(self.port, json.dumps(req))

    def wait_frames(self, n):
        end = time.monotonic() + WAIT_S
        start = self.cmd(cmd="history")["count"]
        while self.cmd(cmd="history")["count"] < start + n:
            self.assertLess(time.monotonic(), end, "%d frames not reached" % n)
            time.sleep(0.05)

    def oracle(self):
        """The display's picture: (width, height, rgb bytes) from the debug server's screenshot."""
        shot = self.cmd(cmd="screenshot", path="oracle.png")
        self.assertTrue(shot["ok"], shot)
        with open(shot["path"], "rb") as f:
            return dc.decode_png(f.read())

    def assert_window_shows(self, x0, y0, scale):
        """The window at (x0, y0) of the screen is the display's picture scaled by nearest neighbour."""
        w, h, rgb = self.oracle()
        self.assertEqual((w, h), (320, 240))
        _, _, rows = read_xwd(subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout)
        wrong = []
        for y in range(h * scale):
            for x in range(w * scale):
                at = 3 * ((y // scale) * w + x // scale)
                # The screenshot widens 5-bit k to 8 bits; the presenter shows k << 3.
                want = (rgb[at] << 16 | rgb[at + 1] << 8 | rgb[at + 2]) & 0xF8F8F8
                if rows[y0 + y][x0 + x] != want and len(wrong) < 8:
                    wrong.append((x, y, hex(rows[y0 + y][x0 + x]), hex(want)))
        self.assertEqual(wrong, [])

    def assert_clean_exit(self):
        self.run.close()
        out = "\n".join(self.run.output())
        for line in ("psxzorvek: vulkan: device = ", "psxzorvek: vulkan: instance/device/swapchain/VRAM + raw "
                     "mirror/pipelines ready", "psxzorvek: renderer = vulkan ("):
            self.assertIn(line, out)
        self.assertEqual(self.pkg.validation_log(), "")

    def skipped_presents(self):
        """Host presents that left no Vulkan present record, read between two frames."""
        while True:
            before = self.cmd(cmd="present_ring", n=1)["total"]
            records = self.cmd(cmd="vk_perf", count=1)["vk_perf"]
            if records and self.cmd(cmd="present_ring", n=1)["total"] == before:
                return before - (records[-1]["f"] + 1)

    def screen(self):
        return read_xwd(subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout)[2]

    def assert_overlay_at(self, shoot, what, place):
        """The overlay image that shoot() writes (a PNG path, or None while it is not shown) sits
        unblended in the window at place(width, height). The image can change between frames (a
        new message, a menu's cursor), so a capture counts only between two equal shots."""
        misses = []
        end = time.monotonic() + WAIT_S
        while time.monotonic() < end:
            first = shoot()
            if first:
                screen = self.screen()
                second = shoot()
                if first == second:
                    w, h, rgb = first
                    x0, y0 = place(w, h)
                    misses = [(x, y) for y in range(h) for x in range(w)
                              if screen[y0 + y][x0 + x] != (rgb[3 * (y * w + x)] << 16 | rgb[3 * (y * w + x) + 1] << 8 |
                                                            rgb[3 * (y * w + x) + 2])]
                    if not misses:
                        return w, h
            time.sleep(0.05)
        self.fail("%s not found in place; first misses %s" % (what, misses[:8]))

    def image_shot(self, **req):
        reply = self.cmd(**req)
        if not reply["ok"]:
            return None
        with open(os.path.join(self.pkg.dir, "state", "shots", req["path"]), "rb") as f:
            return dc.decode_png(f.read())

    def press(self, key):
        self.cmd(cmd="host_key", name=key, down=1)
        self.cmd(cmd="host_key", name=key, down=0)



class VulkanWindow(WindowSession):
    def test_a_message_sits_at_8_8_and_the_open_menu_centred(self):
        self.wait_frames(10)
        # F shows the frame-rate readout with a message; the message image lies at (8, 8).
        self.press("F")
        w, h = self.assert_overlay_at(lambda: self.image_shot(cmd="host_osd_shot", path="osd.png"), "the message",
                                      lambda w, h: (8, 8))
        self.assertGreater(w * h, 0)
        # F7 opens the save-state menu: its image centred in the 1280 x 960 window.
        self.press("F7")
        w, h = self.assert_overlay_at(lambda: self.image_shot(cmd="overlay_image", panel="save_states", path="menu.png"),
                                      "the menu", lambda w, h: ((1280 - w) // 2, (960 - h) // 2))
        self.assertEqual((w, h), (640, 480))
        self.assert_clean_exit()

    def test_window_shows_the_display_scaled_four_times(self):
        self.wait_frames(30)
        self.assert_window_shows(0, 0, 4)
        self.assert_clean_exit()

    def test_a_resize_skips_one_frame_then_fills_the_new_extent(self):
        self.wait_frames(10)
        refused = {"id": 0, "ok": False, "error": "need a window and 64<=w,h<=16384"}
        for bad in ({}, {"w": 63, "h": 480}, {"w": 640, "h": 16385}):
            self.assertEqual(self.cmd(cmd="window_size", **bad), refused, bad)
        skipped = self.skipped_presents()
        self.assertEqual(self.cmd(cmd="window_size", w=640, h=480), {"id": 0, "ok": True, "w": 640, "h": 480})
        self.wait_frames(10)
        self.assertEqual(self.skipped_presents(), skipped + 1)
        # Without a window manager the window keeps its origin at the screen's corner.
        self.assert_window_shows(0, 0, 2)
        self.assert_clean_exit()


class VulkanSteadyFrames(WindowSession):
    """gpu_restage draws, copies and stamps a texture every frame."""
    ROM = "gpu_restage.rom"

    def test_steady_frames_sync_once_and_make_no_buffers(self):
        self.wait_frames(60)
        records = self.cmd(cmd="vk_perf", count=30)["vk_perf"]
        self.assertEqual(len(records), 30)
        for r in records:
            self.assertEqual((r["sync"], r["alloc"], r["pack"]), (1, 0, 0), r)
            self.assertTrue(r["geo"] and r["tex"] and r["copy"], r)
        self.assert_clean_exit()


class WideScene(WindowSession):
    """A widescreen scene's package: its result block and waits on it."""
    def scene(self):
        """The scene's frame, objects culled and gameplay word."""
        r = self.cmd(cmd="read_ram", addr="%X" % 0x80100000, len=28)
        words = struct.unpack("<7I", bytes.fromhex(r["hex"]))
        return words[3], words[5], words[6]

    def wait_for(self, predicate, what):
        end = time.monotonic() + WAIT_S
        while not predicate():
            self.assertLess(time.monotonic(), end, "timed out waiting: " + what)
            time.sleep(0.05)


class VulkanWideWindow(WideScene):
    """ws_scene made 16:9 draws native-wide on the Vulkan wide surfaces; the frame loop presents
    the displayed one through the wide branch."""
    SCENE = "ws_scene"

    def test_a_native_wide_frame_shows_its_surface_through_the_wide_branch(self):
        # Gameplay from frame 128 on, then 16:9 with both buffers drawn wide.
        self.wait_for(lambda: self.scene()[0] >= 130 and self.scene()[2] == 1, "gameplay frames")
        self.assertTrue(self.cmd(cmd="display_aspect", num=16, den=9)["ok"])
        self.wait_for(lambda: self.scene()[1] == 0, "the culls widen")
        # 852 x 480 holds the 426 x 240 wide picture at exactly 2x.
        self.assertTrue(self.cmd(cmd="window_size", w=852, h=480)["ok"])
        self.wait_frames(10)
        ring = self.cmd(cmd="present_ring", n=4)
        for event in ring["events"]:
            self.assertEqual((event[2], event[3], event[4]), ("wide", 426, 320), ring)
        self.assertGreater(sum(r["wide"] for r in self.cmd(cmd="vk_perf", count=4)["vk_perf"]), 0,
                           "batches drawn on the wide surfaces")
        shot = self.cmd(cmd="wide_shot", path="wide.png")
        self.assertEqual((shot["ok"], shot["width"], shot["height"]), (True, 426, 240), shot)
        with open(shot["path"], "rb") as f:
            w, h, rgb = dc.decode_png(f.read())
        rows = self.screen()
        wrong = [(x, y) for y in range(2 * h) for x in range(2 * w)
                 if rows[y][x] != (rgb[3 * ((y // 2) * w + x // 2)] << 16 | rgb[3 * ((y // 2) * w + x // 2) + 1] << 8 |
                                   rgb[3 * ((y // 2) * w + x // 2) + 2]) & 0xF8F8F8]
        self.assertEqual(wrong[:8], [])
        self.assert_clean_exit()


class VulkanWideFallbackWindow(WideScene):
    """ws_scene_elsewhere made 16:9 shows, once told to, a VRAM area that was filled before the
    first frame and never drawn wide: the frame is still native-wide, but no wide surface has
    its base, so the presenter falls back to the VRAM picture."""
    SCENE = "ws_scene_elsewhere"
    SHOW_OTHER = 0x80100100

    def vram(self, x0, y0, w, h):
        """VRAM words of a rectangle, row by row, read through vram_peek in 128 x 128 pieces."""
        rows = [[0] * w for _ in range(h)]
        for top in range(0, h, 128):
            for left in range(0, w, 128):
                pw, ph = min(128, w - left), min(128, h - top)
                r = self.cmd(cmd="vram_peek", x=x0 + left, y=y0 + top, w=pw, h=ph)
                for j in range(ph):
                    for i in range(pw):
                        at = 4 * (j * pw + i)
                        rows[top + j][left + i] = int(r["hex"][at:at + 4], 16)
        return rows

    def test_a_wide_frame_without_a_surface_for_its_base_shows_the_vram_picture(self):
        self.wait_for(lambda: self.scene()[0] >= 130 and self.scene()[2] == 1, "gameplay frames")
        self.assertTrue(self.cmd(cmd="display_aspect", num=16, den=9)["ok"])
        self.wait_for(lambda: self.scene()[1] == 0, "the culls widen")
        self.wait_frames(4)
        for event in self.cmd(cmd="present_ring", n=4)["events"]:
            self.assertEqual((event[2], event[3]), ("wide", 426), event)
        self.assertTrue(self.cmd(cmd="write_ram", addr="%X" % self.SHOW_OTHER, val=1)["ok"])
        self.wait_frames(10)
        # Still the kind-2 branch: native-wide frames, 426 wide.
        for event in self.cmd(cmd="present_ring", n=4)["events"]:
            self.assertEqual((event[2], event[3]), ("wide", 426), event)
        # The area shown (either buffer's rows: both hold the same blocks) as the VRAM present
        # draws it, 4:3 in the 1280 x 960 window: 4x by nearest neighbour, k shown as k << 3.
        area = self.vram(640, 0, 320, 480)
        self.assertEqual(area[:240], area[240:])
        self.assertNotEqual(area[0][0], area[0][16], "the blocks differ")
        rows = self.screen()
        wrong = []
        for y in range(960):
            for x in range(1280):
                p = area[y // 4][x // 4]
                want = (p & 31) << 19 | ((p >> 5) & 31) << 11 | ((p >> 10) & 31) << 3
                if rows[y][x] != want and len(wrong) < 8:
                    wrong.append((x, y, hex(rows[y][x]), hex(want)))
        self.assertEqual(wrong, [])
        self.assert_clean_exit()


if __name__ == "__main__":
    unittest.main()
