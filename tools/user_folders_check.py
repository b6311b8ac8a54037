#!/usr/bin/env python3
"""Shows that a test run writes nothing of the user's own folders.

    user_folders_check.py snapshot FILE [--build DIR]   before the tests
    user_folders_check.py check FILE [--build DIR]      after the tests

Every test process runs with a HOME, XDG state, cache, config and data folders and a state
folder (PSX_STATE_DIR) of its own, inside the build's test home (cmake/PsxTesting.cmake), so
whatever a test writes as "the user's" lands there, and nothing the user runs beside the tests
writes there. With --build the check shows that this holds for the run: the environment ctest
gives every test (test_environment.cmake, each test's own ENVIRONMENT, read from ctest's list of
the build's tests) and the one of the CI's whole-program pass (gtest_programs.txt) name these
folders only inside the test home, and no source of the runtime, the tests or the tools finds the
user's home another way (the password database). It fails with a line for each breach.

The user's own folders, read from the environment at the snapshot (the program's state folder
with everything in it, the entries directly in HOME and in the XDG folders), are compared too.
Other programs of the user may write them during the run (a psxzorvek started beside the tests
writes its state folder), and no test is given them, so a difference there is told, not failed.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDER_VARS = ("HOME", "PSX_STATE_DIR", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME")
# Ways to find the user's home besides HOME.
# Looking up the user "nobody" (to own a file no test user may write) names no home of the user's.
PASSWORD_DATABASE = re.compile(r"\bgetpw(?:uid|ent)(?:_r)?\b|\bgetpwnam(?:_r)?\b(?!\s*\(\s*\"nobody\")|"
                               r"\bimport pwd\b|\bpwd\.getpw")
SOURCE_FOLDERS = ("runtime", "tests", "tools", "znet", "bench", "generated")
SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".h", ".hpp", ".py", ".sh", ".S")
INNER = "PSX_USER_FOLDERS_CHECK_LISTING"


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


def inside(path, folder):
    path, folder = os.path.realpath(path), os.path.realpath(folder)
    return path == folder or path.startswith(folder + os.sep)


def script_environment(path):
    """{variable: value} of the set(ENV{...} "...") lines of a CMake script."""
    out = {}
    with open(path, encoding="utf-8") as f:
        for m in re.finditer(r'set\(ENV\{(\w+)\}\s+"([^"]*)"\)', f.read()):
            out[m.group(1)] = m.group(2)
    return out


def ctest_environments(build):
    """(test, [NAME=value ...]) of every test ctest lists for build, from its ENVIRONMENT and
    ENVIRONMENT_MODIFICATION properties (a modification written as NAME=value)."""
    # ctest runs the build's own pre- and post-test commands (this check) even when it only
    # lists: the variable makes those runs do nothing.
    env = dict(os.environ, **{INNER: "1"})
    p = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True, env=env)
    start = p.stdout.find("{")
    if p.returncode != 0 or start < 0:
        raise RuntimeError("ctest could not list the tests of %s: %s" % (build, p.stderr.strip()))
    listing_, _ = json.JSONDecoder().raw_decode(p.stdout[start:])
    for test in listing_.get("tests", []):
        assignments = []
        for prop in test.get("properties", []):
            values = prop.get("value", [])
            values = values if isinstance(values, list) else [values]
            if prop.get("name") == "ENVIRONMENT":
                assignments += values
            elif prop.get("name") == "ENVIRONMENT_MODIFICATION":
                for v in values:
                    name, _, rest = v.partition("=")
                    op, _, value = rest.partition(":")
                    assignments.append("%s=%s" % (name, value) if op in ("set", "reset") else "%s=" % name)
        yield test.get("name", "?"), assignments


def password_database_users(root):
    hits = []
    for top in SOURCE_FOLDERS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if not d.startswith("build")]
            for name in files:
                if not name.endswith(SOURCE_ENDINGS) or os.path.join(folder, name) == os.path.abspath(__file__):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        if PASSWORD_DATABASE.search(line):
                            hits.append("%s:%d" % (os.path.relpath(path, root), n))
    return hits


def isolation_breaches(build, user_home, root=ROOT):
    """Lines naming each way a test process could be handed, or find, the user's own folders."""
    script = os.path.join(build, "test_environment.cmake")
    if not os.path.exists(script):
        return ["%s is missing: ctest gives the tests no home of their own" % script]
    env = script_environment(script)
    home = env.get("HOME", "")
    lines = []
    if not home or (user_home and inside(user_home, home)):
        lines.append("test_environment.cmake gives the tests HOME %r, not a home of their own" % home)
    for var in FOLDER_VARS:
        value = env.get(var)
        if value is None:
            lines.append("test_environment.cmake does not set %s for the tests" % var)
        elif home and not inside(value, home):
            lines.append("test_environment.cmake sets %s to %s, outside the test home %s" % (var, value, home))

    def check(where, assignments):
        for a in assignments:
            var, _, value = a.partition("=")
            if var in FOLDER_VARS and home and not inside(value or "/", home):
                lines.append("%s sets %s to %s, outside the test home %s" % (where, var, value, home))

    try:
        for test, assignments in ctest_environments(build):
            check("test %s" % test, assignments)
    except (RuntimeError, ValueError, OSError) as e:
        lines.append(str(e))
    programs = os.path.join(build, "gtest_programs.txt")
    if os.path.exists(programs):
        with open(programs, encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) < 3 or not fields[0]:
                    continue
                assignments = shlex.split(fields[2])
                named = {a.partition("=")[0] for a in assignments}
                for var in FOLDER_VARS:
                    if var not in named:
                        lines.append("gtest_programs.txt runs %s without its own %s" % (fields[0], var))
                check("gtest_programs.txt for %s" % fields[0], assignments)
    for hit in password_database_users(root):
        lines.append("%s reads the password database, which names the user's own home" % hit)
    return lines


def main(argv):
    if os.environ.get(INNER):
        return 0
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("step", choices=("snapshot", "check"))
    ap.add_argument("record")
    ap.add_argument("--build", help="the build whose tests run: their environment is checked")
    try:
        args = ap.parse_args(argv[1:])
    except SystemExit:
        return 2
    if args.step == "snapshot":
        # ctest starts this before it sets the tests' environment: HOME is still the user's.
        breaches = isolation_breaches(args.build, os.environ.get("HOME", "")) if args.build else []
        for line in breaches:
            print("user folders: %s" % line, file=sys.stderr)
        with open(args.record, "w") as f:
            json.dump({"home": os.environ.get("HOME", ""), "folders": record(watched(os.environ)),
                       "breaches": breaches}, f)
        return 1 if breaches else 0
    try:
        with open(args.record) as f:
            saved = json.load(f)
        before, breaches = saved["folders"], list(saved.get("breaches", []))
    except (OSError, ValueError, KeyError, TypeError) as e:
        print("user folders: no record of them before the tests (%s)" % e, file=sys.stderr)
        return 1
    # The environments were checked before the run (a listing now would overwrite the run's log).
    for line in breaches:
        print("user folders: %s" % line, file=sys.stderr)
    for line in differences(before):
        print("user folders: changed during the run, by a program that is not a test (no test runs with "
              "these folders): %s" % line)
    if breaches:
        return 1
    print("user folders: the tests ran with their own home%s; the user's are %s" % (
        " (checked)" if args.build else "", ", ".join(b["folder"] for b in before)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
