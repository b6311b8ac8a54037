#!/usr/bin/env python3
"""Runs a command on an Xvfb display of its own.

  tools/on_display.py [-s "SERVER ARGS"] COMMAND [ARG]...

Xvfb takes the first free display number itself (-displayfd), so that any number of these run
side by side without picking the same number. -s adds arguments to the server's command line, as
xvfb-run's -s does ("-screen 0 1920x1080x24 -noreset"). The command runs with DISPLAY set to the
server; its exit status is this script's, and when it dies of a signal this script dies of the
same one. The server ends with the command, and with this script however it ends (the server is
its child with a parent-death signal). Nothing is written to or removed from the file system
beyond what Xvfb itself creates and removes for its display.
"""
import ctypes
import os
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import time

START_LIMIT_S = 120  # a loaded machine can take long to start a server
PR_SET_PDEATHSIG = 1
FORWARDED = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT)


def die_with_parent():
    """For preexec_fn: SIGTERM when this script ends, or at once when it has already ended."""
    libc = ctypes.CDLL(None, use_errno=True)
    parent = os.getpid()

    def set_it():
        libc.prctl(PR_SET_PDEATHSIG, int(signal.SIGTERM), 0, 0, 0)
        if os.getppid() != parent:
            os._exit(1)
    return set_it


def die_of(sig):
    """Ends this script of the signal its command died of (the status when that cannot be)."""
    try:
        signal.signal(sig, signal.SIG_DFL)
        os.kill(os.getpid(), sig)
    except (OSError, ValueError):
        pass
    return 128 + sig


def usage(message):
    sys.stderr.write("on_display: %s\nusage: on_display.py [-s \"SERVER ARGS\"] COMMAND [ARG]...\n" % message)
    return 2


def parse(argv):
    server = []
    while argv and argv[0].startswith("-"):
        if argv[0] == "--":
            return server, argv[1:]
        if argv[0] == "-s" and len(argv) > 1:
            server += shlex.split(argv[1])
            argv = argv[2:]
        else:
            return None, argv
    return server, argv


def read_display(fd, server, log):
    """The display number Xvfb writes once it accepts connections; None when it ended first."""
    got = b""
    end = time.monotonic() + START_LIMIT_S
    while not got.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            sys.stderr.write("on_display: Xvfb gave no display number within %d s\n" % START_LIMIT_S)
            return None
        chunk = os.read(fd, 64)
        if not chunk:
            log.seek(0)
            sys.stderr.write("on_display: Xvfb ended before it took a display (status %s)\n%s" %
                             (server.poll(), log.read().decode(errors="replace")))
            return None
        got += chunk
    return got.strip().decode()


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main(argv):
    server_args, command = parse(argv)
    if server_args is None:
        return usage("unknown option %s" % command[0])
    if not command:
        return usage("no command")
    r, w = os.pipe()
    log = tempfile.TemporaryFile()
    try:
        server = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", *server_args],
                                  pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                  preexec_fn=die_with_parent())
    except FileNotFoundError:
        sys.stderr.write("on_display: Xvfb missing (Debian package xvfb)\n")
        return 127
    finally:
        os.close(w)
    child = None
    caught = []

    def forward(sig, _frame):
        caught.append(sig)
        if child is not None and child.poll() is None:
            child.send_signal(sig)
    for sig in FORWARDED:
        signal.signal(sig, forward)
    try:
        number = read_display(r, server, log)
        os.close(r)
        if caught:
            return die_of(caught[0])
        if number is None:
            return 1
        env = dict(os.environ, DISPLAY=":" + number)
        try:
            child = subprocess.Popen(command, env=env, preexec_fn=die_with_parent())
        except OSError as e:
            sys.stderr.write("on_display: cannot run %s: %s\n" % (command[0], e.strerror))
            return 127
        status = child.wait()
    finally:
        stop(server)
        log.close()
    return die_of(-status) if status < 0 else status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
