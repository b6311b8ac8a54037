#!/usr/bin/env python3
"""Runs two psxrun processes as one delay-synchronised netplay session over 127.0.0.1, playing the
netplay guest with scripted pads, and checks them against a third run that plays the same inputs
without a network (--net-reference).

  netplay_run.py PSXRUN EXE [--ticks N] [--delay D] [--sim] [--spray] [--limit SECONDS]
  netplay_run.py PSXRUN EXE --stop-at TICK [--limit SECONDS]
  netplay_run.py PSXRUN EXE --fp-differ [--limit SECONDS]

Playing: both peers must exit 0 with equal "psx_netplay: done" lines, and their digest logs must
equal each other's and the reference's. --sim gives each peer ZNET_SIM_LATENCY_MS=20,
ZNET_SIM_JITTER_MS=10 and ZNET_SIM_LOSS_PCT=2. --spray sends strangers' datagrams at the host
while the session runs (tests/znet/znet_peer_run.py's sprayer); the host must report rejected
datagrams. Every 32nd tick's "rb live dig" line must be the same on both peers.

--rollback: the peers play PSX_NET_MODE=rollback with D=5 (the automatic delay and its bump off,
so that D stays 5 as in the reference), PSX_NET_PREDICTION=8 and ZNET_SIM_LATENCY_MS=20 without
jitter or loss, paced at 16 ms a tick, and the reference takes a rollback session's snapshots.
Each must print the rollback mode and snapshot ring lines, play every tick and print its episode
line with episodes above 0, every one committed; both digest logs must equal the reference's
whole: every mispredicted tick was repaired. With --sim the link has ZNET_SIM_LATENCY_MS=40,
ZNET_SIM_JITTER_MS=15 and ZNET_SIM_LOSS_PCT=3 instead, with --lossy ZNET_SIM_LATENCY_MS=40,
ZNET_SIM_JITTER_MS=20 and ZNET_SIM_LOSS_PCT=5; either way no peer may print a "DESYNC" line. --late-link
gives the host ZNET_SIM_LATENCY_MS=140 and the guest 40 (each holds what it receives), together
more than twice the delay (D ticks of 16 ms): however the peers' phases settle, one side's inputs
reach the other after their ticks, so that side predicts every change of them and repairs it. A
peer whose ticks take far less than 16 ms otherwise gets every input in time over the shorter
links and mispredicts only when the machine stalls it; with both links late, both would
mispredict at once, and one of each such pair of episodes ends in the tie-break's abort. --selftest N gives the host
PSX_RB_DET_SELFTEST=N: it must print its self-test rewinds, and they commit like the rest.

--diag: each peer writes its diagnostic file (PSX_NET_DIAG=1, PSX_NET_DIAG_HZ=100) into a state
folder of its own and prints the CD bisect's lines of ticks 100..110 (PSX_RB_CD_BISECT=100-110);
besides the checks of a match, every line of each file must be JSON, the first the summary of
that peer's slot, the records at least 33 ms apart, their finished ticks rising to at most the
match's; and both peers must print the same eleven bisect lines, one a tick.

--movie: as --rollback, on the movie guest (tests/guest/sdk/sdk_mdec24.c built as a movie
between two stretches of play) with its disc made at test time (movie_disc.py). Each peer must print the
movie's lockstep lines (rewind-defer on, settle, release), no episode may load into the movie
without a media keyframe and no keyframe may be refused; both digest logs must equal the
reference's from the movie's end on (the settle line names it). With --no-keyframes the peers
have PSX_NET_FMV_MEDIA_KF=0 and neither may probe or send a keyframe.

--rollback --inject TICK: the guest peer's machine differs from its first live tick from TICK on
(TICK itself unless the guest first reached it inside an episode it followed); the host must print
"psxzorvek: rb hc-fork recovery begin t=" that tick once (or, when the guest's frame commits of
the ticks just before it were lost, the first tick up to 8 before it that the host could not
confirm), and the state-resync episode commit: both digest logs equal the reference's whole. An
episode of the guest that loads a tick before the write before any fork is seen takes the byte away
with the state: nothing is then recovered. Over the lossy link one of the other episodes may end in
an abort and its realign; the logs show that it repaired what it had to.

--rollback --pause-at TICK: with PSX_NET_LIVENESS_MS=5000 and PSX_RB_CHAIN_MIN_AHEAD=3 the guest
peer is stopped (SIGSTOP) for --pause-ms once the host's debug server reports that tick, then goes
on; the inputs of the pause come in at once, and an ownership chain or a tip hold must commit
(its line on either peer); episodes around the pause may end in an abort and its realign; the
digest logs equal the reference's as above.

--inject TICK: the guest peer writes one RAM byte when TICK runs (--net-inject-ram); --sim then
neither loses nor reorders (a lost frame commit leaves the tick unconfirmed, and the window never
passes it to reach a later divergence; one still on its way when a later tick's arrives is
reported as such a gap, a few ticks before TICK). Each peer
must report the first core divergence at TICK exactly once and play to the end; the host's
digest log equals the reference's, the guest's differs from TICK on.

--fp-differ: the peers start with different --net-session-fp and PSX_NET_ADMIT_STALL_MS=2000.
Each must print the content-differs text once, show the stall "content_mismatch" in its
netplay_status while it waits, and exit 3 with the admit-stall text, also the one that sees the
other's BYE before its own time-out (the seconds it took are printed; the bound is --limit).

--boot-differ: in rollback, with the same --net-session-fp on both, the guest peer's machine differs
after tick 0 (one RAM byte written as tick 0 runs). Each must print "psxzorvek: rb boot dig0
MISMATCH" once and exit 3 with the boot-mismatch text, also the one that sees the other leave
first (the seconds it took are printed; the bound is --limit).

--stop-at: with PSX_NET_LIVENESS_MS=1000 the guest peer is stopped (SIGSTOP) once the host's
debug server reports that tick; while the host waits its netplay_status must show "active":1 and
the name of what admission waits for, and it must print the peer-gone text and exit 3 (the
seconds it took after the stop are printed; the bound is --limit, for a loaded machine).

--keep DIR: the run plays in DIR and leaves it there: the digest logs, each peer's output and
the reference's (ref.out, ref.err), so that a failed run can be read afterwards.
"""
import argparse
import contextlib
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "znet"))
sys.path.insert(0, os.path.join(HERE, "..", "debug"))
import debug_client  # noqa: E402
import movie_disc  # noqa: E402
import znet_peer_run  # noqa: E402

