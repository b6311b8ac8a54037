#!/usr/bin/env python3
"""A room of the test lobby server whose relay runs over ICE ("relay":"host","relay_via":"ice",
the server's launch with transport "host") played as a match: two psxrun programs agree it in the
room through the launcher's netplay services (--net-lobby), complete the host-side ICE over libnice
on 127.0.0.1 (host candidates, no STUN or TURN) in the waiting room, and at the launch each starts
its session over the connection the room completed: the host's session must adopt the guest's
seat at session slot 1, both must start with transport ice_hub and end with the same ticks and
core digest.

--refused: a room of three seats in which the server never passes the second guest's ICE
signals: the host (psxrun, starting once one guest completed ICE) must have its launch refused
with "ice_not_connected" naming that guest and end with status 1 (a sanitized build's leak
check would change it), starting no session, and both guests (lobby_peer) must see the launch:
the first accepted over its connection, the second refused with the same code.

  lobby_ice_hub_run.py PYTHON3 TEST_LOBBY PSXRUN LOBBY_PEER NETPLAY_EXE [--refused] [--ticks N]
                       [--limit SECONDS]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lobby_match_run  # noqa: E402

DONE = re.compile(r"psx_netplay: done ticks=(\d+) core=([0-9a-f]{8}) inputs=[0-9a-f]{8}")
STARTED = "psx_netplay: started transport=ice_hub slot=%d "
SEAT_MAP = "psx_netplay: ICE hub lobby seat 1 -> session slot 1"
LOOPBACK_PAIR = "znet_ice: selected addresses local=127.0.0.1:"
REFUSED = "psx_lobby: launch refused - \"two\" (seat 2) is not connected over ICE"


class Lobby:
    """test_lobby.py as a child; port is what it listens on."""

    def __init__(self, a, work, extra):
        self.log = open(os.path.join(work, "lobby.err"), "w")
        self.p = subprocess.Popen([a.python3, a.test_lobby, os.path.join(work, "lobby.jsonl"), "--limit",
                                   str(a.limit), "--transport", "host"] + extra,
                                  stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.p.stdout.readline()
        if not line.startswith("port "):
            self.close()
            raise SystemExit("the test lobby did not start: %r" % line)
        self.url = "ws://127.0.0.1:%d" % int(line.split()[1])

    def wait_for(self, text, limit):
        deadline = time.monotonic() + limit
        path = os.path.join(os.path.dirname(self.log.name), "lobby.jsonl")
        while time.monotonic() < deadline:
            if os.path.exists(path) and text in open(path).read():
                return
            time.sleep(0.05)
        raise SystemExit("the lobby never logged %r" % text)

    def close(self):
        self.p.terminate()
        self.p.wait()
        self.log.close()


def finish(proc, limit):
    try:
        proc.p.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        proc.p.kill()
        proc.p.wait()
    out, err = proc.text()
    return proc.p.returncode, out, err


def fail(what, name, status, out, err):
    raise SystemExit("%s: %s (status %r)\n--- stdout\n%s\n--- stderr\n%s" % (name, what, status, out[-4000:],
                                                                          err[-4000:]))


def psxrun(a, work, env, name, room):
    args = [a.psxrun, "--kernel", "--exe", a.exe, "--net-ticks", str(a.ticks), "--net-tick-ms", "0",
            "--net-lobby", room["url"], "--net-lobby-name", name] + room["args"]
    penv = dict(env, HOME=os.path.join(work, name), XDG_CONFIG_HOME=os.path.join(work, name, "config"))
    return lobby_match_run.Proc(args, penv, work, name)


def play(a, work, env):
    lobby = Lobby(a, work, [])
    try:
        host = psxrun(a, work, env, "host", {"url": lobby.url, "args": ["--net-lobby-create", "R",
                                                                        "--net-pad-seed", "11"]})
        lobby.wait_for('"op": "create"', a.limit)
        guest = psxrun(a, work, env, "guest", {"url": lobby.url, "args": ["--net-lobby-join", "R",
                                                                          "--net-pad-seed", "22"]})
        results = [("host", 0) + finish(host, a.limit), ("guest", 1) + finish(guest, a.limit)]
    finally:
        lobby.close()
    done = []
    for name, slot, status, out, err in results:
        if status != 0:
            fail("the match did not end well", name, status, out, err)
        if STARTED % slot not in out or LOOPBACK_PAIR not in err:
            fail("no session over the room's ICE connection on 127.0.0.1", name, status, out, err)
        m = DONE.search(out)
        if not m or int(m.group(1)) != a.ticks:
            fail("no done line of %d ticks" % a.ticks, name, status, out, err)
        done.append((m.group(1), m.group(2)))
    if SEAT_MAP not in results[0][3]:
        fail("the host adopted no connection for seat 1", "host", *results[0][2:])
    if done[0] != done[1]:
        raise SystemExit("the sessions ended apart: host ticks=%s core=%s, guest ticks=%s core=%s" %
                         (done[0] + done[1]))
    print("lobby_ice_hub_run: both ended at ticks=%s core=%s" % done[0])


def refused(a, work, env):
    # The third connection (the second guest) never reaches the host over ICE.
    lobby = Lobby(a, work, ["--drop-host-ice", "3"])
    try:
        host = psxrun(a, work, env, "host", {"url": lobby.url, "args": ["--net-lobby-create", "R",
                                                                        "--net-lobby-seats", "3",
                                                                        "--net-lobby-start-ice", "1"]})
        lobby.wait_for('"op": "create"', a.limit)
        guests = []
        for name in ("one", "two"):
            guests.append(lobby_match_run.Proc([a.lobby_peer, "--url", lobby.url, "--name", name, "--join", "R",
                                                "--seats", "3", "--timeout", str(a.limit)], env, work, name))
            lobby.wait_for('"display_name": "%s"' % name, a.limit)
        results = [("host",) + finish(host, a.limit)] + [(g.name,) + finish(g, a.limit) for g in guests]
    finally:
        lobby.close()
    (_, status, out, err), one, two = results
    if status != 1 or "the room refused the launch: ice_not_connected" not in err or REFUSED not in err:
        fail("the launch was not refused for the guest off ICE", "host", status, out, err)
    if "psx_netplay: started" in out:
        fail("a session started after the refusal", "host", status, out, err)
    if one[1] != 0 or "lobby_peer: launch slot=1 " not in one[2] or not re.search(r"guest agent state=[34]\b", one[2]):
        fail("the guest on ICE did not take the launch", *one)
    if two[1] != 2 or "lobby_peer: refused: ice_not_connected" not in two[2]:
        fail("the guest off ICE was not refused", *two)
    print("lobby_ice_hub_run: the launch was refused for the guest off ICE")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("python3")
    ap.add_argument("test_lobby")
    ap.add_argument("psxrun")
    ap.add_argument("lobby_peer")
    ap.add_argument("exe")
    ap.add_argument("--refused", action="store_true")
    ap.add_argument("--ticks", type=int, default=300)
    ap.add_argument("--limit", type=int, default=300)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        # The host-side ICE gathers on the loopback only: host candidates, no STUN or TURN.
        env = dict(os.environ, ZNET_HOST_ICE_BIND="127.0.0.1", HOME=work)
        (refused if a.refused else play)(a, work, env)
    return 0


if __name__ == "__main__":
    sys.exit(main())
