#!/usr/bin/env python3
"""A fake lobby server for the account tests: HTTP/1.1 POSTs answered from a script, plain or TLS.

    znet_fake_lobby.py SCRIPT LOG [--host H] [--cert PEM --key PEM]

SCRIPT is a JSON object {path: [answer, ...]}: each request to a path takes the next answer, the
last one again and again. An answer is {"status": N, "body": TEXT}, {"silence": true} (the request
is read and the connection closed without a word), {"hang": SECONDS} (the connection is held that
long without a word) or {"garbage": TEXT} (TEXT sent as it stands).
A path the script does not name gets 404. Every connection and request is appended to LOG as one
JSON line ({"connect": 1} or {"path": P, "body": B}). The port is printed on the first line of
standard output once the server listens; it serves until it is terminated.
"""
import argparse
import json
import socket
import socketserver
import ssl
import sys
import threading
import time


class Lobby:
    def __init__(self, script, log_path, tls_context=None):
        self.script = {path: list(answers) for path, answers in script.items()}
        self.log_path = log_path
        self.tls = tls_context
        self.lock = threading.Lock()

    def record(self, entry):
        with self.lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def next_answer(self, path):
        with self.lock:
            answers = self.script.get(path)
            if not answers:
                return {"status": 404, "body": "{\"error\":\"no such path\"}"}
            return answers.pop(0) if len(answers) > 1 else answers[0]


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None, None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(4096)
        if not chunk:
            break
        body += chunk
    parts = lines[0].split(" ")
    return (parts[1] if len(parts) > 1 else ""), body.decode("utf-8", "replace")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        lobby = self.server.lobby
        lobby.record({"connect": 1})
        conn = self.request
        try:
            conn.settimeout(10)
            if lobby.tls:
                conn = lobby.tls.wrap_socket(conn, server_side=True)
            path, body = read_request(conn)
            if path is None:
                return
            lobby.record({"path": path, "body": body})
            answer = lobby.next_answer(path)
            if answer.get("silence"):
                return
            if "hang" in answer:
                time.sleep(answer["hang"])
                return
            if "garbage" in answer:
                conn.sendall(answer["garbage"].encode("utf-8"))
                return
            payload = answer.get("body", "").encode("utf-8")
            head = ("HTTP/1.1 %d Answer\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                    "Connection: close\r\n\r\n" % (answer["status"], len(payload)))
            conn.sendall(head.encode("latin-1") + payload)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(script, log_path, host="127.0.0.1", cert=None, key=None, port_out=None):
    """Starts the server on a thread of its own; returns it (server.server_address[1] is the port)."""
    context = None
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    Server.address_family = family
    server = Server((host, 0), Handler)
    server.lobby = Lobby(script, log_path, context)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("script")
    ap.add_argument("log")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    server = serve(script, args.log, args.host, args.cert, args.key)
    print("port %d" % server.server_address[1], flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