DONE = re.compile(r"psx_netplay: done ticks=(\d+) core=([0-9a-f]{8}) inputs=([0-9a-f]{8})")
REJECTED = re.compile(r"psx_netplay: rejected=(\d+)")
PEER_GONE = "The match ended: the other player left or stopped responding."
STALLED = "The match ended: the players' games stopped running in step."
BOOT_DIFFERS = "The match ended: the players' consoles started differently (different BIOS image or boot settings)."
BOOT_MISMATCH = "psxzorvek: rb boot dig0 MISMATCH "
CONTENT_DIFFERS = ("psxzorvek: LAN content differs between peers; choose matching mods, options and media before "
                   "restarting.")
DESYNC = "DESYNC"
RECOVERY = "psxzorvek: rb hc-fork recovery begin t=%d "
RECOVERY_AT = re.compile(r"psxzorvek: rb hc-fork recovery begin t=(\d+) ")
RECOVERY_SLACK = 8
EPISODE_LOAD = re.compile(r"psxzorvek: rb episode load_tick=(\d+) ")
INJECTED = re.compile(r"psxrun: --net-inject-ram: tick (\d+): ")
OWNERSHIP = re.compile(r"psxzorvek: rb ownership (chain tip=\d+ frontier=\d+ (mismatch|— wait FOLLOW)|final tip=\d+ "
                       r"frontier=\d+ min_ahead=\d+ → tip-hold)")
