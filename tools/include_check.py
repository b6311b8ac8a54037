#!/usr/bin/env python3
"""Checks that runtime/include holds only headers that at least two rooms include, and that no
room includes another room's own headers.

A room is the folder of a source file: runtime/<layer>/ (the layer's own files) or
runtime/<layer>/<room>/ (with the sub-folders of the rooms in ONE_ROOM), a program's folder under
tools/, a variant under generated/, and znet/<room>/.
Tests and benchmarks are no rooms. A room includes a header when one of its files includes it,
directly or through other headers. Headers are included by their bare names, so every header
name must be unique. The check prints each header of runtime/include with the rooms that include
it, and fails when one is included by fewer than two rooms or when two headers share a name.
A znet room's own headers (those outside znet/include) are for its files alone: a file of
another room that includes one fails (under runtime/, a library's include folders say which of
its rooms' headers are public, and the compiler holds the rest).

    tools/include_check.py [--root DIR] [--quiet]
"""
import argparse
import collections
import os
import re
import sys

SOURCE_ENDINGS = (".cpp", ".c", ".cc", ".h", ".S")
ROOM_TREES = ("runtime", "tools", "generated", "znet")
# Rooms that keep their parts in sub-folders (psx_add_room_folders): each is one room, as the
# layer check counts it.
ONE_ROOM = ("runtime/debug/server", "runtime/launcher/ui")
SKIP_DIRS = {".git"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def source_files(root):
    for top in ROOM_TREES + ("tests", "bench"):
        for folder, dirs, names in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
            for name in sorted(names):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(folder, name), root)


def room_of(path):
    """The room a file belongs to, or None for tests, benchmarks and runtime/include."""
    parts = path.split(os.sep)
    if parts[0] == "runtime":
        if len(parts) < 3 or parts[1] == "include":
            return None
        room = "/".join(parts[:-1])
        return next((whole for whole in ONE_ROOM if room == whole or room.startswith(whole + "/")), room)
    if parts[0] in ("tools", "generated"):
        return "/".join(parts[:2]) if len(parts) > 2 else None
    if parts[0] == "znet":
        if len(parts) < 3 or parts[1] == "include":
            return None
        return "/".join(parts[:-1])
    return None


def owner_of(path):
    """The znet room whose own header a file is; None for znet/include and files elsewhere."""
    parts = path.split(os.sep)
    if parts[0] != "znet" or len(parts) < 3 or parts[1] == "include":
        return None
    return "/".join(parts[:2])


def short(room):
    return room[len("runtime/"):] if room.startswith("runtime/") else room


def resolve(name, including, by_name, files):
    """The file an include names: beside the includer first, then the one file of that name."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if beside in files:
        return beside
    hits = [f for f in by_name.get(os.path.basename(name), ()) if f.endswith(name)]
    return hits[0] if len(hits) == 1 else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--quiet", action="store_true", help="print the failures and the summary only")
    args = ap.parse_args()

    files = set(source_files(args.root))
    by_name = collections.defaultdict(list)
    for f in sorted(files):
        if f.endswith(".h"):
            by_name[os.path.basename(f)].append(f)
    includes = {}
    for f in files:
        with open(os.path.join(args.root, f), encoding="utf-8", errors="replace") as text:
            names = INCLUDE.findall(text.read())
        includes[f] = [h for h in (resolve(n, f, by_name, files) for n in names) if h]

    failures = 0
    reached_by = collections.defaultdict(set)
    for f in files:
        room = room_of(f)
        if room is None:
            continue
        seen, todo = set(), list(includes[f])
        while todo:
            h = todo.pop()
            if h not in seen:
                seen.add(h)
                todo.extend(includes.get(h, ()))
        for h in seen:
            reached_by[h].add(room)

    for f in sorted(files):
        mine = owner_of(f)
        if mine is None:
            continue
        for h in includes[f]:
            theirs = owner_of(h)
            if theirs is not None and theirs != mine:
                failures += 1
                print("include check: FAIL: %s includes %s, a header of room %s" % (f, h, short(theirs)))

    shared_root = os.path.join("runtime", "include") + os.sep
    shared = sorted(f for f in files if f.startswith(shared_root) and f.endswith(".h"))
    for name, paths in sorted(by_name.items()):
        runtime_paths = [p for p in paths if room_of(p) or p.startswith(shared_root)]
        if len(runtime_paths) > 1:
            failures += 1
            print("include check: FAIL: two headers named %s: %s" % (name, ", ".join(runtime_paths)))
    for h in shared:
        rooms = sorted(reached_by.get(h, ()))
        label = h[len(shared_root):]
        if len(rooms) < 2:
            failures += 1
            print("include check: FAIL: %s is included by %s; it belongs beside its code" %
                  (label, "one room (%s)" % short(rooms[0]) if rooms else "no room"))
        elif not args.quiet:
            print("  %-44s %2d rooms: %s" % (label, len(rooms), " ".join(short(r) for r in rooms)))
    print("include check: %d headers in runtime/include, %d of them included by fewer than two rooms" %
          (len(shared), sum(1 for h in shared if len(reached_by.get(h, ())) < 2)))
    if failures:
        print("include check: %d failure(s)" % failures)
        return 1
    print("include check: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
