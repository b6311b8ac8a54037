#!/usr/bin/env python3
"""Runs the netplay session's save, load and memory-card barriers between two psxrun processes
over 127.0.0.1 (the link simulator's 20 ms with 10 ms of jitter), each with its own state folder
and memory cards made here.

  netplay_barrier_run.py PSXRUN GUEST_DIR --case CASE [--ticks N] [--forge-peer BIN] [--limit S]

save: the host's --save-slot 3@F (F = 600, or a third of a shorter match): both print the staging
  line at sim F + D + 2, then "hashes match, skip transfer"; both slot files are byte-identical.
save_differ: as save, with one RAM byte written on the guest before F: its file differs, the host
  transfers its own, and the files end equal.
load, load_differ: a match saves slot 3, then a second one loads it with the host's --load-slot 3
  (the guest holding the same file, or one with one byte changed: then it is transferred): probe,
  apply and "mutual ready" on both; both digest logs equal, and from the first tick after the load
  on they equal a run without a network that loads that file (--net-reference neutral: the pads
  stay neutral, as the peers play without a script). The netplay logs restart at tick 0 after the
  load; the reference's line 1 is its load tick, so its line k + 2 is the match's line k.
load_rollback: load in rollback mode with the host's self-test rewinds every 100 ticks: the
  logs equal the rollback reference's as above from the second tick after the load on (the
  restarted session takes no snapshot at its tick 0, the reference one at its tick 2, and a
  capture settles the machine's clock), and the episode lines show episodes after the load, all
  committed.
memcard: PSX_NET_GUEST_MEMCARD=1 with the cards guest: both read the guest's card 1 as card 2
  (the same sector checksum, computed here from the guest's file) and write a sector of it; the
  four card files of the players are unchanged and each sandbox holds that write.
forged: a test peer as the host answers the load with a forged slot file (valid framing, corrupt
  section): the guest prints the reason and leaves with the load-failed text (status 3); it loaded
  nothing, wrote no slot file, and its card files are unchanged.
"""
import argparse
import glob
import hashlib
import os
import re
import socket
import subprocess
import sys
import tempfile

DELAY = 6
SESSION_ID = 4242
SLOT = 3
SEEDS = (11, 22)
INJECT_ADDR = 0x801C0000
CARD_BYTES = 131072
LOAD_FAILED = "The match ended: a player could not load the shared save state."
DONE = re.compile(r"psx_netplay: done ticks=(\d+) core=([0-9a-f]{8})")
EPISODES = re.compile(r"psxrun: netplay episodes=(\d+) committed=(\d+) aborted=(\d+)")
CARD_READ = re.compile(r"netplay card2 sector8 fnv=([0-9A-Fa-f]{8})")
CARD_WRITE = re.compile(r"netplay card2 sector9 written=([0-9A-Fa-f]{8})")


def udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_card(path, seed):
    data = bytearray(CARD_BYTES)
    x = seed * 2654435761 & 0xFFFFFFFF
    for i in range(CARD_BYTES):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        data[i] = x >> 16 & 0xFF
    data[0:2] = b"MC"
    with open(path, "wb") as f:
        f.write(data)


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def fnv(data):
    h = 0x811C9DC5
    for b in data:
        h = (h ^ b) * 16777619 & 0xFFFFFFFF
    return h


def slot_file(folder):
    hits = glob.glob(os.path.join(folder, "**", "*_slot%02d.pst" % SLOT), recursive=True)
    return hits[0] if len(hits) == 1 else None


class Peer:
    def __init__(self, work, name):
        self.name = name
        self.dir = os.path.join(work, name)
        os.makedirs(self.dir, exist_ok=True)
        self.cards = [os.path.join(work, "%s_card%d.mcd" % (name, n)) for n in (1, 2)]
        self.log = os.path.join(work, name + ".log")