EPISODES = re.compile(r"psxrun: netplay episodes=(\d+) committed=(\d+) aborted=(\d+) replayed=(\d+)")
SELFTEST = "psxzorvek: rb det-selftest rewind "
LIVE_DIG = re.compile(r"psxzorvek: rb live dig local sim=(\d+) .*")
DIVERGE = re.compile(r"psxzorvek: rb FIRST CORE DIVERGE sim=(\d+) ")
INJECT_ADDR = 0x801C0000
SESSION_ID = znet_peer_run.SESSION_ID
RB_MODE = "psxzorvek: netplay mode=rollback (D=5 P=8 invent+contract)"
RB_RING = "psxzorvek: rb snap ring ready depth=40 snap_interval=16 tip_dense=8"
SEEDS = (11, 22)
MOVIE_LINES = ("psxzorvek: rb FMV rewind-defer ON", "psxzorvek: rb FMV settle until sim=",
               "psxzorvek: rb FMV lockstep RELEASE sim=")
MOVIE_END = re.compile(r"psxzorvek: rb FMV settle until sim=(\d+) ")
MOVIE_LOAD = "episode load into FMV media"
RELEASE = re.compile(r"psxzorvek: rb FMV lockstep RELEASE .*")
KF_REFUSED = "psxzorvek: rb MEDIA-KF install reject"
KF_SENT = ("psxzorvek: rb MEDIA-KF probe load=", "psxzorvek: rb MEDIA-KF transfer start")


def udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def peer_args(a, slot, ports, work, extra):
    args = [a.psxrun, "--exe", a.exe, "--net-delay", str(a.delay), "--net-session-id", str(SESSION_ID),
            "--net-bind", "127.0.0.1:%d" % ports[slot], "--net-pad-seed", str(SEEDS[slot]),
            "--net-digest-log", os.path.join(work, "peer%d.log" % slot)] + extra
    if slot:
        args += ["--net-slot", "1", "--net-peer", "127.0.0.1:%d" % ports[0]]
    return args


def start(args, env, work, name):
    out = open(os.path.join(work, name + ".out"), "w+")
    err = open(os.path.join(work, name + ".err"), "w+")
    return subprocess.Popen(args, env=env, stdout=out, stderr=err), out, err


def text(f):
    f.flush()
    f.seek(0)
    return f.read()


def finish(proc, limit, name):
    try:
        return proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise SystemExit("%s: no end within %d s" % (name, limit))


