#!/usr/bin/env python3
"""A LAN match agreed by two launchers, each a psxzorvek --launcher program in its own copy of the
demo package (a disc with the netplay guest) and its own state folder, on the display the caller
runs, driven by ZEZ_SCRIPT: the host goes LAN PLAY -> HOST A ROOM on the themed pages, the guest
LAN PLAY -> JOIN BY ADDRESS and dials 127.0.0.1 on the host's port. The host's versus room must
show the guest in seat 2P before its START MATCH starts the session, and the debug server of both
programs must then answer netplay_status with an active session.

  lan_launchers_run.py DEMO_DIR NETPLAY_EXE [--limit SECONDS]

The host's room opens on the machine's first address other than the loopback and listens on every
address, so the guest reaches it on 127.0.0.1; a machine with only the loopback cannot host, and
the runner exits 77 (a skip) there.
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "netplay"))
sys.path.insert(0, os.path.join(HERE, "..", "debug"))
sys.path.insert(0, os.path.join(HERE, "..", "launcher"))
import debug_client  # noqa: E402
import launcher_window_py_test  # noqa: E402
import lobby_match_run  # noqa: E402

SKIP = 77
SETTINGS = os.path.join("saves", "netplay", "network settings")
DIAL_PORT = 7777  # the dialler's port before any dialling
# The versus room at 1280 x 960, twice the logical page: the 2P seat's name, drawn in phosphor
# green; an open seat reads "- OPEN -" in dim green.
SEAT2_NAME = (102 * 2, 92 * 2, 300 * 2, 107 * 2)
PHOSPHOR = (52, 222, 60)


def udp_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(("0.0.0.0", port))
        except OSError:
            return False
    return True


def host_port_choice():
    """A free port a whole number of hundreds above the dialler's, out of the range the LAN
    browse asks (so rooms of neighbouring runs stay out of the lists) and dialled with PageUp."""
    for hundreds in list(range(1 + os.getpid() % 9, 10)) + list(range(1, 10)):
        port = DIAL_PORT + 100 * hundreds
        if udp_free(port):
            return port
    raise SystemExit("no free UDP port for the host")


def non_loopback_address():
    """The machine's addresses other than the loopback, as `ip -4 -o addr` lists them."""
    r = subprocess.run(["ip", "-4", "-o", "addr", "show", "up"], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        parts = line.split()
        if "inet" in parts:
            addr = parts[parts.index("inet") + 1].split("/")[0]
            if not addr.startswith("127."):
                return addr
    return None


def read_settings(root):
    try:
        with open(os.path.join(root, SETTINGS)) as f:
            return dict(l.split("=", 1) for l in f.read().splitlines() if "=" in l)
    except OSError:
        return None


def launcher(work, root, name, script, debug_port, env):
    penv = dict(env, ZEZ_SCRIPT=script, PSX_STATE_DIR=os.path.join(work, name + "_state"), SDL_AUDIO_DRIVER="dummy")
    return lobby_match_run.Proc(["./psxzorvek", "--launcher", "--debug-port", str(debug_port)], penv, work, name,
                                cwd=root)


def wait_until(what, proc, limit, probe):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        got = probe()
        if got:
            return got
        if proc.p.poll() is not None:
            break
        time.sleep(0.1)
    out, err = proc.text()
    raise SystemExit("%s: %s (status %r)\n%s%s" % (proc.name, what, proc.p.poll(), out[-3000:], err[-3000:]))


def active(port):
    try:
        st = debug_client.request(port, '{"id":1,"cmd":"netplay_status"}', timeout=10.0)
    except (OSError, ValueError):
        return None
    return st if st and st.get("active") == 1 else None


def seat2_taken(shot):
    if not os.path.exists(shot):
        return False
    try:
        width, height, rows = launcher_window_py_test.png_pixels(shot)
    except (AssertionError, OSError, ValueError):
        return False
    x0, y0, x1, y1 = SEAT2_NAME
    return any(rows[y][x] == PHOSPHOR for y in range(y0, min(y1, height)) for x in range(x0, min(x1, width)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("demo")
    ap.add_argument("netplay_exe")
    ap.add_argument("--limit", type=int, default=300)
    a = ap.parse_args()
    if not non_loopback_address():
        print("lan_launchers_run: skipped, this machine has no network address other than the loopback")
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
        env.pop("ZORVEK_NETPLAY_LAUNCH", None)
        pkg = argparse.Namespace(demo=a.demo, netplay_exe=a.netplay_exe)
        roots = [lobby_match_run.package(pkg, work, n) for n in ("host", "guest")]
        wanted = host_port_choice()
        os.makedirs(os.path.join(roots[0], "saves", "netplay"))
        with open(os.path.join(roots[0], SETTINGS), "w") as f:
            f.write("preferred_port=%d\n" % wanted)
        debug = (debug_client.free_port(), debug_client.free_port())
        shot = os.path.join(work, "versus.png")
        # LAN PLAY, HOST A ROOM, then START MATCH again and again until the guest is in: each
        # press first shoots the room. A press before the guest is ready only shows a note.
        host_script = "size:1280x960;wait:30;view:netplay_mode;wait:10;key:Return;wait:30;key:Return;wait:120;" + \
            ";".join(["shot:%s;key:Return;wait:300" % shot] * 18)
        procs = [launcher(work, roots[0], "host", host_script, debug[0], env)]
        try:
            # The settings are saved with the room's address and port once the room is open.
            settings = wait_until("no room was opened", procs[0], a.limit,
                                  lambda: (lambda s: s if s and s.get("preferred_ip") else None)(read_settings(roots[0])))
            port = int(settings["preferred_port"])
            hundreds, ones = divmod(port - DIAL_PORT + 50, 100)
            ones -= 50
            dial = ["key:PageUp;wait:8"] * hundreds + ["key:%s;wait:8" % ("Up" if ones > 0 else "Down")] * abs(ones)
            # LAN PLAY; from HOST A ROOM four rows up (the list wraps) is JOIN BY ADDRESS whatever
            # rooms are listed; the dialler opens on the last octet, one right is the port; dial, connect.
            guest_script = ";".join(["size:1280x960", "wait:30", "view:netplay_mode", "wait:10", "key:Return",
                                     "wait:30"] + ["key:Up;wait:8"] * 4 + ["key:Return", "wait:10"] +
                                    ["key:Right;wait:8"] + dial + ["key:Return", "wait:3000"])
            procs.append(launcher(work, roots[1], "guest", guest_script, debug[1], env))
            states = [wait_until("no active netplay session", p, a.limit, lambda p=p, d=d: active(d))
                      for p, d in zip(procs, debug)]
        finally:
            for p in procs:
                p.kill()
        if [s.get("host") for s in states] != [1, 0] or any(s.get("players") != 2 for s in states):
            raise SystemExit("the sessions are not one host and one guest of two players: %r" % states)
        if not seat2_taken(shot):
            raise SystemExit("the host's last shot of the versus room shows no guest in seat 2P")
        print("lan_launchers_run: room on port %d, sessions %r" % (port, states))
    return 0


if __name__ == "__main__":
    sys.exit(main())
