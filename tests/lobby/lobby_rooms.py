#!/usr/bin/env python3
"""Runs lobby_peer processes in rooms of the test lobby server and prints what each printed.

    lobby_rooms.py PYTHON3 TEST_LOBBY LOBBY_PEER DIR SCENARIO

Scenarios: "pair" (a host and a guest of a two-seat room), "four" (a host and three guests of a
four-seat room), "refusals" (a password room of two seats: a wrong password, another version, a
guest and one too many), "host_leaves" (the host leaves once the guest is in). Each peer's output
is printed after "== ROLE status=N". Every process is bounded by a time limit. The host and the
guest bind ports the kernel picked, printed first as "== ports HOST GUEST": a fixed port is one
other programs on this machine use too.
"""
import os
import socket
import subprocess
import sys
import time

LIMIT = 60


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("0.0.0.0", 0))
        return s.getsockname()[1]


def wait_for(path, text):
    end = time.time() + LIMIT
    while time.time() < end:
        if os.path.exists(path) and text in open(path, encoding="utf-8").read():
            return True
        time.sleep(0.05)
    return False


def main():
    python3, server_py, peer, folder, scenario = sys.argv[1:6]
    log = os.path.join(folder, "rooms-%s.jsonl" % scenario)
    open(log, "w").close()
    extra = {"relay": ["--relay-endpoint", "203.0.113.9:7000"], "ice_p2p": ["--transport", "ice_p2p"]}.get(scenario, [])
    server = subprocess.Popen([python3, server_py, log, "--limit", str(LIMIT * 3)] + extra, stdout=subprocess.PIPE,
                              text=True)
    port = int(server.stdout.readline().split()[1])
    url = "ws://127.0.0.1:%d/lobby" % port
    running = []
    host_port, guest_port = free_udp_port(), free_udp_port()
    while guest_port == host_port:
        guest_port = free_udp_port()
    host_bind, guest_bind = "0.0.0.0:%d" % host_port, "0.0.0.0:%d" % guest_port
    print("== ports %d %d" % (host_port, guest_port))

    def start(role, *args):
        p = subprocess.Popen([peer, "--url", url, "--name", role, "--timeout", str(LIMIT)] + list(args),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        running.append((role, p))
        return p

    def finish(role, p):
        out, _ = p.communicate(timeout=LIMIT * 2)
        print("== %s status=%d" % (role, p.returncode))
        print(out, end="")

    try:
        if scenario in ("pair", "relay", "ice_p2p"):
            start("host", "--create", "R", "--bind", host_bind)
            wait_for(log, '"op": "create"')
            start("guest", "--join", "R", "--bind", guest_bind)
        elif scenario == "four":
            start("host", "--create", "R", "--seats", "4", "--bind", host_bind)
            wait_for(log, '"op": "create"')
            for i in range(3):
                start("guest%d" % (i + 1), "--join", "R", "--seats", "4")
        elif scenario == "refusals":
            host = start("host", "--create", "R", "--password", "pw", "--start-at", "9", "--bind", host_bind)
            wait_for(log, '"op": "create"')
            finish("wrong", start("wrong", "--join", "R", "--password", "nope"))
            finish("version", start("version", "--join", "R", "--password", "pw", "--version", "9.9"))
            start("guest", "--join", "R", "--password", "pw", "--until", "lobby_closed", "--bind", guest_bind)
            wait_for(log, '"guest_bind": "%s", "display_name": "guest"' % guest_bind)
            finish("extra", start("extra", "--join", "R", "--password", "pw"))
            host.terminate()
        elif scenario == "host_leaves":
            start("host", "--create", "R", "--leave", "1", "--bind", host_bind)
            wait_for(log, '"op": "create"')
            start("guest", "--join", "R", "--until", "lobby_closed", "--bind", guest_bind)
        for role, p in running:
            if p.returncode is None:
                finish(role, p)
    finally:
        for _, p in running:
            if p.poll() is None:
                p.kill()
                p.wait()
        server.terminate()
        server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