def play(a, work):
    ref_env = dict(os.environ, PSX_NET_MODE="rollback") if a.rollback else None
    disc = ["--disc", movie_disc.make(work)] if a.movie else []
    ref = subprocess.run([a.psxrun, "--exe", a.exe, "--net-reference", "%d,%d" % SEEDS, "--net-delay",
                          str(a.delay), "--net-ticks", str(a.ticks), "--net-tick-ms", "0", "--net-digest-log",
                          os.path.join(work, "ref.log")] + disc, capture_output=True, text=True, timeout=a.limit,
                         env=ref_env)
    for name, out in (("ref.out", ref.stdout), ("ref.err", ref.stderr)):
        with open(os.path.join(work, name), "w") as f:
            f.write(out)
    if ref.returncode != 0:
        raise SystemExit("reference: status %d\n%s%s" % (ref.returncode, ref.stdout, ref.stderr))
    env = dict(os.environ)
    if a.rollback:
        env.update(PSX_NET_MODE="rollback", PSX_NET_PREDICTION="8", PSX_RB_AUTO_DELAY="0", PSX_RB_ADAPT_DELAY="0",
                   ZNET_SIM_LATENCY_MS="20")
        if a.sim:
            env.update(ZNET_SIM_LATENCY_MS="40", ZNET_SIM_JITTER_MS="15", ZNET_SIM_LOSS_PCT="3")
        if a.no_keyframes:
            env.update(PSX_NET_FMV_MEDIA_KF="0")
        if a.lossy:
            env.update(ZNET_SIM_LATENCY_MS="40", ZNET_SIM_JITTER_MS="20", ZNET_SIM_LOSS_PCT="5")
        if a.pause_at:
            # The confirmed frontier never passes the live tick plus D (5): a chain needs a
            # minimum lead below the default of 6 to take the pause's inputs.
            env.update(PSX_NET_LIVENESS_MS="5000", PSX_RB_CHAIN_MIN_AHEAD="3")
    elif a.sim:
        env.update(ZNET_SIM_LATENCY_MS="20")
        if not a.inject:
            env.update(ZNET_SIM_JITTER_MS="10", ZNET_SIM_LOSS_PCT="2")
    ports = (udp_port(), udp_port())
    # A rollback peer is paced at the console's rate, so that the inputs D ticks ahead arrive in time.
    extra = ["--net-ticks", str(a.ticks), "--net-tick-ms", "16" if a.rollback else "0"] + disc
    debug = debug_client.free_port()
    inject = ["--net-inject-ram", "%d:0x%x:0x5a" % (a.inject, INJECT_ADDR)] if a.inject else []
    envs = (dict(env, PSX_RB_DET_SELFTEST=str(a.selftest)) if a.selftest else env, env)
    if a.late_link:
        envs = (dict(envs[0], ZNET_SIM_LATENCY_MS="140"), dict(envs[1], ZNET_SIM_LATENCY_MS="40"))
    if a.diag:
        envs = tuple(dict(e, PSX_NET_DIAG="1", PSX_NET_DIAG_HZ="100", PSX_RB_CD_BISECT="100-110",
                          PSX_STATE_DIR=os.path.join(work, "state%d" % s)) for s, e in enumerate(envs))
    watched = a.spray or a.pause_at
    procs = [start(peer_args(a, s, ports, work, extra + (["--debug-port", str(debug)] if watched and not s else [])
                             + (inject if s else [])),
                   envs[s], work, "peer%d" % s) for s in (0, 1)]
    stop = threading.Event()
    sprayer = None
    if a.pause_at:
        pause(a, procs, debug)
    if a.spray:
        # The strangers start once the match runs: the host has learned its peer by then.
        deadline = time.monotonic() + a.limit
        while procs[0][0].poll() is None and time.monotonic() < deadline:
            st = status_of(debug)
            if st and st.get("tick", 0) > 0:
                break
            time.sleep(0.01)
        sprayer = threading.Thread(target=znet_peer_run.spray, args=(ports[0], stop, 2))
        sprayer.start()
    try:
        statuses = [finish(p, a.limit, "peer%d" % i) for i, (p, _, _) in enumerate(procs)]
    finally:
        stop.set()
        if sprayer:
            sprayer.join()
    outs = [text(o) for _, o, _ in procs]
    errs = [text(e) for _, _, e in procs]
    if any(statuses):
        raise SystemExit("\n".join("peer%d: status %d\n%s%s" % (s, statuses[s], outs[s][-2000:], errs[s][-2000:])
                                   for s in (0, 1)))
    done = [DONE.search(o) for o in outs]
    ref_done = DONE.search(ref.stdout)
    logs = [open(os.path.join(work, n)).read() for n in ("peer0.log", "peer1.log", "ref.log")]
    if a.inject and not a.rollback:
        check_divergence(a, done, ref_done, logs, errs)
        return
    if a.movie:
        check_movie(a, done, logs, outs, errs)
        return
    if a.rollback:
        check_rollback(a, done, logs, outs, errs)
        return
    if not all(done) or done[0].group(0) != done[1].group(0) or int(done[0].group(1)) != a.ticks:
        raise SystemExit("done lines differ: %r / %r" % tuple(d.group(0) if d else None for d in done))
    if not ref_done or ref_done.group(0) != done[0].group(0):
        raise SystemExit("reference done line %r, peers %r" % (ref_done and ref_done.group(0), done[0].group(0)))
    if len(logs[0].splitlines()) != a.ticks or logs[0] != logs[1] or logs[0] != logs[2]:
        raise SystemExit("digest logs differ (%d, %d, %d lines)" % tuple(len(l.splitlines()) for l in logs))
    digs = [[m.group(0) for m in LIVE_DIG.finditer(e)] for e in errs]
    if digs[0] != digs[1] or len(digs[0]) != (a.ticks + 31) // 32:
        raise SystemExit("rb live dig lines differ (%d, %d lines)" % (len(digs[0]), len(digs[1])))
    if any(DIVERGE.search(e) for e in errs):
        raise SystemExit("a clean run reported a core divergence")
    if a.diag:
        lines = [check_diag_file(os.path.join(work, "state%d" % s, "saves", "netplay", "net_diag.jsonl"), s, a.ticks)
                 for s in (0, 1)]
        bisect = [re.findall(r"^psxzorvek: rb cd-bisect sim=.*$", e, re.M) for e in errs]
        ticks = [int(re.match(r"psxzorvek: rb cd-bisect sim=(\d+)", b).group(1)) for b in bisect[0]]
        if bisect[0] != bisect[1] or ticks != list(range(100, 111)):
            raise SystemExit("CD bisect lines differ or miss ticks: %r / %r" % (bisect[0][:3], bisect[1][:3]))
        print("netplay_run: diagnostic lines %d,%d" % tuple(lines))
    rejected = [int(REJECTED.search(o).group(1)) for o in outs]
    if a.spray and rejected[0] == 0:
        raise SystemExit("the host rejected nothing under the sprayer")
    print("netplay_run: %s rejected=%d,%d" % (done[0].group(0), rejected[0], rejected[1]))


