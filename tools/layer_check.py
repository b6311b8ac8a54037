#!/usr/bin/env python3
"""Checks the runtime's library layers against the built static libraries.

The declared order lives in runtime/layers.txt (bottom first; names on one line stand side by
side and may not name each other). For every library the check reads the symbols its archive
defines and needs (nm), prints the arrows to the libraries it names, and fails when an arrow
climbs or stands sideways, or when the arrows form a cycle. It also prints the count of exported
mutable globals, checks that no source file under runtime/core names a function or variable of
the libraries above the state layer's floor (host, state, netplay, mods, overlays, debug), and
counts exported functions that nothing outside their own file refers to: those referenced nowhere
at all (unless the comment above the definition says what they are "Kept for": a caller to come)
and those only their own file uses, which could be file-static.

    tools/layer_check.py [--build DIR] [--max-globals N] [--max-unreferenced N] [--report-only]
"""
import argparse
import collections
import glob
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Libraries runtime/core may not name (the core grep).
CORE_FORBIDDEN = ("psx_host", "psx_state", "psx_netplay", "psx_mods", "psx_overlays", "psx_debug")
HIDDEN_DATA = ("_ZTV", "_ZTI", "_ZTS", "_ZGV")   # vtables, typeinfo, guard variables


def read_layers(path):
    """[[name, ...], ...] bottom first."""
    layers = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if line:
                layers.append(line)
    return layers


def find_archive(build, name):
    hits = [p for p in glob.glob(os.path.join(build, "**", "lib%s.a" % name), recursive=True)
            if "/_deps/" not in p]
    return sorted(hits, key=len)[0] if hits else None


def nm_members(path):
    """Yields (object, type, symbol) for every symbol line of an archive or object."""
    out = subprocess.run(["nm", "-A", "-P", path], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        head, sep, rest = line.partition(": ")
        fields = rest.split()
        if not sep or len(fields) < 2:
            continue
        obj = head[head.rfind("[") + 1:-1] if head.endswith("]") else os.path.basename(head)
        yield obj, fields[1], fields[0]


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                         check=True).stdout.splitlines()
    return dict(zip(names, out))


class Lib:
    def __init__(self, name, path):
        self.name, self.path = name, path
        self.defined = {}                         # symbol -> (object, type)
        self.needed = collections.defaultdict(set)   # symbol -> objects
        for obj, kind, sym in nm_members(path):
            if kind == "U":
                self.needed[sym].add(obj)
            elif kind in "TDBRG":                 # strong definitions only
                self.defined.setdefault(sym, (obj, kind))


def find_cycles(edges):
    """Strongly connected components with more than one member (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return out


def strip_comments_and_strings(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    return re.sub(r'"(\\.|[^"\\])*"', '""', text)


def base_identifier(demangled):
    """The unqualified name of a demangled symbol: 'ns::f(int)' -> 'f'."""
    name = demangled.split("(", 1)[0]
    name = re.sub(r"<.*>|\[abi:[^\]]*\]", "", name)
    return name.rsplit("::", 1)[-1].strip()


def core_grep(libs, core_dir, forbidden):
    """(file, line, identifier, library) for every name of a forbidden library in runtime/core."""
    names, allowed = {}, set()
    for lib in libs.values():
        dem = demangle(list(lib.defined))
        for sym in lib.defined:
            ident = base_identifier(dem[sym])
            # Names with an underscore: members with plain words ('clear') are not told apart.
            if not re.fullmatch(r"[A-Za-z]\w*_\w+", ident):
                continue
            if lib.name in forbidden:
                names.setdefault(ident, lib.name)
            else:
                allowed.add(ident)
    names = {k: v for k, v in names.items() if k not in allowed}
    if not names:
        return []
    pattern = re.compile(r"\b(" + "|".join(sorted(map(re.escape, names), key=len, reverse=True)) + r")\b")
    hits = []
    for path in sorted(glob.glob(os.path.join(core_dir, "**", "*"), recursive=True)):
        if not path.endswith((".cpp", ".h", ".c", ".S")):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = strip_comments_and_strings(f.read())
        for lineno, line in enumerate(text.splitlines(), 1):
            for m in pattern.finditer(line):
                hits.append((os.path.relpath(path, ROOT), lineno, m.group(1), names[m.group(1)]))
    return hits


def exported_globals(libs):
    """Exported mutable data of the runtime's own libraries (runtime/)."""
    rows = []
    for lib in libs.values():
        if "/runtime/" not in lib.path:
            continue
        for sym, (obj, kind) in lib.defined.items():
            if kind in "BDG" and not sym.startswith(HIDDEN_DATA):
                rows.append((lib.name, obj, sym))
    return rows


