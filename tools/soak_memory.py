#!/usr/bin/env python3
"""Memory soak of long play: psxzorvek in the demo package under its own Xvfb with the OpenGL
renderer, for 20 guest minutes (fast-forward latched through the debug server), printing per
guest minute the peak RSS, the anonymous memory, and the bytes each large ring has touched.

A large ring is a static object of 1 MiB or more (its resident pages, read from
/proc/PID/pagemap, against its size as its cap) or an anonymous mapping of 4 MiB or more that a
static of the program points into (its resident bytes, against the mapping's size). Everything
else that is anonymous is "other": after the rings are subtracted it must not grow by more than
--limit-mb (5) over the last half of the run; the last line says so and the exit status is 1
when it does. This is a benchmark to run by hand, not a test.

  tools/soak_memory.py [--build build] [--program FILE] [--minutes 20] [--no-debug-server]
                       [--render-thread] [--limit-mb 5]

--program runs another psxzorvek in the same package (a build before a change, for a side by
side figure). Without the debug server there is no fast-forward: the run takes its guest time
in wall time at 59.94 frames a second.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

PAGE = 4096
FRAMES_PER_MINUTE = 3596.4   # NTSC: 59.94 frames a second


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(port, line, timeout=60.0):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall((line + "\n").encode())
        chunks = []
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            chunks.append(piece)
    text = b"".join(chunks).decode(errors="replace").strip()
    return json.loads(text) if text else None


def large_statics(program):
    """(offset in the file's load image, size, short name) of every data or bss object of 1 MiB
    or more, and of every smaller one (the pointer holders), from nm."""
    out = subprocess.run(["nm", "-S", "-C", "-l", "--defined-only", program], capture_output=True, text=True,
                         check=True).stdout
    large, small = [], []
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) < 4 or parts[2] not in "bBdD":
            continue
        addr, size = int(parts[0], 16), int(parts[1], 16)
        name, _, where = parts[3].partition("\t")
        name = name.replace("(anonymous namespace)::", "")
        short = "%s:%s" % (os.path.basename(where.rsplit(":", 1)[0]) if where else "?", name)
        (large if size >= 1 << 20 else small).append((addr, size, short))
    return large, small


class Process:
    """What /proc says about the running program."""

    def __init__(self, pid, program):
        self.pid = pid
        self.program = os.path.realpath(program)

    def maps(self):
        rows = []
        with open("/proc/%d/maps" % self.pid) as f:
            for line in f:
                f_ = line.split()
                lo, hi = (int(x, 16) for x in f_[0].split("-"))
                rows.append((lo, hi, int(f_[2], 16), f_[5] if len(f_) > 5 else ""))
        return rows

    def load_base(self):
        for lo, hi, off, name in self.maps():
            if name and os.path.realpath(name) == self.program:
                return lo - off
        raise RuntimeError("the program's mapping was not found")

    def resident(self, lo, hi):
        """Bytes of [lo, hi) that are resident or swapped out."""
        first, last = lo // PAGE, (hi + PAGE - 1) // PAGE
        with open("/proc/%d/pagemap" % self.pid, "rb") as f:
            f.seek(first * 8)
            data = f.read((last - first) * 8)
        n = 0
        for (entry,) in struct.iter_unpack("<Q", data):
            if entry >> 62:
                n += 1
        return n * PAGE

    def anon_mappings(self, minimum):
        """Rss of the anonymous mappings of at least `minimum` bytes, by start."""
        rss, cur = {}, None
        with open("/proc/%d/smaps" % self.pid) as f:
            for line in f:
                head = line.split()
                if re.match(r"^[0-9a-f]+-[0-9a-f]+$", head[0]):
                    lo, hi = (int(x, 16) for x in head[0].split("-"))
                    cur = (lo, hi) if len(head) <= 5 and hi - lo >= minimum else None
                elif cur and head[0] == "Rss:":
                    rss[cur] = int(head[1]) * 1024
        return rss

    def status(self):
        out = {}
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                if value.strip().endswith("kB"):
                    out[key] = int(value.split()[0]) * 1024
        return out

    def words(self, addr, size):
        with open("/proc/%d/mem" % self.pid, "rb") as f:
            f.seek(addr)
            data = f.read(size)
        return struct.unpack_from("<%dQ" % (len(data) // 8), data)


def heap_rings(proc, base, small, mappings):
    """The large blocks in the anonymous mappings that statics of the program point into: each
    block runs from a pointed-at address to the next one (adjacent allocations share a mapping),
    named by the statics that point at its start. (lo, hi, name) each."""
    starts = {}
    for addr, size, short in small:
        if size < 8:
            continue
        try:
            values = proc.words(base + addr, size)
        except OSError:
            continue
        for v in values:
            for lo, hi in mappings:
                if lo <= v < hi:
                    starts.setdefault((lo, hi), {}).setdefault(v, set()).add(short)
    blocks = []
    for (lo, hi), points in starts.items():
        edges = sorted(points)
        for i, v in enumerate(edges):
            end = edges[i + 1] if i + 1 < len(edges) else hi
            name = "heap:" + sorted(points[v])[0]
            if blocks and blocks[-1][2] == name and blocks[-1][1] == v:
                blocks[-1] = (blocks[-1][0], end, name)   # a table of pointers into one block
            else:
                blocks.append((v, end, name))
    return blocks


def mb(n):
    return "%.1f" % (n / 1048576.0)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.environ.get("PSX_BUILD_DIR", "build"))
    ap.add_argument("--program", help="psxzorvek to run in the package (default: the package's own)")
    ap.add_argument("--minutes", type=int, default=20)
    ap.add_argument("--no-debug-server", action="store_true")
    ap.add_argument("--render-thread", action="store_true")
    ap.add_argument("--limit-mb", type=float, default=5.0)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="psx-soak-")
    package = os.path.join(work, "package")
    shutil.copytree(os.path.join(args.build, "demo"), package, ignore=shutil.ignore_patterns("*.mcd", "*.ini"))
    program = os.path.join(package, "psxzorvek")
    if args.program:
        shutil.copy(args.program, program)
    large, small = large_statics(program)

    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    display = b""
    while not display.endswith(b"\n"):
        piece = os.read(r, 64)
        if not piece:
            break
        display += piece
    os.close(r)
    display = display.decode().strip()
    if not display:
        print("soak: Xvfb did not start")
        return 1
    env = dict(os.environ, DISPLAY=":" + display, PSX_STATE_DIR=os.path.join(work, "state"),
               SDL_AUDIO_DRIVER="dummy", LIBGL_ALWAYS_SOFTWARE="1", PSX_FAST_FORWARD_SPEED="max")
    env.pop("PSX_DEBUG_SERVER", None)
    if args.render_thread:
        env["PSX_RENDER_THREAD"] = "1"
    cmd = [program, "--no-launcher", "--renderer", "opengl"]
    port = None
    if not args.no_debug_server:
        port = free_port()
        cmd += ["--debug-port", str(port)]
    log = open(os.path.join(work, "program.log"), "w")
    run = subprocess.Popen(cmd, cwd=package, env=env, stdout=log, stderr=subprocess.STDOUT)
    proc = Process(run.pid, program)
    rows = []
    try:
        start = time.monotonic()
        if port:
            while time.monotonic() - start < 120 and run.poll() is None:
                try:
                    if request(port, '{"cmd":"frame"}', 5):
                        break
                except OSError:
                    time.sleep(0.2)
            request(port, json.dumps({"cmd": "host_key", "name": "F9"}))   # fast-forward, latched

        def frames():
            if port:
                return request(port, '{"cmd":"frame"}')["frame"]
            return (time.monotonic() - start) * FRAMES_PER_MINUTE / 60

        print("soak: %s, %d guest minutes, debug server %s, render thread %s" %
              (args.program or "the package's psxzorvek", args.minutes, "on" if port else "off",
               "on" if args.render_thread else "off"))
        print("%6s %7s %9s %9s %9s %9s" % ("minute", "frames", "peak_rss", "anon", "rings", "other"))
        minute, peak = 1, 0
        while minute <= args.minutes:
            if run.poll() is not None:
                raise RuntimeError("psxzorvek ended early with status %s" % run.returncode)
            st = proc.status()
            peak = max(peak, st.get("VmRSS", 0))
            f = frames()
            if f < minute * FRAMES_PER_MINUTE:
                time.sleep(0.25)
                continue
            base = proc.load_base()
            rings = []
            for addr, size, short in large:
                touched = proc.resident(base + addr, base + addr + size)
                if touched:
                    rings.append((short, touched, size))
            statics_end = base + max(a + s for a, s, _ in large)
            mappings = [m for m, rss in proc.anon_mappings(4 << 20).items() if rss and not base <= m[0] < statics_end]
            for lo, hi, name in heap_rings(proc, base, small, mappings):
                touched = proc.resident(lo, hi)
                if touched >= 1 << 20:
                    rings.append((name, touched, hi - lo))
            ring_bytes = sum(t for _, t, _ in rings)
            anon = st.get("RssAnon", 0)
            row = {"minute": minute, "frames": int(f), "peak_rss": peak, "anon": anon, "rings": ring_bytes,
                   "other": anon - ring_bytes, "ring_detail": rings}
            rows.append(row)
            print("%6d %7d %9s %9s %9s %9s" % (minute, f, mb(peak), mb(anon), mb(ring_bytes), mb(anon - ring_bytes)))
            print("        rings: " + ", ".join("%s %s/%s" % (n, mb(t), mb(c)) for n, t, c in
                                               sorted(rings, key=lambda x: -x[1])))
            sys.stdout.flush()
            minute, peak = minute + 1, 0
    finally:
        if port and run.poll() is None:
            try:
                request(port, '{"cmd":"quit"}', 30)
            except OSError:
                pass
        if run.poll() is None:
            run.send_signal(signal.SIGTERM)
        try:
            run.wait(60)
        except subprocess.TimeoutExpired:
            run.kill()
            run.wait()
        xvfb.terminate()
        xvfb.wait()
        log.close()
        if not rows:
            with open(os.path.join(work, "program.log")) as f:
                sys.stdout.write("soak: the program's output:\n" + f.read()[-3000:])
    half = len(rows) // 2
    if half == 0:
        print("soak: too short to judge")
        return 1
    first, last = rows[half - 1], rows[-1]
    growth = last["other"] - first["other"]
    ring_growth = last["rings"] - first["rings"]
    ok = growth <= args.limit_mb * 1048576
    print("soak: minutes %d..%d: rings grew %s MB within their caps; everything else %+.1f MB (limit %.1f MB): %s" %
          (first["minute"], last["minute"], mb(ring_growth), growth / 1048576.0, args.limit_mb, "ok" if ok else "GROWS"))
    shutil.rmtree(work, True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