def check_diag_file(path, slot, ticks):
    try:
        with open(path, encoding="utf-8") as f:
            rows = [json.loads(line) for line in f]
    except (OSError, ValueError) as e:
        raise SystemExit("peer%d: diagnostic file %s: %s" % (slot, path, e))
    if len(rows) < 3 or rows[0].get("type") != "summary" or rows[0].get("slot") != slot:
        raise SystemExit("peer%d: diagnostic file begins %r (%d lines)" % (slot, rows[:1], len(rows)))
    times = [r["t_ms"] for r in rows[1:]]
    if any(b - a < 33 for a, b in zip(times, times[1:])):
        raise SystemExit("peer%d: diagnostic records closer than 33 ms: %r" % (slot, times))
    frames = [r["frames_finished"] for r in rows[1:]]
    if any(b < a for a, b in zip(frames, frames[1:])) or not 0 < frames[-1] <= ticks or any("type" in r for r in rows[1:]):
        raise SystemExit("peer%d: finished ticks in the diagnostic records %r" % (slot, frames))
    return len(rows)


def check_rollback(a, done, logs, outs, errs):
    if not all(RB_MODE in o and RB_RING in e for o, e in zip(outs, errs)):
        raise SystemExit("a rollback peer did not print its mode and snapshot ring lines")
    if not all(done) or any(int(d.group(1)) != a.ticks for d in done):
        raise SystemExit("done lines: %r / %r" % tuple(d.group(0) if d else None for d in done))
    episodes = [EPISODES.search(o) for o in outs]
    for s, e in enumerate(episodes):
        if not e or int(e.group(2)) == 0 or (e.group(1) != e.group(2) and not (a.inject or a.pause_at)):
            raise SystemExit("peer%d: episode line %r, want episodes above 0, all committed\n%s"
                             % (s, e and e.group(0), errs[s][-3000:]))
    for s, e in enumerate(errs):
        if DESYNC in e:
            raise SystemExit("peer%d: %s" % (s, next(l for l in e.splitlines() if DESYNC in l)))
    if a.inject:
        # The byte goes in at the guest peer's first live tick from --inject on: one that reached
        # --inject inside an episode it followed replayed it as its peer did and writes the byte
        # at the first live tick after that episode.
        written = INJECTED.search(errs[1])
        if not written or int(written.group(1)) < a.inject:
            raise SystemExit("the guest peer wrote no byte from tick %d on\n%s" % (a.inject, errs[1][-3000:]))
        fork = int(written.group(1))
        # A lost frame commit just before the fork leaves the host without the guest's digest of
        # that tick: the recovery then starts at the first tick it could not confirm.
        start = next((int(m.group(1)) for m in RECOVERY_AT.finditer(errs[0])
                      if int(m.group(1)) >= fork - RECOVERY_SLACK), fork)
        seen = errs[0].count(RECOVERY % start)
        # An episode of the guest that loaded a tick before the write, before any fork was seen,
        # took the byte away with the state: nothing is left to recover.
        undone = not seen and any(int(m.group(1)) < fork for m in EPISODE_LOAD.finditer(errs[1], written.end()))
        if not undone and (not fork - RECOVERY_SLACK <= start <= fork or seen != 1):
            raise SystemExit("the host printed %r %d times, want once (fork at %d)\n%s"
                             % (RECOVERY % start, seen, fork, errs[0][-3000:]))
    if a.pause_at and not any(OWNERSHIP.search(e) for e in errs):
        raise SystemExit("no ownership chain or tip hold after the pause\n%s" % errs[0][-3000:])
    selftests = errs[0].count(SELFTEST)
    if a.selftest and not selftests:
        raise SystemExit("the host printed no self-test rewind")
    host, guest, ref = (l.splitlines() for l in logs)
    if len(host) != a.ticks or len(guest) != a.ticks or len(ref) != a.ticks:
        raise SystemExit("digest logs of %d, %d, %d lines" % (len(host), len(guest), len(ref)))
    for s, log in ((0, host), (1, guest)):
        bad = next((t for t, (x, y) in enumerate(zip(log, ref)) if x != y), None)
        if bad is not None:
            raise SystemExit("peer%d: digest log differs from the reference's at tick %d" % (s, bad))
    print("netplay_run: rollback %s; both digest logs equal the reference's; %s / %s; %d self-test rewinds"
          % (done[0].group(0), episodes[0].group(0), episodes[1].group(0), selftests))


