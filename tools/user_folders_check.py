#!/usr/bin/env python3
"""Shows that a test run leaves the user's own folders as it found them.

    user_folders_check.py snapshot FILE   records them (before the tests)
    user_folders_check.py check FILE      compares them with the record (after the tests)

The folders are those of the user who starts the run, read from the environment at the
snapshot: the program's state folder ($PSX_STATE_DIR, else $XDG_STATE_HOME/psxzorvek, else
~/.local/state/psxzorvek) with everything in it, and the entries directly in HOME and in the
XDG state, cache, config and data folders (a new or removed name, a top-level file rewritten).
The inside of other programs' folders there (a compiler cache other builds share) is not looked
at. The check prints each difference and exits 1 when there is one.
"""
import json
import os
import sys


def state_folder(env):
    if env.get("PSX_STATE_DIR"):
        return env["PSX_STATE_DIR"]
    if env.get("XDG_STATE_HOME"):
        return os.path.join(env["XDG_STATE_HOME"], "psxzorvek")
    return os.path.join(env.get("HOME", ""), ".local", "state", "psxzorvek")


def watched(env):
    """(folder, whole tree?) pairs."""
    home = env.get("HOME", "")
    folders = [(state_folder(env), True)]
    if home:
        folders.append((home, False))
    for var, default in (("XDG_STATE_HOME", ".local/state"), ("XDG_CACHE_HOME", ".cache"),
                         ("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share")):
        folder = env.get(var) or (os.path.join(home, default) if home else "")
        if folder:
            folders.append((folder, False))
    return folders


def entry(path):
    st = os.lstat(path)
    if os.path.isdir(path) and not os.path.islink(path):
        return "folder"
    return "file %d bytes, modified %d" % (st.st_size, st.st_mtime_ns)


def listing(folder, whole):
    """Every entry below folder (whole) or directly in it, by its path relative to folder; one
    removed while it is read is left out."""
    found = {}
    if not os.path.isdir(folder):
        return found
    if whole:
        paths = [os.path.join(top, name) for top, dirs, files in os.walk(folder) for name in dirs + files]
    else:
        paths = [os.path.join(folder, name) for name in os.listdir(folder)]
    for path in paths:
        try:
            found[os.path.relpath(path, folder)] = entry(path)
        except FileNotFoundError:
            pass
    return found


def record(folders):
    return [{"folder": f, "whole": w, "exists": os.path.isdir(f), "entries": listing(f, w)} for f, w in folders]


def differences(before):
    lines = []
    for was in before:
        folder = was["folder"]
        now = listing(folder, was["whole"])
        if was["exists"] != os.path.isdir(folder):
            lines.append("%s %s" % (folder, "was made" if not was["exists"] else "was removed"))
        for name in sorted(set(was["entries"]) | set(now)):
            old, new = was["entries"].get(name), now.get(name)
            if old == new:
                continue
            path = os.path.join(folder, name)
            if old is None:
                lines.append("%s appeared (%s)" % (path, new))
            elif new is None:
                lines.append("%s disappeared" % path)
            else:
                lines.append("%s changed (%s, was %s)" % (path, new, old))
    return lines


def main(argv):
    if len(argv) != 3 or argv[1] not in ("snapshot", "check"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if argv[1] == "snapshot":
        with open(argv[2], "w") as f:
            json.dump(record(watched(os.environ)), f)
        return 0
    try:
        with open(argv[2]) as f:
            before = json.load(f)
    except (OSError, ValueError) as e:
        print("user folders: no record of them before the tests (%s)" % e, file=sys.stderr)
        return 1
    lines = differences(before)
    for line in lines:
        print("user folders: the tests changed %s" % line, file=sys.stderr)
    if lines:
        return 1
    print("user folders: unchanged (%s)" % ", ".join(b["folder"] for b in before))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
