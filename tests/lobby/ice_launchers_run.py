#!/usr/bin/env python3
"""An online room whose relay runs over ICE ("relay":"host","relay_via":"ice", the test lobby's
launch with transport "host") agreed and played by two launchers, each a psxzorvek --launcher
program in its own copy of the demo package (a disc with the netplay guest) and its own state
folder, on the display the caller runs, driven by ZEZ_SCRIPT from the themed ONLINE PLAY page
(opened by the script's view command: the test lobby has no accounts, whose sign-in page would
stand before it): the host picks HOST A ROOM and presses START MATCH until the guest is in; the
guest, started once the lobby holds the room, picks the room under HOST A ROOM (the test lobby
lists it from a file, named after its host as "create" names it). The host-side ICE
gathers on 127.0.0.1 only (host candidates, no STUN or TURN) and completes in the waiting room;
at the launch each program's runtime takes the match over in the same process, adopting the
room's connection: both sessions must start with transport ice_hub over 127.0.0.1 (the host's
with the guest's seat at session slot 1) and end with the same ticks and core digest.

  ice_launchers_run.py PYTHON3 TEST_LOBBY DEMO_DIR NETPLAY_EXE [--limit SECONDS]

The host's room names the machine's first address other than the loopback; a machine with only
the loopback cannot host, and the runner exits 77 (a skip) there.
"""
import argparse
import json
import os
import re
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lan_launchers_run  # noqa: E402
import lobby_ice_hub_run  # noqa: E402
import lobby_match_run  # noqa: E402

SKIP = 77
DONE = re.compile(r"psx_netplay: done ticks=(\d+) core=([0-9a-f]{8}) inputs=[0-9a-f]{8}")
STARTED = "psx_netplay: started transport=ice_hub slot=%d "
SEAT_MAP = "psx_netplay: ICE hub lobby seat 1 -> session slot 1"
LOOPBACK_PAIR = "znet_ice: selected addresses local=127.0.0.1:"
HOST_ICE_ROOM = '"relay_via": "ice"'
NAMES = ("Ann", "Bo")
ROOM = "Ann's Lobby"


def settings(root, name, url):
    """The player's name and the lobby server, as the launcher keeps them beside the program."""
    with open(os.path.join(root, "settings.toml"), "w") as f:
        f.write('[netplay]\nplayer_name = "%s"\nlobby_url = "%s"\n' % (name, url))


def room_list(work, root):
    """The test lobby's answer to "list": the host's room ("create" names it after its host)."""
    with open(os.path.join(root, "game.toml")) as f:
        game = re.search(r'^name = "([^"]*)"', f.read(), re.M).group(1)
    path = os.path.join(work, "rooms.json")
    with open(path, "w") as f:
        json.dump([{"lobby_id": ROOM, "name": ROOM, "game_name": game, "player_count": 1, "max_slots": 2}], f)
    return path


def logged(work):
    path = os.path.join(work, "lobby.jsonl")
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


def wait_done(proc, limit):
    """The first done line of the program's session."""
    return lan_launchers_run.wait_until("no done line", proc, limit, lambda: DONE.search(proc.text()[0]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("python3")
    ap.add_argument("test_lobby")
    ap.add_argument("demo")
    ap.add_argument("netplay_exe")
    ap.add_argument("--limit", type=int, default=400)
    a = ap.parse_args()
    if not lan_launchers_run.non_loopback_address():
        print("ice_launchers_run: skipped, this machine has no network address other than the loopback")
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"), ZNET_HOST_ICE_BIND="127.0.0.1")
        env.pop("ZORVEK_NETPLAY_LAUNCH", None)
        pkg = argparse.Namespace(demo=a.demo, netplay_exe=a.netplay_exe)
        roots = [lobby_match_run.package(pkg, work, n) for n in ("host", "guest")]
        lobby = lobby_ice_hub_run.Lobby(argparse.Namespace(python3=a.python3, test_lobby=a.test_lobby, limit=a.limit),
                                        work, ["--lobbies", room_list(work, roots[0])])
        procs = []
        try:
            for root, name in zip(roots, NAMES):
                settings(root, name, lobby.url)
            debug = (lan_launchers_run.debug_client.free_port(), lan_launchers_run.debug_client.free_port())
            # ONLINE PLAY, HOST A ROOM (the first row), then START MATCH again and again until the
            # guest is in: a press before the guest is ready only shows a note.
            host_script = ";".join(["size:1280x960", "wait:30", "view:netplay", "wait:120", "key:Return", "wait:120"] +
                                   ["key:Return;wait:300"] * 24)
            procs.append(lan_launchers_run.launcher(work, roots[0], "host", host_script, debug[0], env))
            for text in ('"op": "create"', HOST_ICE_ROOM):
                lan_launchers_run.wait_until("the lobby never logged %r" % text, procs[0], a.limit,
                                             lambda text=text: text in logged(work))
            # ONLINE PLAY; the room's row is the one under HOST A ROOM once the list came in (the
            # list is asked on connecting and every 2 s after). The script's end would leave the
            # room, so it waits on until the match takes the program over.
            guest_script = ";".join(["size:1280x960", "wait:30", "view:netplay", "wait:600", "key:Down", "wait:10",
                                     "key:Return"] + ["wait:3000"] * 8)
            procs.append(lan_launchers_run.launcher(work, roots[1], "guest", guest_script, debug[1], env))
            done = [wait_done(p, a.limit) for p in procs]
            texts = [p.text() for p in procs]
        finally:
            for p in procs:
                p.kill()
            lobby.close()
        for slot, (p, (out, err)) in enumerate(zip(procs, texts)):
            if STARTED % slot not in out or LOOPBACK_PAIR not in err:
                lobby_ice_hub_run.fail("no session over the room's ICE connection on 127.0.0.1", p.name, None, out,
                                       err)
        if SEAT_MAP not in texts[0][0]:
            lobby_ice_hub_run.fail("the host adopted no connection for seat 1", "host", None, *texts[0])
        got = [d.group(1, 2) for d in done]
        if got[0] != got[1] or int(got[0][0]) == 0:
            raise SystemExit("the sessions ended apart: host ticks=%s core=%s, guest ticks=%s core=%s" %
                             (got[0] + got[1]))
        print("ice_launchers_run: both ended at ticks=%s core=%s" % got[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
