#!/usr/bin/env python3
"""Two headless psxzorvek programs, each in its own copy of the demo package, play a disc in
delay-sync over 127.0.0.1 to its end: both must exit 0 with the same "psx_netplay: done" line.

  netplay_programs_run.py DEMO_DIR [--exe NETPLAY_EXE] [--limit SECONDS]

Without --exe the demo's own disc plays; with it, a disc made like the demo's (SYSTEM.CNF and the
program under the demo's boot name, by genisoimage) holds that program instead.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

DONE = re.compile(r"psx_netplay: done ticks=(\d+) core=[0-9a-f]{8} inputs=[0-9a-f]{8}")
BOOT = "ZKRN_990.01"
SYSTEM_CNF = "BOOT = cdrom:\\%s;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n" % BOOT


def udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def package(demo, work, name, exe):
    root = os.path.join(work, name)
    shutil.copytree(demo, root)
    if exe:
        stage = os.path.join(work, name + "_stage")
        os.makedirs(stage)
        with open(os.path.join(stage, "SYSTEM.CNF"), "w", newline="") as f:
            f.write(SYSTEM_CNF)
        shutil.copy(exe, os.path.join(stage, BOOT))
        for old in os.listdir(os.path.join(root, "disc")):
            os.remove(os.path.join(root, "disc", old))
        subprocess.run(["genisoimage", "-quiet", "-iso-level", "1", "-V", "NETPLAY", "-o",
                        os.path.join(root, "disc", "demo.iso"), stage], check=True)
        shutil.copy(exe, os.path.join(root, "demo.exe"))
    return root


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("demo")
    ap.add_argument("--exe")
    ap.add_argument("--limit", type=int, default=400)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        ports = (udp_port(), udp_port())
        procs = []
        for slot in (0, 1):
            root = package(a.demo, work, "p%d" % slot, a.exe)
            env = dict(os.environ, PSX_STATE_DIR=os.path.join(work, "state%d" % slot), SDL_AUDIO_DRIVER="dummy",
                       HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
            out = open(os.path.join(work, "p%d.out" % slot), "w+")
            err = open(os.path.join(work, "p%d.err" % slot), "w+")
            args = ["./psxzorvek", "--headless", "--net-slot", str(slot), "--net-bind", "127.0.0.1:%d" % ports[slot],
                    "--net-peer", "127.0.0.1:%d" % ports[1 - slot]]
            procs.append((subprocess.Popen(args, cwd=root, env=env, stdout=out, stderr=err), out, err))
        texts = []
        for slot, (p, out, err) in enumerate(procs):
            try:
                status = p.wait(timeout=a.limit)
            except subprocess.TimeoutExpired:
                for q, _, _ in procs:
                    q.kill()
                raise SystemExit("p%d: no end within %d s" % (slot, a.limit))
            out.seek(0)
            err.seek(0)
            o, e = out.read(), err.read()
            if status != 0:
                raise SystemExit("p%d: status %d\n%s%s" % (slot, status, o[-2000:], e[-2000:]))
            texts.append(o)
        done = [DONE.search(t) for t in texts]
        if not all(done) or done[0].group(0) != done[1].group(0) or int(done[0].group(1)) == 0:
            raise SystemExit("done lines: %r" % [d and d.group(0) for d in done])
        print("netplay_programs_run: %s" % done[0].group(0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
