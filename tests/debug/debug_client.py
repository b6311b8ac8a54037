"""Loopback client of the debug server, for the integration tests (standard library only).

One connection per request: connect, send one line, read until the server closes, parse.
"""
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import zlib

# The command prefix that runs a program on an Xvfb display of its own (any number side by side),
# and whether this machine has Xvfb for it.
ON_DISPLAY = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                           "on_display.py")]


def have_xvfb():
    return shutil.which("Xvfb") is not None


def free_port():
    """A loopback port nobody listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request_raw(port, data, timeout=60.0):
    """Sends data as is and returns every byte that arrived before the server closed."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data if isinstance(data, bytes) else data.encode())
        chunks = []
        while True:
            piece = s.recv(65536)
            if not piece:
                return b"".join(chunks)
            chunks.append(piece)


def request(port, line, timeout=60.0):
    """Sends one request line and returns the parsed reply (None for an empty reply)."""
    reply = request_raw(port, line + "\n", timeout).decode()
    text = "".join(l for l in reply.splitlines() if l.strip())
    return json.loads(text) if text else None


def decode_png(data):
    """(width, height, rgb bytes); every chunk CRC checked, the zlib stream's Adler-32 by zlib."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    pos, chunks = 8, []
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, "crc of %r" % kind
        chunks.append((kind, body))
        pos += 12 + length
    assert [k for k, _ in chunks] == [b"IHDR", b"IDAT", b"IEND"]
    w, h, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    assert (depth, colour) == (8, 2)
    raw = zlib.decompress(chunks[1][1])
    row = 3 * w + 1
    assert len(raw) == row * h
    assert all(raw[y * row] == 0 for y in range(h))
    return w, h, b"".join(raw[y * row + 1:(y + 1) * row] for y in range(h))


class Program:
    """A program running as a child, its standard output read on a thread. env adds to the
    environment (PSX_DEBUG_SERVER left out); a value of None removes the variable. stderr as
    subprocess takes it (subprocess.STDOUT: read with the output)."""

    def __init__(self, args, env=None, stderr=subprocess.PIPE):
        full_env = dict(os.environ)
        full_env.pop("PSX_DEBUG_SERVER", None)
        for key, value in (env or {}).items():
            if value is None:
                full_env.pop(key, None)
            else:
                full_env[key] = value
        # Its own process group, so that close() also ends what it started (the display's
        # server and program).
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=stderr, env=full_env,
                                     start_new_session=True)
        self.lines = []
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self._cond:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self.lines.append(None)
            self._cond.notify_all()

    def wait_line(self, text, timeout=30.0):
        """The first output line containing text (or any of a tuple of texts); None when the
        program ended or time ran out."""
        texts = text if isinstance(text, tuple) else (text,)
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                for l in self.lines:
                    if l is None:
                        return None
                    if any(t in l for t in texts):
                        return l
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)

    def output(self):
        with self._cond:
            return [l for l in self.lines if l is not None]

    def wait(self, timeout=30.0):
        return self.proc.wait(timeout)

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        self._reader.join(5)
        self.proc.stdout.close()
        if self.proc.stderr:
            self.proc.stderr.close()


class Psxrun(Program):
    """psxrun running a guest program."""

    def __init__(self, psxrun, exe, port=None, env=None, extra=()):
        args = [psxrun, "--exe", exe, *extra]
        if port is not None:
            args += ["--debug-port", str(port)]
        super().__init__(args, env)

    def wait_ready(self, port):
        """Waits for the LISTENING line on port and for the guest's first words."""
        listening = self.wait_line("psxzorvek: debug server LISTENING on 127.0.0.1:%d" % port)
        ready = self.wait_line("debug guest ready")
        return listening is not None and ready is not None


def start_listening(make, ready, attempts=5):
    """make(port) started with its debug server on a free port, then its ready line awaited. A
    port that another process took between the pick and the bind is picked again. Returns the
    run, its port and whether it got ready."""
    for attempt in range(attempts):
        port = free_port()
        run = make(port)
        listening = "psxzorvek: debug server LISTENING on 127.0.0.1:%d" % port
        first = run.wait_line((listening, "psxzorvek: debug server bind(%d) FAILED" % port))
        taken = first is not None and listening not in first
        if not taken:
            return run, port, first is not None and run.wait_line(ready) is not None
        if attempt + 1 == attempts:
            return run, port, False
        run.close()


def start_ready(psxrun, exe, env=None, extra=(), attempts=5):
    """psxrun with its debug server on a free port, ready as Psxrun.wait_ready says."""
    return start_listening(lambda port: Psxrun(psxrun, exe, port, env=env, extra=extra), "debug guest ready",
                           attempts)


def listening_addresses(port):
    """Local addresses (hex, as /proc/net/tcp and tcp6 write them) listening on port."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            cols = row.split()
            addr, port_hex = cols[1].split(":")
            if int(port_hex, 16) == port and cols[3] == "0A":
                found.append(addr)
    return found


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: debug_client.py PORT LINE")
    sys.stdout.write(request_raw(int(sys.argv[1]), sys.argv[2] + "\n").decode(errors="replace"))
