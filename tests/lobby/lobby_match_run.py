#!/usr/bin/env python3
"""A room on the test lobby server played as a match: two lobby_peer processes drive the game's
netplay callback table as the launcher does (the host creates the room, the guest joins, both
pumps send ready, the host starts) and each writes the launch record of an outside front end;
then two psxzorvek programs, each in its own copy of the demo package with a disc that holds the
netplay guest, take their records over (ZORVEK_NETPLAY_LAUNCH=REC psxzorvek --launcher --disc D,
under the X server the caller runs) and play the match over 127.0.0.1 to its end.

  lobby_match_run.py PYTHON3 TEST_LOBBY LOBBY_PEER DEMO_DIR NETPLAY_EXE [--tls] [--rollback]
                     [--rejoin] [--refused] [--lan] [--same-machine] [--netns] [--limit SECONDS]

Each program must print "netplay handoff: REC -> session N, slot S" with the same N and slots 0
and 1, answer {"ok":true} in REC.status, start the session on 127.0.0.1 and exit 0 with the same
"psx_netplay: done" line as the other (in rollback the same ticks and core digest: the inputs
digest counts each side's replays). --tls: the lobby speaks wss:// with a certificate of a
test authority made here. --rollback: the room's match options ask for rollback, and both
programs must say so. --rejoin: a first guest joins, is ready and leaves before the guest that
plays joins the same room. --refused: the guest's record is given a launch without endpoints;
its program must answer "the match could not be joined: missing_endpoints" and exit 1. --lan: no
lobby server; the two lobby_peer processes agree the match in a LAN room on 127.0.0.1 with a
password, each with a state folder of its own (the guest joins over the network), and
--same-machine: with one state folder (the guest joins through the room file). --netns: the LAN
room and the match between two network namespaces joined by a veth pair, the host's side on
10.77.0.2 and the guest's on 10.77.0.1; the runner exits 77 (a skip) when they cannot be made.
"""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "netplay"))
import netplay_programs_run  # noqa: E402

DONE = re.compile(r"psx_netplay: done ticks=(\d+) core=([0-9a-f]{8}) inputs=[0-9a-f]{8}")
HANDOFF = re.compile(r"netplay handoff: (\S+) -> session (\d+), slot (\d+)")
TRANSPORT = re.compile(r"psxzorvek: netplay transport=\S+ slot=\d+ .* bind=127\.0\.0\.1:\d+ peer=127\.0\.0\.1:\d+ ")
NETNS_TRANSPORT = re.compile(r"psxzorvek: netplay transport=\S+ slot=\d+ .* bind=0\.0\.0\.0:\d+ peer=10\.77\.0\.[12]:\d+ ")
SKIP = 77
RB_MODE = "psxzorvek: netplay mode=rollback"
REFUSED = "the match could not be joined: missing_endpoints"


def udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def certificates(work):
    """A test authority and the lobby's certificate for 127.0.0.1: (ca, cert, key)."""
    ca_key, ca, key, csr, cert = (os.path.join(work, n) for n in ("ca.key", "ca.pem", "lobby.key", "lobby.csr",
                                                                   "lobby.pem"))
    ext = os.path.join(work, "lobby.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run = lambda *a: subprocess.run(["openssl"] + list(a), check=True, capture_output=True)  # noqa: E731
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2", "-subj",
        "/CN=lobby test authority")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert, "-days", "2",
        "-extfile", ext)
    return ca, cert, key


class NetnsPair:
    """Two network namespaces joined by a veth pair, side A 10.77.0.2 and side B 10.77.0.1, as the
    tests' helper makes them; why is set when they could not be made."""

    ADDRESS = ("10.77.0.2", "10.77.0.1")

    def __init__(self):
        tag = str(os.getpid())
        self.ns = ("psxm%sa" % tag, "psxm%sb" % tag)
        veth = ("zm%sa" % tag, "zm%sb" % tag)
        self.made, self.why = [], None
        steps = [["netns", "add", self.ns[0]], ["netns", "add", self.ns[1]],
                 ["link", "add", veth[0], "netns", self.ns[0], "type", "veth", "peer", "name", veth[1], "netns",
                  self.ns[1]]]
        for side in (0, 1):
            steps += [["-n", self.ns[side], "addr", "add", self.ADDRESS[side] + "/24", "dev", veth[side]],
                      ["-n", self.ns[side], "link", "set", "lo", "up"],
                      ["-n", self.ns[side], "link", "set", veth[side], "up"]]
        for step in steps:
            r = subprocess.run(["ip"] + step, capture_output=True, text=True)
            if r.returncode != 0:
                self.why = "ip %s: %s" % (" ".join(step), (r.stderr or r.stdout).strip())
                return
            if step[0] == "netns":
                self.made.append(step[2])

    def prefix(self, side):
        return ["ip", "netns", "exec", self.ns[side]]

    def close(self):
        for ns in self.made:
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)


