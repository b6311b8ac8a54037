#!/usr/bin/env python3
"""A LAN room that plays two matches: two psxzorvek --launcher programs, each in its own copy of
the demo package (a disc with the netplay guest) and its own state folder, on the display the
caller runs, driven by ZEZ_SCRIPT as in lan_launchers_run.py: the host opens a room, the guest
joins it by address on 127.0.0.1 and the host's START MATCH starts the first match. The host
leaves it (Escape, through its debug server) and both programs return to the room:

- the host's room file reads "0" on its started line again ("1" during the match), and the host
  answers a "KVEL1 PING" on the room's port with a "KVEL1 PONG" from that port;
- the guest's first datagram after the return is its "KVEL3 JOIN", which the host admits (its
  answer goes to the address the JOIN came from, a new socket's) with the guest's id still in
  seat 2P;
- the host's next START MATCH starts the second match, which both play to the guest program's
  end: both exit 0 with the same ticks and core digest on their last "psx_netplay: done" line
  (the inputs digest counts each rollback peer's own replays).

  lan_rematch_run.py DEMO_DIR NETPLAY_EXE [--limit SECONDS]

A machine with only the loopback cannot host a LAN room: the runner exits 77 (a skip) there.
"""
import argparse
import os
import re
import socket
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lan_launchers_run as lan  # noqa: E402
from lan_launchers_run import debug_client, lobby_match_run  # noqa: E402

ROOM_FILE = "netplay_lan_lobby.txt"
STARTED_LINE = 5   # the room file's lines from 0: names, endpoint, ..., started
SEAT_COUNT_LINE = 9
RETURNED = "returning to lobby"
REMATCH = "psxzorvek: rematch from lobby (netplay=1)"
STARTED = re.compile(r"psx_netplay: started transport=lan slot=(\d+) .* session=(\d+) ")
TRACE = re.compile(r"LAN trace: (send|receive) (KVEL\d \S+) (?:to|from) ([0-9a-f]{8}):(\d+)")
# A host's START MATCH before the guest is in only shows a note; each press waits long enough
# after it for the checks of the room between the two matches.
PRESS = "key:Return;wait:600"


def room_lines(root_state):
    try:
        with open(os.path.join(root_state, ROOM_FILE)) as f:
            return f.read().split("\n")
    except OSError:
        return None


def guest_id(lines):
    """The id in seat 2P of the room file's lines (None when the file has no seat table)."""
    try:
        count = int(lines[SEAT_COUNT_LINE])
        return lines[SEAT_COUNT_LINE + 1 + count + 1] or None
    except (IndexError, ValueError):
        return None


def started_line(state, proc, limit, want):
    def probe():
        lines = room_lines(state)
        return lines if lines and len(lines) > STARTED_LINE and lines[STARTED_LINE] == want else None
    return lan.wait_until('no "%s" on the room file\'s started line' % want, proc, limit, probe)


def ticks(port):
    try:
        st = debug_client.request(port, '{"id":2,"cmd":"netplay_status"}', timeout=10.0)
    except (OSError, ValueError):
        return None
    return st.get("tick", 0) if st and st.get("active") == 1 else None


