#!/usr/bin/env python3
"""Fixtures of the Generate host's tests.

  pack DIR [VERSION]        a fake cmake-clang-v1 pack: bin/cmake, bin/clang and bin/ld.lld are
                            shell scripts that log each start to $FAKE_TC_LOG and run the
                            installed tool; a file "broken" beside bin makes them fail
  zip OUT KIND [VERSION]    a pack zip: one (one folder deep), two (two deep), nocmake,
                            escape (with a "../escape" member), symlink (a link member and a
                            file written through it)
  serve PORTFILE DIR LOG    a release server on 127.0.0.1: /api/latest (DIR/tag.txt as
                            "tag_name", 404 when DIR/nojson exists), /page/latest (302 to
                            /releases/tag/v1.0.16?x), /download/<tag>/<name> (DIR/<name>),
                            /silent (never answers), anything else 404; each request is logged
"""
import http.server
import os
import socketserver
import stat
import sys
import time
import zipfile

TOOLS = {"cmake": "/usr/bin/cmake", "clang": "/usr/bin/clang", "ld.lld": "/usr/bin/ld.lld"}


def script(name):
    return ("#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "[ -n \"$FAKE_TC_LOG\" ] && echo \"%s $*\" >> \"$FAKE_TC_LOG\"\n"
            "[ -e \"$here/../broken\" ] && exit 1\n"
            "exec %s \"$@\"\n" % (name, TOOLS[name]))


def pack_files(version, with_cmake=True):
    files = {}
    for name in TOOLS:
        if name == "cmake" and not with_cmake:
            continue
        files["bin/" + name] = (script(name), 0o755)
    if version is not None:
        files["tovrane-toolchain.json"] = ('{"name": "cmake-clang-v1", "version": "%s"}\n' % version, 0o644)
    return files


def make_pack(root, version):
    for rel, (text, mode) in pack_files(version).items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)


def add(z, name, text, mode):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFREG | mode) << 16
    z.writestr(info, text)


def make_zip(out, kind, version):
    with zipfile.ZipFile(out, "w") as z:
        prefix = {"two": "outer/inner/"}.get(kind, "cmake-clang-v1/")
        for rel, (text, mode) in pack_files(version, kind != "nocmake").items():
            add(z, prefix + rel, text, mode)
        if kind == "escape":
            add(z, "../escape", "planted\n", 0o644)
            add(z, "cmake-clang-v1/../../escape2", "planted\n", 0o644)
        if kind == "symlink":
            info = zipfile.ZipInfo("link")
            info.create_system = 3
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            z.writestr(info, os.environ.get("FIXTURE_LINK_TARGET", "/tmp"))
            add(z, "link/planted", "planted\n", 0o644)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, body):
        data = self.server.root
        with open(self.server.log, "a") as f:
            f.write(self.command + " " + self.path + "\n")
        p = self.path
        if p.startswith("/silent"):
            time.sleep(120)
            return
        if p == "/api/latest" and not os.path.exists(os.path.join(data, "nojson")):
            with open(os.path.join(data, "tag.txt")) as f:
                payload = ('{"url": "x", "tag_name": "%s", "name": "r"}' % f.read().strip()).encode()
            return self.send(200, payload, body)
        if p == "/page/latest":
            self.send_response(302)
            self.send_header("Location", "/releases/tag/v1.0.16?x")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if p.startswith("/releases/tag/"):
            return self.send(200, b"release page", body)
        if p.startswith("/download/"):
            parts = p.split("/")
            path = os.path.join(data, parts[-1])
            if len(parts) == 4 and os.path.isfile(path):
                with open(path, "rb") as f:
                    return self.send(200, f.read(), body)
        self.send(404, b"not found", body)

    def send(self, code, payload, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if body:
            self.wfile.write(payload)

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(portfile, root, log):
    srv = Server(("127.0.0.1", 0), Handler)
    srv.root = root
    srv.log = log
    with open(portfile + ".tmp", "w") as f:
        f.write(str(srv.server_address[1]))
    os.rename(portfile + ".tmp", portfile)
    srv.serve_forever()


def main():
    cmd = sys.argv[1]
    if cmd == "pack":
        make_pack(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    elif cmd == "zip":
        make_zip(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
    elif cmd == "serve":
        serve(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit("unknown fixture " + cmd)


if __name__ == "__main__":
    main()