def run_match(a, work, peers, ticks, exe, envs, extra=((), ()), pads=False, tag="match"):
    """Both peers to their ends, each with its environment: (stdout, stderr) of each; a failed
    peer ends the run. A rollback peer is paced at the console's rate."""
    ports = (udp_port(), udp_port())
    procs = []
    for s, p in enumerate(peers):
        args = [a.psxrun, "--exe", exe, "--net-delay", str(DELAY), "--net-session-id", str(SESSION_ID),
                "--net-bind", "127.0.0.1:%d" % ports[s], "--net-ticks", str(ticks),
                "--net-tick-ms", "16" if envs[s].get("PSX_NET_MODE") == "rollback" else "0",
                "--state-dir", p.dir, "--card1", p.cards[0], "--card2", p.cards[1], "--net-digest-log", p.log]
        if pads:
            args += ["--net-pad-seed", str(SEEDS[s])]
        if s:
            args += ["--net-slot", "1", "--net-peer", "127.0.0.1:%d" % ports[0]]
        args += list(extra[s])
        out = open(os.path.join(work, "%s_%s.out" % (tag, p.name)), "w+")
        err = open(os.path.join(work, "%s_%s.err" % (tag, p.name)), "w+")
        procs.append((subprocess.Popen(args, env=envs[s], stdout=out, stderr=err), out, err))
    texts = []
    for s, (proc, out, err) in enumerate(procs):
        try:
            status = proc.wait(timeout=a.limit)
        except subprocess.TimeoutExpired:
            for q, _, _ in procs:
                q.kill()
                q.wait()
            raise SystemExit("%s %s: no end within %d s" % (tag, peers[s].name, a.limit))
        out.seek(0)
        err.seek(0)
        texts.append((out.read(), err.read(), status))
    for s, (o, e, status) in enumerate(texts):
        if status != 0:
            raise SystemExit("%s %s: status %d\n%s%s" % (tag, peers[s].name, status, o[-3000:], e[-3000:]))
    return [(o, e) for o, e, _ in texts]


def need(text, line, who):
    if line not in text:
        raise SystemExit("%s never printed %r\n%s" % (who, line, text[-3000:]))


def sim_env(rollback=False):
    env = dict(os.environ)
    if rollback:
        env.update(PSX_NET_MODE="rollback", PSX_NET_PREDICTION="8", PSX_RB_AUTO_DELAY="0", PSX_RB_ADAPT_DELAY="0",
                   ZNET_SIM_LATENCY_MS="20")
    else:
        env.update(ZNET_SIM_LATENCY_MS="20", ZNET_SIM_JITTER_MS="10")
    return env


def setup(work):
    peers = (Peer(work, "host"), Peer(work, "guest"))
    for s, p in enumerate(peers):
        for n, card in enumerate(p.cards):
            make_card(card, 10 * s + n + 1)
    return peers


def save_frame(ticks):
    return 600 if ticks >= 900 else ticks // 3