class Proc:
    """A child whose standard output and error go to files of the work folder."""

    def __init__(self, args, env, work, name, cwd=None):
        self.name = name
        self.out = open(os.path.join(work, name + ".out"), "w+")
        self.err = open(os.path.join(work, name + ".err"), "w+")
        self.p = subprocess.Popen(args, env=env, cwd=cwd, stdout=self.out, stderr=self.err)

    def text(self):
        self.out.flush()
        self.err.flush()
        with open(self.out.name) as o, open(self.err.name) as e:
            return o.read(), e.read()

    def wait_for(self, line, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if line in self.text()[0]:
                return
            if self.p.poll() is not None:
                break
            time.sleep(0.05)
        raise SystemExit("%s: no \"%s\"\n%s%s" % (self.name, line, *self.text()))

    def finish(self, limit):
        try:
            status = self.p.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
            raise SystemExit("%s: no end within %d s\n%s" % (self.name, limit, "".join(self.text())[-3000:]))
        return status

    def kill(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()


def lobby_server(a, work, tls_files):
    args = [a.python3, a.test_lobby, os.path.join(work, "lobby.jsonl"), "--limit", str(a.limit)]
    if tls_files:
        args += ["--cert", tls_files[1], "--key", tls_files[2]]
    server = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    if not line.startswith("port "):
        server.kill()
        raise SystemExit("the test lobby did not start: %r" % line)
    return server, int(line.split()[1])


def finish_peers(peers, limit):
    """Each peer's end, which must be status 0."""
    for p in peers:
        if p.finish(limit) != 0:
            raise SystemExit("%s: status %d\n%s%s" % (p.name, p.p.returncode, *p.text()))


def make_records(a, work, url, env):
    """The host's and the playing guest's launch records, agreed through the lobby."""
    ports = (udp_port(), udp_port(), udp_port())
    common = ["--url", url, "--launcher", "1", "--timeout", str(a.limit), "--rollback", "1" if a.rollback else "0"]
    records = [os.path.join(work, n) for n in ("host.json", "guest.json")]
    host = Proc([a.lobby_peer, "--name", "Ann", "--create", "Room", "--bind", "127.0.0.1:%d" % ports[0], "--record",
                 records[0], "--full-times", "2" if a.rejoin else "1"] + common, env, work, "host_peer")
    peers = [host]
    try:
        host.wait_for("lobby_peer: op created", a.limit)
        if a.rejoin:
            first = Proc([a.lobby_peer, "--name", "Cy", "--join", "Room", "--bind", "127.0.0.1:%d" % ports[2],
                          "--record", os.path.join(work, "left.json"), "--leave", "1"] + common, env, work,
                         "first_guest_peer")
            peers.append(first)
            if first.finish(a.limit) != 0 or "lobby_peer: left the room" not in first.text()[0]:
                raise SystemExit("the first guest did not leave the room\n%s%s" % first.text())
        guest = Proc([a.lobby_peer, "--name", "Bo", "--join", "Room", "--bind", "127.0.0.1:%d" % ports[1],
                      "--record", records[1]] + common, env, work, "guest_peer")
        peers.append(guest)
        finish_peers((host, guest), a.limit)
    finally:
        for p in peers:
            p.kill()
    return records


def lan_records(a, work, env, pair):
    """The host's and the guest's launch records, agreed in a LAN room on 127.0.0.1 or between the
    pair's namespaces."""
    host_ip, guest_ip = pair.ADDRESS if pair else ("127.0.0.1", "127.0.0.1")
    endpoint = "%s:%d" % (host_ip, udp_port())
    common = ["--password", "pw", "--guest-session", "%s:%d" % (guest_ip, udp_port()), "--timeout", str(a.limit),
              "--rollback", "1" if a.rollback else "0"]
    prefix = (pair.prefix(0), pair.prefix(1)) if pair else ([], [])
    records = [os.path.join(work, n) for n in ("host.json", "guest.json")]

    def state(name):
        return dict(env, PSX_STATE_DIR=os.path.join(work, "lobby_state" if a.same_machine else name + "_lobby_state"))

    host = Proc(prefix[0] + [a.lobby_peer, "--name", "Ann", "--lan-create", "Room", "--bind", endpoint, "--record",
                             records[0]] + common, state("host"), work, "host_peer")
    peers = [host]
    try:
        host.wait_for("lobby_peer: lan-create rc=0", a.limit)
        guest = Proc(prefix[1] + [a.lobby_peer, "--name", "Bo", "--lan-join", "lan:" + endpoint, "--record",
                                  records[1]] + common, state("guest"), work, "guest_peer")
        peers.append(guest)
        finish_peers((host, guest), a.limit)
    finally:
        for p in peers:
            p.kill()
    return records


def package(a, work, name):
    root = netplay_programs_run.package(a.demo, work, name, a.netplay_exe)
    game = os.path.join(root, "game.toml")
    with open(game) as f:
        text = f.read()
    with open(game, "w") as f:
        f.write(text.replace("[game]\n", "[game]\nplayers = 2\n", 1))
    return root


def program(a, work, record, name, env, prefix=()):
    root = package(a, work, name)
    penv = dict(env, ZORVEK_NETPLAY_LAUNCH=record, PSX_STATE_DIR=os.path.join(work, name + "_state"),
                SDL_AUDIO_DRIVER="dummy")
    return Proc(list(prefix) + ["./psxzorvek", "--launcher", "--disc", os.path.join(root, "disc", "demo.iso")], penv,
                work, name, cwd=root)


def status_of(record):
    with open(record + ".status") as f:
        return f.read()


def refused(a, work, records, env):
    with open(records[1]) as f:
        rec = json.load(f)
    rec["handoff_launch"]["host_endpoint"] = ""
    rec["handoff_launch"]["guest_endpoint"] = ""
    bad = os.path.join(work, "refused.json")
    with open(bad, "w") as f:
        json.dump(rec, f)
    p = program(a, work, bad, "refused", env)
    status = p.finish(a.limit)
    out, err = p.text()
    answer = json.loads(status_of(bad))
    if status != 1 or answer != {"ok": False, "why": REFUSED} or ("netplay handoff: " + REFUSED) not in err:
        raise SystemExit("refused launch: status %d, answer %r\n%s%s" % (status, answer, out[-2000:], err[-2000:]))
    print("lobby_match_run: the refused launch answered %r and exited 1" % answer["why"])


def play(a, work, records, env, pair=None):
    procs = [program(a, work, rec, "p%d" % i, env, pair.prefix(i) if pair else ()) for i, rec in enumerate(records)]
    try:
        statuses = [p.finish(a.limit) for p in procs]
    finally:
        for p in procs:
            p.kill()
    texts = [p.text() for p in procs]
    if any(statuses):
        raise SystemExit("\n".join("p%d: status %d\n%s%s" % (i, s, o[-2000:], e[-2000:])
                                   for i, (s, (o, e)) in enumerate(zip(statuses, texts))))
    handoffs = [HANDOFF.search(e) for _, e in texts]
    if not all(handoffs) or [h.group(1) for h in handoffs] != records:
        raise SystemExit("hand-off lines: %r" % [h and h.group(0) for h in handoffs])
    if handoffs[0].group(2) != handoffs[1].group(2) or [h.group(3) for h in handoffs] != ["0", "1"]:
        raise SystemExit("sessions and slots: %r" % [h.group(0) for h in handoffs])
    for rec in records:
        if status_of(rec) != '{"ok":true}\n':
            raise SystemExit("%s.status: %r" % (rec, status_of(rec)))
    if not all((NETNS_TRANSPORT if pair else TRANSPORT).search(o) for o, _ in texts):
        raise SystemExit("a session did not start on %s" % ("its namespace's address" if pair else "127.0.0.1"))
    if a.rollback and not all(RB_MODE in o for o, _ in texts):
        raise SystemExit("a session did not play in rollback mode")
    done = [DONE.search(o) for o, _ in texts]
    # In rollback every replayed tick admits its pads again: the inputs digest is each side's own.
    same = (lambda d: d.group(1, 2)) if a.rollback else (lambda d: d.group(0))
    if not all(done) or same(done[0]) != same(done[1]) or int(done[0].group(1)) == 0:
        raise SystemExit("done lines: %r" % [d and d.group(0) for d in done])
    print("lobby_match_run: session %s, %s" % (handoffs[0].group(2), done[0].group(0)))


def lan_match(a, work, env):
    """A match agreed in a LAN room and played, on 127.0.0.1 or between two namespaces."""
    pair = NetnsPair() if a.netns else None
    try:
        if pair and pair.why:
            print("lobby_match_run: skipped, no network namespaces here: %s" % pair.why)
            sys.exit(SKIP)
        play(a, work, lan_records(a, work, env, pair), env, pair)
    finally:
        if pair:
            pair.close()


def main():
    ap = argparse.ArgumentParser()
    for name in ("python3", "test_lobby", "lobby_peer", "demo", "netplay_exe"):
        ap.add_argument(name)
    for flag in ("--tls", "--rollback", "--rejoin", "--refused", "--lan", "--same-machine", "--netns"):
        ap.add_argument(flag, action="store_true")
    ap.add_argument("--limit", type=int, default=400)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        tls_files = certificates(work) if a.tls else None
        env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
        env.pop("ZORVEK_NETPLAY_LAUNCH", None)
        if tls_files:
            env["SSL_CERT_FILE"] = tls_files[0]
        if a.lan or a.same_machine or a.netns:
            return lan_match(a, work, env)
        server, port = lobby_server(a, work, tls_files)
        try:
            url = "%s://127.0.0.1:%d/lobby" % ("wss" if a.tls else "ws", port)
            records = make_records(a, work, url, env)
        finally:
            server.kill()
            server.wait()
        if a.refused:
            refused(a, work, records, env)
        else:
            play(a, work, records, env)


if __name__ == "__main__":
    main()
