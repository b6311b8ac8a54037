#!/usr/bin/env python3
"""A stand-in for the SDK's command-line script in the Generate host's tests.

Each command records its argument vector ("fake_sdk_<command>.args", NUL-separated), working
folder (".cwd") and environment (".env", NUL-separated) in the project root. The knob file
"fake_sdk_<command>.txt" there, when present, picks what it does: its first line is the exit
status, every further line is printed as it stands (CR LF kept) on standard output, or on
standard error after a leading "2>"; a line "@long N" prints N letters and a line feed.

  generate          on exit 0 writes the generated game dispatch and the SCPH1001 backends
  ensure-toolchain  nothing more
  rebuild           on exit 0 writes "psxzorvek_exe_name-<target>.txt" naming "<base>-built"
                    and that stand-in program in the build folder, which records its own start
                    ("rebuilt.args", ".cwd") in the project root; "@nogen" removes the dispatch
"""
import os
import stat
import sys


def option(name):
    args = sys.argv
    return args[args.index(name) + 1] if name in args else None


def record(root, command):
    base = os.path.join(root, "fake_sdk_" + command)
    with open(base + ".args", "wb") as f:
        f.write(b"\0".join(os.fsencode(a) for a in sys.argv[1:]))
    with open(base + ".cwd", "w") as f:
        f.write(os.getcwd())
    with open(base + ".env", "wb") as f:
        f.write(b"\0".join(os.fsencode(k) + b"=" + os.fsencode(v) for k, v in sorted(os.environ.items())))


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


# Each file is renamed into place once written: a test waits for it and then reads it whole.
STAND_IN = """#!/bin/sh
printf '%s\\n' "$@" > '{root}/rebuilt.args.part' && mv '{root}/rebuilt.args.part' '{root}/rebuilt.args'
pwd > '{root}/rebuilt.cwd.part' && mv '{root}/rebuilt.cwd.part' '{root}/rebuilt.cwd'
"""


def main():
    command = sys.argv[1]
    root = option("--project-root") or os.getcwd()
    record(root, command)
    status, nogen = 0, False
    knobs = os.path.join(root, "fake_sdk_" + command + ".txt")
    if os.path.exists(knobs):
        with open(knobs, "rb") as f:
            lines = f.read().split(b"\n")
        status = int(lines[0])
        for line in lines[1:]:
            if line.startswith(b"@long "):
                sys.stdout.buffer.write(b"x" * int(line[6:]) + b"\n")
            elif line == b"@nogen":
                nogen = True
            elif line.startswith(b"2>"):
                sys.stdout.buffer.flush()
                sys.stderr.buffer.write(line[2:] + b"\n")
                sys.stderr.buffer.flush()
            elif line:
                sys.stdout.buffer.write(line + b"\n")
        sys.stdout.buffer.flush()
    if status == 0 and command == "generate":
        write(os.path.join(root, "generated", option("--gen-marker")), "// game\n")
        write(os.path.join(root, "psxzorvek/generated/SCPH1001_full.cpp"), "// bios\n")
        write(os.path.join(root, "psxzorvek/generated/SCPH1001_dispatch.cpp"), "extern int SCPH1001_psx_bios_backend;\n")
    if status == 0 and command == "rebuild":
        build, target, name = option("--build-dir"), option("--target"), option("--exe-basename") + "-built"
        write(os.path.join(build, "psxzorvek_exe_name-%s.txt" % target), name + "\n")
        write(os.path.join(build, name), STAND_IN.format(root=root.replace("'", "'\\''")), 0o755)
        if nogen:
            for dirpath, _, files in os.walk(os.path.join(root, "generated")):
                for f in files:
                    os.remove(os.path.join(dirpath, f))
    sys.exit(status)


main()