def save_case(a, work, differ):
    peers = setup(work)
    frame = save_frame(a.ticks)
    inject = ("--net-inject-ram", "%d:0x%x:0x5a" % (frame // 2, INJECT_ADDR)) if differ else ()
    env = sim_env()
    (ho, _), (go, _) = run_match(a, work, peers, a.ticks, a.netplay_exe, (env, env),
                                 (("--save-slot", "%d@%d" % (SLOT, frame)), inject), pads=True)
    target = frame + DELAY + 2
    need(ho, "psxzorvek: netplay host save slot=%d — staging @ sim=%d (target=%d)" % (SLOT, target, target), "host")
    need(go, "psxzorvek: netplay guest save slot=%d — staging @ sim=%d (target=%d)" % (SLOT, target, target), "guest")
    if differ:
        need(ho, "psxzorvek: netplay save slot=%d — transferring " % SLOT, "host")
        need(go, "psxzorvek: netplay guest save slot=%d — synced (" % SLOT, "guest")
    else:
        need(ho, "psxzorvek: netplay save slot=%d — hashes match, skip transfer" % SLOT, "host")
        need(go, "psxzorvek: netplay guest save slot=%d — hashes match, skip transfer" % SLOT, "guest")
    files = [slot_file(p.dir) for p in peers]
    if not all(files) or sha(files[0]) != sha(files[1]):
        raise SystemExit("slot files %r are not byte-identical" % files)
    print("netplay_barrier_run: %s: staged at sim %d on both, slot files equal (%s)"
          % ("save_differ" if differ else "save", target, sha(files[0])[:16]))
    return peers, files


def load_case(a, work, differ, rollback):
    peers, files = save_case(a, work, False)
    slot_bytes = open(files[0], "rb").read()
    if differ:
        changed = bytearray(slot_bytes)
        changed[len(changed) // 2] ^= 0x01
        with open(files[1], "wb") as f:
            f.write(changed)
    env = sim_env(rollback)
    # In rollback the host rewinds itself: episodes without a misprediction, on neutral pads.
    envs = (dict(env, PSX_RB_DET_SELFTEST="100") if rollback else env, env)
    ticks = a.ticks // 3 * 2
    (ho, _), (go, _) = run_match(a, work, peers, ticks, a.netplay_exe, envs, (("--load-slot", str(SLOT)), ()),
                                 tag="load")
    for who, text in (("host", ho), ("guest", go)):
        need(text, "psxzorvek: netplay load slot=%d — peer ready, resuming lockstep" % SLOT, who)
    need(ho, "psxzorvek: netplay load slot=%d — hash probe (%d bytes)" % (SLOT, len(slot_bytes)), "host")
    need(ho, "psxzorvek: netplay load slot=%d — mutual ready, waiting lockstep…" % SLOT, "host")
    need(go, "psxzorvek: netplay load slot=%d — ready acked, waiting lockstep…" % SLOT, "guest")
    if differ:
        need(go, "psxzorvek: netplay guest load slot=%d — hash miss, waiting for transfer…" % SLOT, "guest")
        need(ho, "psxzorvek: netplay load slot=%d — transferring %d bytes" % (SLOT, len(slot_bytes)), "host")
        if sha(files[1]) != sha(files[0]):
            raise SystemExit("the guest's slot file differs from the host's after the transfer")
    else:
        need(go, "psxzorvek: netplay guest load slot=%d — hashes match, applying…" % SLOT, "guest")
        need(ho, "psxzorvek: netplay load slot=%d — hashes match, applying…" % SLOT, "host")
    logs = [open(p.log).read().split("\n") for p in peers]
    ref = reference(a, work, files[0], ticks + 2, rollback)
    host, guest = ([l.split()[1] for l in log if l] for log in logs)
    if len(host) != ticks or host != guest:
        raise SystemExit("the peers' digest logs differ (%d, %d lines)" % (len(host), len(guest)))
    # A rollback session snapshots the ticks it ends from tick 1 on, and a capture settles the
    # machine's clock: its restarted tick 0 ends without one, where the reference's tick 2 has one.
    first = 1 if rollback else 0
    bad = next((k for k, d in enumerate(host) if k >= first and (k + 2 >= len(ref) or ref[k + 2] != d)), None)
    if bad is not None:
        raise SystemExit("tick %d after the load differs from the reference's" % bad)
    note = ""
    if rollback:
        eps = [EPISODES.search(o) for o in (ho, go)]
        if not all(eps) or any(int(e.group(1)) == 0 or e.group(1) != e.group(2) for e in eps):
            raise SystemExit("episode lines %r, want episodes after the load, all committed"
                             % [e and e.group(0) for e in eps])
        note = "; %s / %s" % (eps[0].group(0), eps[1].group(0))
    print("netplay_barrier_run: %s: loaded on both; %d ticks after the load equal the reference's%s"
          % ("load_differ" if differ else "load_rollback" if rollback else "load", ticks, note))


def reference(a, work, slot_path, ticks, rollback):
    folder = os.path.join(work, "reference")
    dest = os.path.join(folder, os.path.relpath(slot_path, os.path.join(work, "host")))
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    with open(slot_path, "rb") as src, open(dest, "wb") as dst:
        dst.write(src.read())
    log = os.path.join(work, "reference.log")
    env = dict(os.environ, PSX_NET_MODE="rollback") if rollback else None
    ref = subprocess.run([a.psxrun, "--exe", a.netplay_exe, "--net-reference", "neutral", "--net-delay", str(DELAY),
                          "--net-ticks", str(ticks), "--net-tick-ms", "0", "--state-dir", folder, "--load-slot",
                          str(SLOT), "--net-digest-log", log], capture_output=True, text=True, timeout=a.limit, env=env)
    if ref.returncode != 0 or "savestate: LOADED slot %d" % SLOT not in ref.stdout:
        raise SystemExit("reference: status %d\n%s%s" % (ref.returncode, ref.stdout[-3000:], ref.stderr[-3000:]))
    return [l.split()[1] for l in open(log).read().split("\n") if l]


def memcard_case(a, work):
    peers = setup(work)
    before = {c: sha(c) for p in peers for c in p.cards}
    env = dict(sim_env(), PSX_NET_GUEST_MEMCARD="1")
    ticks = min(a.ticks, 500)
    (ho, _), (go, _) = run_match(a, work, peers, ticks, a.cards_exe, (env, env))
    need(go, "psxzorvek: netplay MEMCARD upload — sending local slot-1 card to host (%d bytes)" % (CARD_BYTES + 4),
         "guest")
    need(ho, "psxzorvek: netplay MEMCARD upload — seat 1 card installed as slot 2 (%d bytes)" % (CARD_BYTES + 4), "host")
    guest_card1 = open(peers[1].cards[0], "rb").read()
    want = "%08X" % fnv(guest_card1[8 * 128:9 * 128])
    reads = [CARD_READ.search(t) for t in (ho, go)]
    if not all(reads) or any(r.group(1).upper() != want for r in reads):
        raise SystemExit("card 2 read %r, want the guest's card 1 (%s) on both" % ([r and r.group(0) for r in reads], want))
    writes = [CARD_WRITE.search(t) for t in (ho, go)]
    if not all(writes) or writes[0].group(1) != writes[1].group(1):
        raise SystemExit("card 2 writes %r" % [w and w.group(0) for w in writes])
    changed = [c for c, h in before.items() if sha(c) != h]
    if changed:
        raise SystemExit("the players' own card files changed: %r" % changed)
    seed = int(writes[0].group(1), 16)
    sector = bytes((seed >> (i & 24)) & 0xFF for i in range(128))
    boxes = (os.path.join(peers[0].dir, "netplay", "guest_card2.mcd"), os.path.join(peers[1].dir, "netplay", "card2.mcd"))
    for box in boxes:
        data = open(box, "rb").read() if os.path.exists(box) else b""
        if data[9 * 128:10 * 128] != sector:
            raise SystemExit("%s does not hold the match's write of sector 9" % box)
    print("netplay_barrier_run: memcard: card 2 read %s on both; own cards unchanged; both sandboxes hold the write"
          % want)


def forged_case(a, work):
    peers, files = save_case(a, work, False)
    guest = Peer(work, "victim")
    for n, card in enumerate(guest.cards):
        make_card(card, 40 + n)
    before = {c: sha(c) for c in guest.cards}
    port = udp_port()
    forge = subprocess.Popen([a.forge_peer, "--bind", "127.0.0.1:%d" % port, "--session-id", str(SESSION_ID),
                              "--cards", guest.cards[0], guest.cards[1], "--forge", files[0]],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    victim = subprocess.run([a.psxrun, "--exe", a.netplay_exe, "--net-delay", str(DELAY), "--net-session-id",
                             str(SESSION_ID), "--net-bind", "127.0.0.1:%d" % udp_port(), "--net-slot", "1",
                             "--net-peer", "127.0.0.1:%d" % port, "--net-ticks", "300", "--net-tick-ms", "0",
                             "--state-dir", guest.dir, "--card1", guest.cards[0], "--card2", guest.cards[1]],
                            capture_output=True, text=True, timeout=a.limit)
    try:
        fo, fe = forge.communicate(timeout=a.limit)
    except subprocess.TimeoutExpired:
        forge.kill()
        fo, fe = forge.communicate()
    text = victim.stdout + victim.stderr
    if forge.returncode != 0:
        raise SystemExit("forge peer: status %d %s%s\n%s" % (forge.returncode, fo, fe, text[-3000:]))
    if victim.returncode != 3 or LOAD_FAILED not in text:
        raise SystemExit("guest: status %d\n%s" % (victim.returncode, text[-3000:]))
    need(text, "psxzorvek: netplay guest load slot=%d — received state refused (" % SLOT, "guest")
    if "savestate: LOADED" in text or slot_file(guest.dir):
        raise SystemExit("the guest loaded or wrote the forged state")
    if any(sha(c) != h for c, h in before.items()):
        raise SystemExit("the guest's own card files changed")
    reason = re.search(r"received state refused \((.*)\)$", text, re.M).group(1)
    print("netplay_barrier_run: forged: refused (%s); the guest left with the load-failed text" % reason)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("psxrun")
    ap.add_argument("guest_dir")
    ap.add_argument("--case", required=True,
                    choices=("save", "save_differ", "load", "load_differ", "load_rollback", "memcard", "forged"))
    ap.add_argument("--ticks", type=int, default=900)
    ap.add_argument("--forge-peer")
    ap.add_argument("--limit", type=int, default=600)
    a = ap.parse_args()
    a.netplay_exe = os.path.join(a.guest_dir, "netplay.exe")
    a.cards_exe = os.path.join(a.guest_dir, "netplay_cards.exe")
    with tempfile.TemporaryDirectory() as work:
        if a.case in ("save", "save_differ"):
            save_case(a, work, a.case == "save_differ")
        elif a.case in ("load", "load_differ", "load_rollback"):
            load_case(a, work, a.case == "load_differ", a.case == "load_rollback")
        elif a.case == "memcard":
            memcard_case(a, work)
        else:
            forged_case(a, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