def pong(port, proc, limit):
    """The host's answer to a PING on its room's port: its text and the port it came from."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        s.settimeout(0.25)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and proc.p.poll() is None:
            s.sendto(b"KVEL1 PING\n", ("127.0.0.1", port))
            try:
                data, source = s.recvfrom(2048)
            except socket.timeout:
                continue
            if data.startswith(b"KVEL1 PONG"):
                return data, source[1]
    out, err = proc.text()
    raise SystemExit("host: no PONG on port %d after the match\n%s%s" % (port, out[-3000:], err[-3000:]))


def traces(text):
    return [m.groups() for m in TRACE.finditer(text)]


def after(proc, mark, what, limit, probe):
    """probe(the process's standard error after mark) until it answers."""
    return lan.wait_until(what, proc, limit, lambda: probe(proc.text()[1][mark:]))


def done_line(out, proc):
    found = list(lobby_match_run.DONE.finditer(out))
    if len(found) < 2:
        raise SystemExit("%s: done lines %r" % (proc.name, [d.group(0) for d in found]))
    return found[-1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("demo")
    ap.add_argument("netplay_exe")
    ap.add_argument("--limit", type=int, default=300)
    a = ap.parse_args()
    if not lan.non_loopback_address():
        print("lan_rematch_run: skipped, this machine has no network address other than the loopback")
        return lan.SKIP
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"), PSX_NET_LOBBY_TRACE="1")
        env.pop("ZORVEK_NETPLAY_LAUNCH", None)
        pkg = argparse.Namespace(demo=a.demo, netplay_exe=a.netplay_exe)
        roots = [lobby_match_run.package(pkg, work, n) for n in ("host", "guest")]
        os.makedirs(os.path.join(roots[0], "saves", "netplay"))
        with open(os.path.join(roots[0], lan.SETTINGS), "w") as f:
            f.write("preferred_port=%d\n" % lan.host_port_choice())
        debug = (debug_client.free_port(), debug_client.free_port())
        host_state = os.path.join(work, "host_state")
        host_script = "size:1280x960;wait:30;view:netplay_mode;wait:10;key:Return;wait:30;key:Return;wait:120;" + \
            ";".join([PRESS] * 16)
        procs = [lan.launcher(work, roots[0], "host", host_script, debug[0], env)]
        host = procs[0]
        try:
            settings = lan.wait_until("no room was opened", host, a.limit,
                                      lambda: (lambda s: s if s and s.get("preferred_ip") else None)(
                                          lan.read_settings(roots[0])))
            port = int(settings["preferred_port"])
            hundreds, ones = divmod(port - lan.DIAL_PORT + 50, 100)
            ones -= 50
            dial = ["key:PageUp;wait:8"] * hundreds + ["key:%s;wait:8" % ("Up" if ones > 0 else "Down")] * abs(ones)
            # The guest's script waits in the room through both matches' agreements.
            guest_script = ";".join(["size:1280x960", "wait:30", "view:netplay_mode", "wait:10", "key:Return",
                                     "wait:30"] + ["key:Up;wait:8"] * 4 + ["key:Return", "wait:10"] +
                                    ["key:Right;wait:8"] + dial + ["key:Return"] + ["wait:3000"] * 4)
            procs.append(lan.launcher(work, roots[1], "guest", guest_script, debug[1], env))
            guest = procs[1]

            # The first match: both sessions play, the room is started.
            for p, d in zip(procs, debug):
                lan.wait_until("no first match", p, a.limit, lambda d=d: (ticks(d) or 0) >= 60)
            seat_id = guest_id(started_line(host_state, host, a.limit, "1"))
            if not seat_id:
                raise SystemExit("the room file has no guest in seat 2P: %r" % room_lines(host_state))
            marks = [len(p.text()[1]) for p in procs]
            first_join = [t for t in traces(host.text()[1]) if t[:2] == ("receive", "KVEL3 JOIN")]
            reply = debug_client.request(debug[0], '{"id":3,"cmd":"host_key","name":"Escape"}')
            if not reply or reply.get("ok") is not True:
                raise SystemExit("host_key Escape: %r" % reply)
            for p in procs:
                p.wait_for(RETURNED, a.limit)

            # Back in the room: open again, on the same port, the guest in its seat.
            lines = started_line(host_state, host, a.limit, "0")
            if guest_id(lines) != seat_id:
                raise SystemExit("seat 2P after the match: %r, was %r" % (guest_id(lines), seat_id))
            answer, source = pong(port, host, a.limit)
            if source != port:
                raise SystemExit("the PONG came from port %d, the room's is %d" % (source, port))
            first = after(guest, marks[1], "the guest sent nothing after the match", a.limit,
                          lambda t: traces(t)[:1])[0]
            if first[:2] != ("send", "KVEL3 JOIN") or first[2:] != ("7f000001", str(port)):
                raise SystemExit("the guest's first datagram after the match: %r" % (first,))

            def admitted(text):
                seen = traces(text)
                for i, t in enumerate(seen):
                    if t[:2] == ("receive", "KVEL3 JOIN") and t[2] == "7f000001":
                        return next((u for u in seen[i + 1:] if u[0] == "send" and u[2:] == t[2:] and
                                     u[1] == "KVEL3 UPDATE"), None) and t
                return None
            join = after(host, marks[0], "the host did not admit the guest's JOIN after the match", a.limit, admitted)
            lines = room_lines(host_state)
            if not lines or guest_id(lines) != seat_id:
                raise SystemExit("seat 2P after the guest's JOIN: %r, was %r" % (lines and guest_id(lines), seat_id))

            # The second match, to the guest program's end.
            statuses = [p.finish(a.limit * 2) for p in procs]
        finally:
            for p in procs:
                p.kill()
        texts = [p.text() for p in procs]
        if any(statuses):
            raise SystemExit("\n".join("%s: status %d\n%s%s" % (p.name, s, o[-3000:], e[-3000:])
                                       for p, s, (o, e) in zip(procs, statuses, texts)))
        if not all(REMATCH in o for o, _ in texts):
            raise SystemExit("a program did not start the second match from the room")
        sessions = [[m.groups() for m in STARTED.finditer(o)] for o, _ in texts]
        if any(len(s) != 2 for s in sessions) or [s[1][0] for s in sessions] != ["0", "1"] or \
                sessions[0][1][1] != sessions[1][1][1] or sessions[0][1][1] == sessions[0][0][1]:
            raise SystemExit("sessions (slot, id): %r" % sessions)
        done = [done_line(o, p) for p, (o, _) in zip(procs, texts)]
        if done[0].group(1, 2) != done[1].group(1, 2) or int(done[0].group(1)) == 0:
            raise SystemExit("second match's done lines: %r" % [d.group(0) for d in done])
        new_socket = not any(t[2:] == join[2:] for t in first_join)
        print("lan_rematch_run: room on port %d, %r; guest %s rejoined from port %s (%s); second match %s" %
              (port, answer.split(b"\n")[0], seat_id, join[3], "a new socket" if new_socket else "its old port",
               done[0].group(0)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
