#!/usr/bin/env python3
"""Memory soak of long play: psxzorvek in the demo package under its own Xvfb, with the software
and the OpenGL renderer in turn (LIBGL_ALWAYS_SOFTWARE: llvmpipe), for 20,000 frames each
(fast-forward latched through the debug server), printing each 5,000 frames the RSS, the
anonymous memory, and the bytes each large ring has touched.

A large ring is a static object of 1 MiB or more (its resident pages, read from
/proc/PID/pagemap, against its size as its cap) or a block of an anonymous mapping of 4 MiB or
more that a static of the program points at (its resident bytes, against the block's size: up to
the next pointed-at address or the end of its malloc block); "full" marks one at its cap. The
last lines give each run's RSS at every sample and its growth from one sample to the next after
the first, split into the rings' part and the rest, then the rings at their cap and those still
filling (with the frame at which their pace so far fills them). A run is "ok" when its RSS grows
by --limit-mb (2) or less each time, "rings filling" when it grows more but only in rings within
their caps, and GROWS (exit status 1) when the rest grows beyond the limit. This is a benchmark
to run by hand, not a test.

  tools/soak_memory.py [--build build] [--program FILE]... [--renderer NAME]... [--frames 20000]
                       [--every 5000] [--scale N] [--no-debug-server] [--render-thread] [--limit-mb 2]

--program runs another psxzorvek in the same package; given twice (a build before a change and
one after), the runs follow each other in one invocation for a side by side figure. Without the
debug server there is no fast-forward: the run takes its guest time in wall time at 59.94 frames
a second.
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
FRAMES_PER_SECOND = 59.94   # NTSC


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


def static_sources(build):
    """(name, size) of each data or bss object of the build's object files (tests and benchmarks
    aside) -> the source files that define one, for naming what the program holds."""
    objects = []
    for top, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if d not in ("tests", "bench")]
        objects += [os.path.join(top, f) for f in files if f.endswith(".o")]
    where = {}
    for i in range(0, len(objects), 200):
        out = subprocess.run(["nm", "-S", "-C", "-A", "--defined-only"] + objects[i:i + 200], capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            path, _, rest = line.partition(".o:")   # -A: the object's path, then the symbol
            parts = rest.split(None, 3)
            if len(parts) == 4 and parts[2] in "bBdD":
                source = os.path.basename(path).split(".")[0]
                where.setdefault((parts[3], int(parts[1], 16)), set()).add(source)
    return where


def large_statics(program, sources):
    """(offset in the file's load image, size, short name) of every data or bss object of 1 MiB
    or more, and of every smaller one (the pointer holders), from nm; a name carries the source
    file that defines it when the build's objects tell (among several, the one of its neighbours
    in the program: the linker keeps an object's data together)."""
    out = subprocess.run(["nm", "-S", "-C", "-n", "--defined-only", program], capture_output=True, text=True,
                         check=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[2] in "bBdD":
            size = int(parts[1], 16)
            rows.append((int(parts[0], 16), size, parts[3], sources.get((parts[3], size), set())))
    large, small = [], []
    for i, (addr, size, name, files) in enumerate(rows):
        for step in (-1, 1):
            j = i + step
            while len(files) > 1 and 0 <= j < len(rows):
                near = rows[j][3]
                if near:
                    if not files & near:
                        break   # another object's data
                    files = files & near
                j += step
        name = name.replace("(anonymous namespace)::", "")
        short = "%s:%s" % ("+".join(sorted(files)), name) if files else name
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


def chunk_end(proc, v):
    """The end of the malloc block that starts at v when it is one the allocator mapped on its own
    (its header just below v, page-aligned, with the mapped bit set), else None."""
    head = v - 16
    if head % PAGE:
        return None
    try:
        _, size = proc.words(head, 16)
    except (OSError, struct.error):
        return None
    return head + (size & ~7) if size & 2 else None


def heap_rings(proc, base, small, mappings):
    """The large blocks in the anonymous mappings that statics of the program point into: each
    block runs from a pointed-at address to the next one (adjacent allocations share a mapping),
    or to the end of its malloc block when that comes first, named by the statics that point at
    its start. (lo, hi, name) each."""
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
    limit = None
    for (lo, hi), points in starts.items():
        edges = sorted(points)
        for i, v in enumerate(edges):
            end = edges[i + 1] if i + 1 < len(edges) else hi
            name = "heap:" + sorted(points[v])[0]
            if blocks and blocks[-1][2] == name and blocks[-1][1] == v:   # a table of pointers into one block
                blocks[-1] = (blocks[-1][0], min(end, limit) if limit else end, name)
            else:
                limit = chunk_end(proc, v)
                blocks.append((v, min(end, limit) if limit else end, name))
    return [b for b in blocks if b[1] > b[0]]


def full(touched, cap):
    """A ring at its cap: every page touched but the partial ones at its ends."""
    return touched + 2 * PAGE >= cap


def mb(n):
    return "%.1f" % (n / 1048576.0)


def start_xvfb():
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
    return xvfb, display.decode().strip()


def sample(proc, large, small, frame):
    """One row: the RSS now, the anonymous memory, the rings' touched bytes and the rest."""
    st = proc.status()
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
    return {"frames": frame, "rss": st.get("VmRSS", 0), "anon": anon, "rings": ring_bytes,
            "other": anon - ring_bytes, "ring_detail": rings}


def soak(args, work, program, label, renderer, display):
    """Runs one program with one renderer; its rows, one each --every frames."""
    large, small = large_statics(program, args.sources)
    env = dict(os.environ, DISPLAY=":" + display, PSX_STATE_DIR=os.path.join(work, "state-" + renderer),
               SDL_AUDIO_DRIVER="dummy", LIBGL_ALWAYS_SOFTWARE="1", PSX_FAST_FORWARD_SPEED="max")
    env.pop("PSX_DEBUG_SERVER", None)
    if args.render_thread:
        env["PSX_RENDER_THREAD"] = "1"
    if args.scale:
        env["PSX_INTERNAL_RESOLUTION"] = "%dx" % args.scale
    cmd = [program, "--no-launcher", "--renderer", renderer]
    port = None
    if not args.no_debug_server:
        port = free_port()
        cmd += ["--debug-port", str(port)]
    log_path = os.path.join(work, "program-%s.log" % renderer)
    log = open(log_path, "w")
    run = subprocess.Popen(cmd, cwd=os.path.dirname(program), env=env, stdout=log, stderr=subprocess.STDOUT)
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
            return int((time.monotonic() - start) * FRAMES_PER_SECOND)

        print("%s with %s:" % (label, renderer))
        print("%7s %9s %9s %9s %9s" % ("frames", "rss", "anon", "rings", "other"))
        target = args.every
        while target <= args.frames:
            if run.poll() is not None:
                raise RuntimeError("psxzorvek ended early with status %s" % run.returncode)
            f = frames()
            if f < target:
                time.sleep(0.1)
                continue
            row = sample(proc, large, small, f)
            rows.append(row)
            print("%7d %9s %9s %9s %9s" % (f, mb(row["rss"]), mb(row["anon"]), mb(row["rings"]), mb(row["other"])))
            print("        rings: " + ", ".join("%s %s/%s%s" % (n, mb(t), mb(c), " full" if full(t, c) else "")
                                               for n, t, c in sorted(row["ring_detail"], key=lambda x: -x[1])))
            sys.stdout.flush()
            target += args.every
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
        log.close()
        if len(rows) * args.every < args.frames:
            with open(log_path) as f:
                sys.stdout.write("soak: the program's output:\n" + f.read()[-3000:])
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.environ.get("PSX_BUILD_DIR", "build"))
    ap.add_argument("--program", dest="programs", action="append", default=[],
                    help="psxzorvek to run in the package (default: the package's own); again for a side by side")
    ap.add_argument("--renderer", dest="renderers", action="append", choices=("software", "opengl", "vulkan"),
                    help="renderer to soak (default: software and opengl); again for another")
    ap.add_argument("--frames", type=int, default=20000)
    ap.add_argument("--every", type=int, default=5000)
    ap.add_argument("--scale", type=int, help="internal resolution factor (PSX_INTERNAL_RESOLUTION=Nx)")
    ap.add_argument("--no-debug-server", action="store_true")
    ap.add_argument("--render-thread", action="store_true")
    ap.add_argument("--limit-mb", type=float, default=2.0)
    args = ap.parse_args()
    renderers = args.renderers or ["software", "opengl"]
    if args.every <= 0 or args.frames < 2 * args.every:
        print("soak: --frames must hold at least two samples of --every frames")
        return 2

    args.sources = static_sources(args.build)
    work = tempfile.mkdtemp(prefix="psx-soak-")
    runs = []
    xvfb, display = start_xvfb()
    try:
        if not display:
            print("soak: Xvfb did not start")
            return 1
        print("soak: %d frames, RSS each %d, scale %s, debug server %s, render thread %s" %
              (args.frames, args.every, "%dx" % args.scale if args.scale else "of the title",
               "off" if args.no_debug_server else "on", "on" if args.render_thread else "off"))
        for i, given in enumerate(args.programs or [None]):
            package = os.path.join(work, "package%d" % i)
            shutil.copytree(os.path.join(args.build, "demo"), package,
                            ignore=shutil.ignore_patterns("*.mcd", "*.ini"))
            program = os.path.join(package, "psxzorvek")
            if given:
                shutil.copy(given, program)
            for renderer in renderers:
                label = given or "psxzorvek"
                runs.append((label, renderer, soak(args, package, program, label, renderer, display)))
    finally:
        xvfb.terminate()
        xvfb.wait()
    ok = True
    limit = args.limit_mb * 1048576
    print("soak: RSS (MB) at each %d frames, and from one sample to the next its growth, the rings' part of it "
          "and the rest (limit %.1f MB):" % (args.every, args.limit_mb))
    for name, renderer, rows in runs:
        if len(rows) < 2:
            print("  %s %s: too short to judge" % (renderer, name))
            ok = False
            continue
        steps = [(b["rss"] - a["rss"], b["rings"] - a["rings"]) for a, b in zip(rows, rows[1:])]
        rest = max(d - r for d, r in steps)
        verdict = "ok" if max(d for d, _ in steps) <= limit else "rings filling" if rest <= limit else "GROWS"
        ok = ok and rest <= limit
        print("  %-8s %s: %s; growth %s: %s" % (
            renderer, name, " ".join(mb(r["rss"]) for r in rows),
            " ".join("%+.1f (rings %+.1f, rest %+.1f)" % (d / 1048576.0, r / 1048576.0, (d - r) / 1048576.0)
                     for d, r in steps), verdict))
        last = sorted(rows[-1]["ring_detail"])
        first = {(n, c): t for n, t, c in rows[0]["ring_detail"]}
        at_cap = ["%s %s" % (n, mb(c)) for n, t, c in last if full(t, c)]
        span = rows[-1]["frames"] - rows[0]["frames"]
        filling = ["%s %s/%s (full near frame %d)" % (n, mb(t), mb(c),
                                                     rows[-1]["frames"] + (c - t) * span // (t - first.get((n, c), 0)))
                   for n, t, c in last if not full(t, c) and t - first.get((n, c), 0) >= PAGE * 16]
        print("      at their cap (MB): " + (", ".join(at_cap) or "none"))
        print("      still filling (MB): " + (", ".join(filling) or "none"))
    shutil.rmtree(work, True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