def check_movie(a, done, logs, outs, errs):
    if not all(RB_MODE in o and RB_RING in e for o, e in zip(outs, errs)):
        raise SystemExit("a rollback peer did not print its mode and snapshot ring lines")
    if not all(done) or any(int(d.group(1)) != a.ticks for d in done):
        raise SystemExit("done lines: %r / %r" % tuple(d.group(0) if d else None for d in done))
    ends = []
    for s, err in enumerate(errs):
        missing = [line for line in MOVIE_LINES if line not in err]
        if missing:
            raise SystemExit("peer%d: no %r\n%s" % (s, missing, err[-3000:]))
        if MOVIE_LOAD in err or KF_REFUSED in err:
            raise SystemExit("peer%d: an episode loaded into the movie or a keyframe was refused\n%s" % (s, err[-3000:]))
        if a.no_keyframes and any(line in err for line in KF_SENT):
            raise SystemExit("peer%d: a keyframe went out with PSX_NET_FMV_MEDIA_KF=0" % s)
        ends.append(int(MOVIE_END.search(err).group(1)) - 24)
    episodes = [EPISODES.search(o) for o in outs]
    host, guest, ref = (l.splitlines() for l in logs)
    if len(host) != a.ticks or len(guest) != a.ticks or len(ref) != a.ticks:
        raise SystemExit("digest logs of %d, %d, %d lines" % (len(host), len(guest), len(ref)))
    after = max(ends)
    for s, log in ((0, host), (1, guest)):
        bad = next((t for t in range(after, a.ticks) if log[t] != ref[t]), None)
        if bad is not None:
            raise SystemExit("peer%d: digest log differs from the reference's at tick %d (the movie ended at %d)"
                             % (s, bad, after))
    sent = sum(errs[0].count(line) for line in KF_SENT)
    first = [next((t for t in range(a.ticks) if log[t] != ref[t]), None) for log in (host, guest)]
    whole = first == [None, None]
    releases = [RELEASE.search(e).group(0) for e in errs]
    print("netplay_run: movie ended at tick %d; both digest logs equal the reference's after it%s; %s / %s; "
          "keyframe lines %d\n  %s\n  %s" % (after, " (and before)" if whole else " (first differs at %r)" % first,
                                              episodes[0] and episodes[0].group(0),
                                              episodes[1] and episodes[1].group(0), sent, releases[0], releases[1]))


def pause(a, procs, debug):
    """Stops the guest peer for --pause-ms once the host reports --pause-at, then lets it go on."""
    host, victim = procs[0][0], procs[1][0]
    deadline = time.monotonic() + a.limit
    while True:
        st = status_of(debug)
        if st and st.get("tick", 0) >= a.pause_at:
            break
        if host.poll() is not None or time.monotonic() > deadline:
            raise SystemExit("the host never reached tick %d: %r\n%s" % (a.pause_at, st, text(procs[0][2])))
        time.sleep(0.01)
    victim.send_signal(signal.SIGSTOP)
    try:
        resume = time.monotonic() + a.pause_ms / 1000.0
        while time.monotonic() < resume and host.poll() is None:
            time.sleep(0.01)
    finally:
        victim.send_signal(signal.SIGCONT)


