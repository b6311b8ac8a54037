#!/usr/bin/env python3
"""Run inside `unshare -rn` by the lobby tests: 10.77.0.2 (a dummy interface, or lo where dummies
cannot be made) holds the account's fake lobby (TLS) and the test lobby server plain and TLS; a
lobby_peer signed in against the former connects to each of the latter. Prints one line per run,
"plain: hello session=TEXT" or "tls: ..." ("-" when "hello" had none, "none" when no "hello"
came), and exits 0 once both ran. Then a password room is created over each: "plain room: ..."
and "tls room: ..." give the peer's status, whether "created" came and whether the server's log
holds the password.

    lobby_netns.py LOBBY_PEER TEST_LOBBY FAKE_LOBBY CERT KEY CA WORKDIR
"""
import importlib.util
import json
import os
import subprocess
import sys

ADDRESS = "10.77.0.2"


def ip(*args):
    return subprocess.run(["ip"] + list(args), capture_output=True, text=True).returncode == 0


def run_peer(peer, test_lobby, log, scheme, tls, cert, key, env, args):
    """lobby_peer with args against a test lobby server of its own on ADDRESS, logging to log."""
    command = [sys.executable, test_lobby, log, "--host", ADDRESS, "--limit", "120"]
    if tls:
        command += ["--cert", cert, "--key", key]
    server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline().split()[1])
    run = subprocess.run([peer, "--url", "%s://%s:%d/lobby" % (scheme, ADDRESS, port)] + args,
                         capture_output=True, text=True, env=env, timeout=120)
    server.terminate()
    server.wait()
    return run


def main():
    peer, test_lobby, fake_path, cert, key, ca, work = sys.argv[1:8]
    if not ip("link", "set", "lo", "up"):
        print("cannot bring lo up")
        return 1
    if not (ip("link", "add", "zl0", "type", "dummy") and ip("addr", "add", ADDRESS + "/24", "dev", "zl0")
            and ip("link", "set", "zl0", "up")):
        if not ip("addr", "add", ADDRESS + "/32", "dev", "lo"):
            print("cannot add " + ADDRESS)
            return 1
    spec = importlib.util.spec_from_file_location("fake_lobby", fake_path)
    fake = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(fake)
    start = [{"status": 200, "body": json.dumps({"url": "https://lobby.example/a", "code": "c0de"})}]
    poll = [{"status": 200, "body": json.dumps({"session": "sess-ns", "handle": "h", "discord_username": "u",
                                                "netplay_secret": "s", "player_id": "p"})}]
    account_log = os.path.join(work, "account.log")
    open(account_log, "w").close()
    account = fake.serve({"/auth/discord/start": start, "/auth/discord/poll": poll}, account_log, ADDRESS, cert, key)
    account_url = "wss://%s:%d/lobby" % (ADDRESS, account.server_address[1])
    env = dict(os.environ, SSL_CERT_FILE=ca)
    for name, scheme, tls in (("plain", "ws", False), ("tls", "wss", True)):
        log = os.path.join(work, name + ".jsonl")
        run = run_peer(peer, test_lobby, log, scheme, tls, cert, key, env,
                       ["--name", name, "--sign-in", account_url, "--secret", os.path.join(work, name + "-secret")])
        session = "none"
        with open(log, encoding="utf-8") as f:
            for line in f:
                entry = json.loads(line)
                if entry.get("op") == "hello":
                    session = entry["message"].get("session", "-")
                    break
        print("%s: hello session=%s (peer status %d)" % (name, session, run.returncode))
        if run.returncode != 0:
            print(run.stdout + run.stderr)
        sys.stdout.flush()
    account.shutdown()
    for name, scheme, tls in (("plain", "ws", False), ("tls", "wss", True)):
        log = os.path.join(work, name + "-room.jsonl")
        run = run_peer(peer, test_lobby, log, scheme, tls, cert, key, env,
                       ["--name", name, "--create", "R", "--password", "sesame", "--until", "created"])
        with open(log, encoding="utf-8") as f:
            text = f.read()
        print("%s room: status=%d created=%d password_in_log=%d" %
              (name, run.returncode, "lobby_peer: op created" in run.stdout, "sesame" in text))
        print(run.stdout)
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