def unreferenced_functions(libs, build):
    """Exported functions that no other object of the build (libraries, programs, tests) needs."""
    needed_by = collections.defaultdict(set)
    for lib in libs.values():
        for sym, objs in lib.needed.items():
            for o in objs:
                needed_by[sym].add((lib.name, o))
    archives = {lib.path for lib in libs.values()}
    others = [p for p in glob.glob(os.path.join(build, "**", "*.o"), recursive=True) if "/_deps/" not in p]
    others += [p for p in glob.glob(os.path.join(build, "**", "*.a"), recursive=True)
               if "/_deps/" not in p and p not in archives]
    for path in others:
        if "/runtime/" in path and path.endswith(".o"):
            continue   # the runtime's own objects are read through their archives
        for obj, kind, sym in nm_members(path):
            if kind == "U":
                needed_by[sym].add((path, obj))
    rows = []
    for lib in libs.values():
        for sym, (obj, kind) in lib.defined.items():
            if kind != "T":
                continue
            users = {u for u in needed_by.get(sym, ()) if u != (lib.name, obj)}
            if not users:
                rows.append((lib.name, obj, sym))
    return rows


def find_source(obj, roots):
    """The source file an archive member was compiled from (names are unique in the tree)."""
    name = obj[:-2] if obj.endswith(".o") else obj
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith("build")]
            if name in files:
                return os.path.join(folder, name)
    return None


def kept_for_a_caller(lines, at):
    """A comment above line `at`, in the same paragraph, says the function is kept for a caller to
    come (one such comment may stand above a run of definitions)."""
    i = at - 1
    while i >= 0 and lines[i].strip():
        if lines[i].lstrip().startswith("// Kept for"):
            return True
        i -= 1
    return False