def check_divergence(a, done, ref_done, logs, errs):
    for s in (0, 1):
        seen = [int(m.group(1)) for m in DIVERGE.finditer(errs[s])]
        if seen != [a.inject]:
            raise SystemExit("peer%d: first core divergence reports %r, want [%d]" % (s, seen, a.inject))
    if not all(done) or any(int(d.group(1)) != a.ticks for d in done) or done[0].group(3) != done[1].group(3):
        raise SystemExit("done lines: %r / %r" % tuple(d.group(0) if d else None for d in done))
    if not ref_done or ref_done.group(0) != done[0].group(0):
        raise SystemExit("reference done line %r, host %r" % (ref_done and ref_done.group(0), done[0].group(0)))
    host, guest, ref = (l.splitlines() for l in logs)
    if len(host) != a.ticks or host != ref:
        raise SystemExit("the host's digest log differs from the reference's")
    first = next((t for t, (g, r) in enumerate(zip(guest, ref)) if g != r), None)
    if len(guest) != a.ticks or first != a.inject:
        raise SystemExit("the guest's digest log first differs at %r, want %d" % (first, a.inject))
    print("netplay_run: divergence at %d reported once on each peer; %s" % (a.inject, done[0].group(0)))


def fp_case(a, work):
    env = dict(os.environ, PSX_NET_ADMIT_STALL_MS="2000")
    ports = (udp_port(), udp_port())
    debug = (debug_client.free_port(), debug_client.free_port())
    fps = ("0" * 64, "f" * 64)
    procs = [start(peer_args(a, s, ports, work, ["--net-ticks", "100", "--net-tick-ms", "0", "--net-session-fp", fps[s],
                                                "--debug-port", str(debug[s])]), env, work, "peer%d" % s)
             for s in (0, 1)]
    began = time.monotonic()
    seen = [None, None]
    try:
        while any(p.poll() is None for p, _, _ in procs) and time.monotonic() - began < a.limit:
            for s in (0, 1):
                if seen[s] is None and procs[s][0].poll() is None:
                    st = status_of(debug[s])
                    if st and st.get("stall") == "content_mismatch":
                        seen[s] = st
            time.sleep(0.05)
        statuses = [finish(p, a.limit, "peer%d" % i) for i, (p, _, _) in enumerate(procs)]
    finally:
        for p, _, _ in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
    took = time.monotonic() - began
    # Both stall from the same tick; the one that sees the other's BYE before its own time-out
    # leaves on the same stall.
    for s in (0, 1):
        out, err = text(procs[s][1]), text(procs[s][2])
        if statuses[s] != 3 or STALLED not in err or PEER_GONE in err or out.count(CONTENT_DIFFERS) != 1:
            raise SystemExit("peer%d: status %d\n%s%s" % (s, statuses[s], out[-2000:], err[-2000:]))
        if not seen[s]:
            raise SystemExit("peer%d: netplay_status never showed the stall content_mismatch" % s)
    print("netplay_run: both peers left %.1f s after the start; status while waiting %r / %r" % (took, seen[0], seen[1]))


def boot_case(a, work):
    env = dict(os.environ, PSX_NET_MODE="rollback", PSX_NET_PREDICTION="8")
    ports = (udp_port(), udp_port())
    common = ["--net-ticks", "300", "--net-tick-ms", "16", "--net-session-fp", "5a" * 32]
    inject = ["--net-inject-ram", "0:0x%x:0x5a" % INJECT_ADDR]
    procs = [start(peer_args(a, s, ports, work, common + (inject if s else [])), env, work, "peer%d" % s)
             for s in (0, 1)]
    began = time.monotonic()
    try:
        statuses = [finish(p, a.limit, "peer%d" % i) for i, (p, _, _) in enumerate(procs)]
    finally:
        for p, _, _ in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
    took = time.monotonic() - began
    for s in (0, 1):
        out, err = text(procs[s][1]), text(procs[s][2])
        if statuses[s] != 3 or BOOT_DIFFERS not in err or err.count(BOOT_MISMATCH) != 1 or PEER_GONE in err:
            raise SystemExit("peer%d: status %d\n%s%s" % (s, statuses[s], out[-2000:], err[-2000:]))
    print("netplay_run: both peers left on the boot mismatch %.1f s after the start" % took)


