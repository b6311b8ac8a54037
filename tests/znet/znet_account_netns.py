#!/usr/bin/env python3
"""Run inside `unshare -rn` by the account tests: the fake lobby on 10.77.0.2 (a dummy interface,
or lo where dummies cannot be made), plain and TLS, and the probe against each. Prints one line per
run ("plain: connections=N <probe's line>") and exits 0 once both ran.

    znet_account_netns.py PROBE FAKE_LOBBY CERT KEY CA WORKDIR
"""
import importlib.util
import json
import os
import subprocess
import sys

ADDRESS = "10.77.0.2"


def ip(*args):
    return subprocess.run(["ip"] + list(args), capture_output=True, text=True).returncode == 0


def main():
    probe, fake_path, cert, key, ca, work = sys.argv[1:7]
    if not ip("link", "set", "lo", "up"):
        print("cannot bring lo up")
        return 1
    if not (ip("link", "add", "zn0", "type", "dummy") and ip("addr", "add", ADDRESS + "/24", "dev", "zn0")
            and ip("link", "set", "zn0", "up")):
        if not ip("addr", "add", ADDRESS + "/32", "dev", "lo"):
            print("cannot add " + ADDRESS)
            return 1
    spec = importlib.util.spec_from_file_location("fake_lobby", fake_path)
    lobby = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(lobby)
    start = [{"status": 200, "body": json.dumps({"url": "https://lobby.example/a", "code": "c0de"})}]
    poll = [{"status": 200, "body": json.dumps({"session": "sess-ns", "handle": "h", "discord_username": "u",
                                                "netplay_secret": "s", "player_id": "p"})}]
    script = {"/auth/discord/start": start, "/auth/discord/poll": poll}
    for name, scheme, tls in (("plain", "ws", False), ("tls", "wss", True)):
        log = os.path.join(work, name + ".log")
        open(log, "w").close()
        server = lobby.serve(script, log, ADDRESS, cert if tls else None, key if tls else None)
        url = "%s://%s:%d/lobby" % (scheme, ADDRESS, server.server_address[1])
        env = dict(os.environ, SSL_CERT_FILE=ca)
        run = subprocess.run([probe, url, os.path.join(work, name + "-secret")], capture_output=True, text=True,
                             env=env, timeout=120)
        server.shutdown()
        with open(log, encoding="utf-8") as f:
            connections = sum(1 for line in f if '"connect"' in line)
        print("%s: connections=%d %s" % (name, connections, run.stdout.strip()))
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