def classify_unreferenced(rows, roots):
    """Splits the unreferenced exports: (lib, obj, symbol, class) with class 'nowhere' (no file
    refers to it), 'kept' (referenced nowhere, kept for a caller to come) or 'own file'."""
    dem = demangle([s for _, _, s in rows])
    texts, out = {}, []
    for lib, obj, sym in rows:
        ident = base_identifier(dem[sym])
        owner = dem[sym].split("(", 1)[0].rsplit("::", 2)
        if ident.startswith("~") or (len(owner) > 1 and owner[-2].endswith(ident)):
            continue   # constructors and destructors are called where objects are made and go
        path = find_source(obj, roots)
        if path not in texts:
            with open(path, encoding="utf-8", errors="replace") if path else open(os.devnull) as f:
                raw = f.read()
            texts[path] = (raw.splitlines(), strip_comments_and_strings(raw).splitlines())
        raw_lines, code_lines = texts[path]
        where = [i for i, line in enumerate(code_lines) if re.search(r"\b%s\b" % re.escape(ident), line)]
        if len(where) > 1:
            kind = "own file"
        elif where and kept_for_a_caller(raw_lines, where[0]):
            kind = "kept"
        else:
            kind = "nowhere"
        out.append((lib, obj, sym, kind))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--layers", default=os.path.join(ROOT, "runtime", "layers.txt"))
    ap.add_argument("--core-dir", default=os.path.join(ROOT, "runtime", "core"))
    ap.add_argument("--core-forbidden", default=",".join(CORE_FORBIDDEN),
                    help="libraries whose names runtime/core may not use (comma-separated)")
    ap.add_argument("--max-globals", type=int, default=None, help="fail above this many exported mutable globals")
    ap.add_argument("--show", type=int, default=8, help="symbols shown per climbing arrow")
    ap.add_argument("--list-unreferenced", action="store_true", help="list the unreferenced exported functions")
    ap.add_argument("--sources", default=",".join(os.path.join(ROOT, d) for d in ("runtime", "generated", "znet")),
                    help="folders holding the libraries' sources (comma-separated), read for uses inside a file")
    ap.add_argument("--max-unreferenced", type=int, default=None,
                    help="fail above this many exported functions referenced nowhere (kept ones aside)")
    ap.add_argument("--report-only", action="store_true", help="print everything, exit 0")
    args = ap.parse_args()

    layers = read_layers(args.layers)
    rank, libs = {}, {}
    for level, names in enumerate(layers):
        for name in names:
            rank[name] = level
            path = find_archive(args.build, name)
            if path:
                libs[name] = Lib(name, path)
    if not libs:
        print("layer check: no library of %s is built in %s" % (args.layers, args.build), file=sys.stderr)
        return 2

    owner = {}
    for lib in libs.values():
        for sym in lib.defined:
            owner.setdefault(sym, lib.name)

    failures = 0
    edges = collections.defaultdict(dict)
    for lib in libs.values():
        for sym, objs in lib.needed.items():
            dst = owner.get(sym)
            if dst and dst != lib.name:
                edges[lib.name].setdefault(dst, []).append((sym, sorted(objs)))

    print("layer check: declared order, bottom first: " + " | ".join(" ".join(n) for n in layers))
    for level, names in enumerate(layers):
        for name in names:
            if name not in libs:
                continue
            arrows = edges.get(name, {})
            parts = ["%s (%d)" % (d, len(s)) for d, s in sorted(arrows.items(), key=lambda kv: rank[kv[0]])]
            print("  %-24s -> %s" % (name, ", ".join(parts) if parts else "(nothing)"))
    for src, arrows in sorted(edges.items()):
        for dst, syms in sorted(arrows.items()):
            if rank[dst] < rank[src]:
                continue
            failures += 1
            way = "climbs" if rank[dst] > rank[src] else "stands sideways"
            print("layer check: FAIL: %s -> %s %s (%d symbols):" % (src, dst, way, len(syms)))
            dem = demangle([s for s, _ in syms])
            for sym, objs in sorted(syms)[: args.show]:
                print("    %s  (from %s)" % (dem[sym], ", ".join(objs)))
            if len(syms) > args.show:
                print("    ... %d more" % (len(syms) - args.show))
    cycles = find_cycles({k: set(v) for k, v in edges.items()})
    for comp in cycles:
        failures += 1
        print("layer check: FAIL: link cycle: " + " <-> ".join(comp))

    hits = core_grep(libs, args.core_dir, set(args.core_forbidden.split(",")))
    for path, lineno, ident, lib in hits[:40]:
        print("layer check: FAIL: %s:%d names %s of %s" % (path, lineno, ident, lib))
    if len(hits) > 40:
        print("layer check: ... %d more names in runtime/core" % (len(hits) - 40))
    failures += 1 if hits else 0

    globals_rows = exported_globals(libs)
    print("layer check: exported mutable globals: %d" % len(globals_rows))
    by_lib = collections.Counter(r[0] for r in globals_rows)
    print("  " + ", ".join("%s %d" % kv for kv in by_lib.most_common()))
    if args.max_globals is not None and len(globals_rows) > args.max_globals:
        failures += 1
        print("layer check: FAIL: more than %d exported mutable globals" % args.max_globals)

    unref = classify_unreferenced(unreferenced_functions(libs, args.build), args.sources.split(","))
    kinds = collections.Counter(k for _, _, _, k in unref)
    print("layer check: exported functions no other file refers to: %d" % len(unref))
    print("layer check: referenced nowhere: %d (and %d kept for a caller to come); used only in their own file: %d"
          % (kinds["nowhere"], kinds["kept"], kinds["own file"]))
    if args.list_unreferenced:
        dem = demangle([s for _, _, s, _ in unref])
        for lib, obj, sym, kind in sorted(unref, key=lambda r: (r[3], r[0], r[1], r[2])):
            print("    %-9s %s %s %s" % (kind, lib, obj, dem[sym]))
    if args.max_unreferenced is not None and kinds["nowhere"] > args.max_unreferenced:
        failures += 1
        print("layer check: FAIL: more than %d exported functions referenced nowhere" % args.max_unreferenced)

    if failures and not args.report_only:
        print("layer check: %d failure(s)" % failures)
        return 1
    print("layer check: passed" if not failures else "layer check: %d failure(s) (report only)" % failures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