def status_of(port):
    try:
        return debug_client.request(port, '{"id":1,"cmd":"netplay_status"}', timeout=10.0)
    except (OSError, ValueError):
        return None


def stop_case(a, work):
    env = dict(os.environ, PSX_NET_LIVENESS_MS="1000")
    ports = (udp_port(), udp_port())
    debug = (debug_client.free_port(), debug_client.free_port())
    procs = [start(peer_args(a, s, ports, work, ["--net-ticks", str(a.stop_at * 4), "--net-tick-ms", "5",
                                                "--debug-port", str(debug[s])]), env, work, "peer%d" % s)
             for s in (0, 1)]
    host, victim = procs[0][0], procs[1][0]
    try:
        deadline = time.monotonic() + a.limit
        while True:
            st = status_of(debug[0])
            if st and st.get("tick", 0) >= a.stop_at:
                break
            if host.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("the host never reached tick %d: %r\n%s" % (a.stop_at, st, text(procs[0][2])))
            time.sleep(0.01)
        victim.send_signal(signal.SIGSTOP)
        stopped = time.monotonic()
        seen = None
        while host.poll() is None and time.monotonic() - stopped < a.limit:
            st = status_of(debug[0])
            if st and st.get("active") == 1 and st.get("stall") not in (None, "", "ok"):
                seen = st
        status = finish(host, a.limit, "host")
        took = time.monotonic() - stopped
        err = text(procs[0][2])
        if status != 3 or PEER_GONE not in err:
            raise SystemExit("host: status %d after %.1f s\n%s" % (status, took, err[-2000:]))
        if not seen:
            raise SystemExit("netplay_status never showed an active session waiting for something")
        print("netplay_run: host left %.1f s after the stop; status while waiting %r" % (took, seen))
    finally:
        victim.send_signal(signal.SIGCONT)
        victim.kill()
        victim.wait()
        if host.poll() is None:
            host.kill()
            host.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("psxrun")
    ap.add_argument("exe")
    ap.add_argument("--ticks", type=int, default=3000)
    ap.add_argument("--delay", type=int, default=6)
    ap.add_argument("--sim", action="store_true")
    ap.add_argument("--spray", action="store_true")
    ap.add_argument("--stop-at", type=int, default=0)
    ap.add_argument("--limit", type=int, default=400)
    ap.add_argument("--inject", type=int, default=0)
    ap.add_argument("--fp-differ", action="store_true")
    ap.add_argument("--rollback", action="store_true")
    ap.add_argument("--boot-differ", action="store_true")
    ap.add_argument("--selftest", type=int, default=0)
    ap.add_argument("--diag", action="store_true")
    ap.add_argument("--movie", action="store_true")
    ap.add_argument("--no-keyframes", action="store_true")
    ap.add_argument("--lossy", action="store_true")
    ap.add_argument("--late-link", action="store_true")
    ap.add_argument("--pause-at", type=int, default=0)
    ap.add_argument("--pause-ms", type=int, default=1500)
    ap.add_argument("--keep", metavar="DIR", help="play in DIR and keep its logs, the peers' and the reference's")
    a = ap.parse_args()
    if a.movie:
        a.rollback = True
    if a.rollback or a.boot_differ:
        a.delay = 5
    if a.keep:
        os.makedirs(a.keep, exist_ok=True)
    with contextlib.nullcontext(a.keep) if a.keep else tempfile.TemporaryDirectory() as work:
        if a.stop_at:
            stop_case(a, work)
        elif a.fp_differ:
            fp_case(a, work)
        elif a.boot_differ:
            boot_case(a, work)
        else:
            play(a, work)
    return 0


def run():
    """main(); a failure whose text goes on with a peer's output ends with its first line again,
    where a reader of the output's last lines finds it."""
    try:
        return main()
    except SystemExit as e:
        text = e.code.rstrip("\n") if isinstance(e.code, str) else ""
        if "\n" not in text:
            raise
        raise SystemExit(text + "\n" + text.split("\n", 1)[0]) from None


if __name__ == "__main__":
    sys.exit(run())
