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
and those only their own file uses, which could be file-static. It counts the functions defined
under runtime/ that outside their own file only tests, benchmarks and tools/psxrun refer to:
built, but not reached by the program (the same "Kept for" comment keeps one for its later
caller; a test seam, named for tests, is counted apart). It fails when two headers under
runtime/ declare one function name with different parameter types (a caller that sees the
one declaration reaches another function than the other's definition), and when a program's own
objects (a test's fakes) define some of the symbols of an object of a library it links, but not
all: such a program links only while the linker happens not to pull that object, which differs
between build types (read from the build's build.ninja; an object replaced whole is counted).
Last, the rooms' name prefixes: a room's header states its prefix in a line
"// Prefix: fg_ (what it stands for)"; the check fails when two rooms state one prefix, or when a room defines a global function or
variable whose name begins with a prefix another room states (the longest stated prefix that
matches decides), but for the few names listed in GIVEN_NAMES.

    tools/layer_check.py [--build DIR] [--max-globals N] [--max-unreferenced N] [--max-test-only N]
                         [--report-only]
"""
import argparse
import collections
import glob
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Folders of the build whose objects are tests, benchmarks or the developers' runner: a function
# only they refer to is not reached by the program.
TEST_USERS = ("tests/", "bench/", "tools/psxrun/")
# Guest code under runtime/ (built by the cross compiler): its headers declare the guest's own
# functions, which share names with the host's.
GUEST_CODE = ("runtime/bios/kernel",)
# Libraries runtime/core may not name (the core grep).
CORE_FORBIDDEN = ("psx_host", "psx_state", "psx_netplay", "psx_mods", "psx_overlays", "psx_debug")
HIDDEN_DATA = ("_ZTV", "_ZTI", "_ZTS", "_ZGV")   # vtables, typeinfo, guard variables
# Folders whose subfolders are one room for the prefix check: the debug server's part folders and
# the launcher pages' folders.
ONE_ROOM = ("runtime/debug/server", "runtime/launcher/ui")
# Names that keep a prefix another room states: (name, the room defining it) -> why it lives there.
GIVEN_NAMES = {
    ("fg_reproject", "runtime/gpu/gl/frame_gen"):
        "frame generation's reprojection step, drawn with the renderer's programs and targets",
    ("rp_is_car", "runtime/gpu/framegen"):
        "the reprojection's question whether a triangle moves on its own, answered from the fit",
    ("rp_mod_journal", "runtime/core/bus"):
        "the render-pass journal of the mod arena's pages (rp_ is not reprojection here)",
    ("hiw_capture_size", "runtime/gpu/gl/present"):
        "the presenter's capture size when the high-resolution window is on",
    ("handle_server_json", "runtime/netplay/lobby"):
        "the online lobby's dispatcher of the server's messages (handle_ is not the debug server's here)",
}
PREFIX_LINE = re.compile(r"^//\s*Prefix:\s*([A-Za-z][A-Za-z0-9]*_(?:[A-Za-z0-9]+_)*)(?:\s|$)", re.M)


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


TOKENS = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)


def strip_comments_and_strings(text):
    """The text with comments blanked and string and character literals emptied, in one pass (a
    quote inside a comment or a character literal starts no string); lines keep their numbers."""
    def blank(m):
        t = m.group(0)
        if t[0] in "\"'":
            return t[0] * 2
        return " " + "\n" * t.count("\n")
    return TOKENS.sub(blank, text)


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


def symbol_users(libs, build):
    """symbol -> {(where, object)} of every object of the build that needs it: where is a
    library's name, or the path of a program's or test's object or archive below build."""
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
        rel = os.path.relpath(path, build)
        # The runtime's own objects are read through their archives; a test that compiles a
        # runtime source again holds a copy of it, not a user.
        if path.endswith(".o") and (rel.startswith("runtime/") or "/__/" in rel and "runtime/" in rel):
            continue
        for obj, kind, sym in nm_members(path):
            if kind == "U":
                needed_by[sym].add((rel, obj))
    return needed_by


def runtime_functions(libs, needed_by):
    """(lib, obj, symbol, users) for every function a library of runtime/ exports, with the
    objects outside its own that need it."""
    for lib in libs.values():
        if "/runtime/" not in lib.path:
            continue
        for sym, (obj, kind) in lib.defined.items():
            if kind == "T":
                yield lib.name, obj, sym, {u for u in needed_by.get(sym, ()) if u != (lib.name, obj)}


def unreferenced_functions(libs, needed_by):
    """Exported functions that no other object of the build (libraries, programs, tests) needs."""
    rows = []
    for lib in libs.values():
        for sym, (obj, kind) in lib.defined.items():
            if kind != "T":
                continue
            users = {u for u in needed_by.get(sym, ()) if u != (lib.name, obj)}
            if not users:
                rows.append((lib.name, obj, sym))
    return rows


def test_only_functions(libs, needed_by):
    """Functions of runtime/ that, outside their own file, only tests, benchmarks and psxrun need."""
    def test_user(user):
        return user[0].startswith(TEST_USERS)
    return [(lib, obj, sym) for lib, obj, sym, users in runtime_functions(libs, needed_by)
            if users and all(test_user(u) for u in users)]


_SOURCES = {}


def strong_definitions(path, cache):
    """{symbol: object} of the strong definitions of an archive or object (cached by path)."""
    if path not in cache:
        defs = {}
        for obj, kind, sym in nm_members(path):
            if kind in "TDBRG":
                defs.setdefault(sym, obj)
        cache[path] = defs
    return cache[path]


def member_definitions(defs):
    """{object: set of symbols} from a strong_definitions map of an archive."""
    out = collections.defaultdict(set)
    for sym, obj in defs.items():
        out[obj].add(sym)
    return out


def linked_programs(build):
    """(program, own objects, archives of the build) of every executable build.ninja links."""
    path = os.path.join(build, "build.ninja")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().replace("$\n", "").splitlines()
    out = []
    for i, line in enumerate(lines):
        if not line.startswith("build ") or "_EXECUTABLE_LINKER__" not in line:
            continue
        head, _, inputs = line[len("build "):].partition(": ")
        explicit = inputs.split("||", 1)[0].split(" | ", 1)[0].split()[1:]
        objects = [os.path.join(build, o) for o in explicit if o.endswith(".o")]
        archives = []
        for var in lines[i + 1:]:
            if not var.startswith("  "):
                break
            name, _, value = var.strip().partition(" = ")
            if name == "LINK_LIBRARIES":
                for word in value.split():
                    a = word if os.path.isabs(word) else os.path.join(build, word)
                    if word.endswith(".a") and os.path.realpath(a).startswith(os.path.realpath(build) + os.sep) \
                            and "/_deps/" not in a and os.path.exists(a) and a not in archives:
                        archives.append(a)
        out.append((head.split()[0], [o for o in objects if os.path.exists(o)], archives))
    return out


def duplicate_definitions(build):
    """(program, symbol, own object, archive, its object) for each symbol a program's own objects
    define strongly that an archive of the build it links defines too, and ((program, archive,
    object), ...) of the archive objects the program's own replace whole. An object whose every
    strong symbol the program defines is never taken from the archive, so the program links in
    every build type (a test's complete fake of an object, or a second build of its source);
    one the program defines only part of is taken as soon as anything needs the rest, and its
    duplicates then stop the link."""
    cache, rows, whole = {}, [], []
    members = {}
    for program, objects, archives in linked_programs(build):
        own = {}
        for o in objects:
            for sym, _ in strong_definitions(o, cache).items():
                own.setdefault(sym, os.path.relpath(o, build))
        for a in archives:
            if a not in members:
                members[a] = member_definitions(strong_definitions(a, cache))
            for member, syms in members[a].items():
                shared = syms & own.keys()
                if not shared:
                    continue
                if shared == syms:
                    whole.append((program, os.path.relpath(a, build), member))
                    continue
                for sym in shared:
                    rows.append((program, sym, own[sym], os.path.relpath(a, build), member))
    return rows, whole


def find_source(obj, roots):
    """The source file an archive member was compiled from (names are unique in the tree)."""
    key = tuple(roots)
    if key not in _SOURCES:
        index = {}
        for root in roots:
            for folder, dirs, files in os.walk(root):
                dirs[:] = [d for d in dirs if not d.startswith("build")]
                for f in files:
                    index.setdefault(f, os.path.join(folder, f))
        _SOURCES[key] = index
    return _SOURCES[key].get(obj[:-2] if obj.endswith(".o") else obj)


def kept_for_a_caller(lines, at):
    """A comment above line `at`, in the same paragraph, says the function is kept for a caller to
    come (one such comment may stand above a run of definitions)."""
    i = at - 1
    while i >= 0 and lines[i].strip():
        if lines[i].lstrip().startswith("// Kept for"):
            return True
        i -= 1
    return False


def definition_sites(rows, roots):
    """(lib, obj, symbol, identifier, source lines, code lines naming it) for each of rows but
    constructors and destructors, which are called where objects are made and go."""
    dem = demangle([s for _, _, s in rows])
    texts = {}
    for lib, obj, sym in rows:
        ident = base_identifier(dem[sym])
        owner = dem[sym].split("(", 1)[0].rsplit("::", 2)
        if ident.startswith("~") or (len(owner) > 1 and owner[-2].endswith(ident)):
            continue
        path = find_source(obj, roots)
        if path not in texts:
            with open(path, encoding="utf-8", errors="replace") if path else open(os.devnull) as f:
                raw = f.read()
            texts[path] = (raw.splitlines(), strip_comments_and_strings(raw).splitlines())
        raw_lines, code_lines = texts[path]
        where = [i for i, line in enumerate(code_lines) if re.search(r"\b%s\b" % re.escape(ident), line)]
        yield lib, obj, sym, ident, raw_lines, where


def classify_unreferenced(rows, roots):
    """Splits the unreferenced exports: (lib, obj, symbol, class) with class 'nowhere' (no file
    refers to it), 'kept' (referenced nowhere, kept for a caller to come) or 'own file'."""
    out = []
    for lib, obj, sym, _, raw_lines, where in definition_sites(rows, roots):
        if len(where) > 1:
            kind = "own file"
        elif where and kept_for_a_caller(raw_lines, where[0]):
            kind = "kept"
        else:
            kind = "nowhere"
        out.append((lib, obj, sym, kind))
    return out


def classify_test_only(rows, roots):
    """(lib, obj, symbol, class) with class 'own file' (its own file calls it too, so the program
    reaches it there), 'seam' (named for tests), 'kept' (a comment names its caller to come) or
    'test only'."""
    out = []
    for lib, obj, sym, ident, raw_lines, where in definition_sites(rows, roots):
        if len(where) > 1:
            kind = "own file"
        elif "test" in ident.lower():
            kind = "seam"
        elif where and kept_for_a_caller(raw_lines, where[0]):
            kind = "kept"
        else:
            kind = "test only"
        out.append((lib, obj, sym, kind))
    return out


BUILTIN_WORDS = {"int", "char", "long", "short", "unsigned", "signed", "double", "float", "bool", "void", "const",
                 "volatile", "struct", "enum", "auto"}
TYPE_TOKENS = re.compile(r"\w+|::|\.\.\.|[^\s\w]")
DECLARATION = re.compile(r"^(?:(?:extern|static|inline|constexpr)\s+)*(?P<ret>[\w:<>,\s*&]+?[\s*&])"
                         r"(?P<name>[A-Za-z_]\w*)\s*\((?P<params>.*)\)\s*(?:const\s*)?(?:noexcept\s*)?"
                         r"(?:PSX_PRINTF\s*\([^)]*\)\s*)?$", re.S)


def split_top(text, sep=","):
    """text split at sep outside brackets."""
    out, depth, cur = [], 0, ""
    for ch in text:
        depth += ch in "(<[{"
        depth -= ch in ")>]}"
        if ch == sep and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur)
    return out


def parameter_types(text):
    """The parameter list with names and default values taken out: 'const uint32_t *, int'."""
    def one(p):
        p = split_top(p, "=")[0].strip()
        pointer = re.match(r"(.*?)\(\s*([*&])\s*\w*\s*\)\s*\((.*)\)\s*$", p, re.S)   # (*name)(params)
        if pointer:
            return "%s(%s)(%s)" % (one(pointer.group(1)), pointer.group(2), parameter_types(pointer.group(3)))
        toks = TYPE_TOKENS.findall(p)
        named = lambda t: re.fullmatch(r"[A-Za-z_]\w*", t) and t not in BUILTIN_WORDS
        if "[" in toks:
            i = toks.index("[")
            if i > 1 and named(toks[i - 1]):
                del toks[i - 1]
        elif len(toks) >= 2 and named(toks[-1]) and toks[-2] != "::":
            toks.pop()
        return " ".join(toks)
    types = [one(p) for p in split_top(text)]
    return ", ".join(t for t in types if t != "void")


def header_declarations(path):
    """(qualified name, parameter types) of the free functions a header declares (or defines
    inline) at namespace scope."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_comments_and_strings(f.read())
    text = re.sub(r"^[ \t]*#.*(?:\\\n.*)*$", "", text, flags=re.M)   # preprocessor lines
    scopes, statements, start, paren = [], [], 0, 0
    for i, c in enumerate(text):
        if c in "()":
            paren += 1 if c == "(" else -1
            continue
        if paren or c not in ";{}":
            continue
        stmt = text[start:i].strip()
        start = i + 1
        at_namespace = all(kind == "ns" for kind, _ in scopes)
        names = [name for kind, name in scopes if name]
        if c == "}":
            if scopes:
                scopes.pop()
            continue
        if c == "{":
            ns = re.search(r"\bnamespace\s*([\w:]*)\s*$", stmt)
            if ns or re.search(r'\bextern\s*""\s*$', stmt):
                scopes.append(("ns", ns.group(1) if ns else ""))
                continue
            scopes.append(("body", ""))
        if at_namespace:
            statements.append((re.sub(r'^extern\s*""\s*', "", stmt), names))
    out = []
    for stmt, names in statements:
        if re.match(r"(typedef|using|return|friend|template|static_assert)\b", stmt) or "operator" in stmt:
            continue
        m = DECLARATION.match(stmt)
        if not m or re.search(r"\b(return|else|if|while|for|switch|case|new|delete|sizeof)\b", m.group("ret")):
            continue
        out.append(("::".join(names + [m.group("name")]), parameter_types(m.group("params"))))
    return out


def conflicting_declarations(root):
    """{name: [(parameter types, header), ...]} for every function name that two headers under
    root declare with different parameter types (an overload set within one header is meant)."""
    seen = collections.defaultdict(set)
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not os.path.join(folder, d).endswith(GUEST_CODE))
        for name in sorted(files):
            if name.endswith(".h"):
                path = os.path.join(folder, name)
                for fn, params in header_declarations(path):
                    seen[fn].add((params, os.path.relpath(path, os.path.dirname(root))))
    out = {}
    for fn, decls in seen.items():
        by_header = collections.defaultdict(set)
        for params, header in decls:
            by_header[header].add(params)
        if len(by_header) > 1 and len({p for p, _ in decls}) > 1:
            out[fn] = sorted(decls)
    return out


def room_of(path):
    """The room of a file, its path relative to the folder holding runtime/: its folder, the debug
    server's part folders as one, and for a header of runtime/include the room it stands for
    (runtime/include/gpu/front/gpu.h -> runtime/gpu/front)."""
    parts = os.path.dirname(path).split(os.sep)
    if parts[:2] == ["runtime", "include"]:
        parts = ["runtime"] + parts[2:]
    room = "/".join(parts)
    for whole in ONE_ROOM:
        if room == whole or room.startswith(whole + "/"):
            return whole
    return room


def stated_prefixes(root):
    """(prefix, room, header) for every prefix a header under root states."""
    out = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not os.path.join(folder, d).endswith(GUEST_CODE))
        for name in sorted(files):
            if name.endswith(".h"):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    found = PREFIX_LINE.findall(f.read())
                rel = os.path.relpath(path, os.path.dirname(root))
                out += [(p, room_of(rel), rel) for p in found]
    return out


def source_room(obj, roots):
    """The room of the source an archive member was compiled from, or None."""
    path = find_source(obj, roots)
    if not path:
        return None
    top = next((r for r in roots if path.startswith(os.path.join(r, ""))), None)
    return room_of(os.path.relpath(path, os.path.dirname(top) if top else ROOT))


def prefix_failures(libs, stated, roots):
    """Lines saying where the stated prefixes fail: one prefix stated twice (by two rooms or in one
    header), a global name in a room other than the one stating its longest matching prefix, and a
    name of GIVEN_NAMES whose prefix is stated but that its room no longer defines."""
    out, owner = [], {}
    headers = collections.defaultdict(list)
    for prefix, room, header in stated:
        headers[prefix].append(header)
        owner[prefix] = (room, header)
    for prefix, where in sorted(headers.items()):
        where = sorted(set(where))
        if len(where) > 1:   # the names are not checked against a prefix whose room is unclear
            out.append("prefix %s is stated in %s" % (prefix, " and in ".join(where)))
            del owner[prefix]
    per_header = collections.Counter(h for _, _, h in stated)
    out += ["%s states %d prefixes" % (h, n) for h, n in sorted(per_header.items()) if n > 1]
    by_length = sorted(owner, key=len, reverse=True)
    longest = lambda name: next((p for p in by_length if name.startswith(p)), None)
    given_used = set()
    for lib in libs.values():
        syms = [s for s, (_, kind) in lib.defined.items() if not s.startswith(HIDDEN_DATA)]
        dem = demangle(syms)
        for sym in syms:
            name = dem[sym].split("(", 1)[0]
            if not re.fullmatch(r"[A-Za-z_]\w*", name):   # qualified names: their scope says where
                continue
            prefix = longest(name)
            if prefix is None:
                continue
            room = source_room(lib.defined[sym][0], roots) or "(%s)" % lib.name
            if room == owner[prefix][0]:
                continue
            if (name, room) in GIVEN_NAMES:
                given_used.add((name, room))
                continue
            out.append("%s in %s begins with %s, the prefix %s states" % (name, room, prefix, owner[prefix][1]))
    out += ["GIVEN_NAMES lists %s in %s, but that room defines no such name under another room's %s" %
            (name, room, longest(name))
            for name, room in sorted(set(GIVEN_NAMES) - given_used) if longest(name)]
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
    ap.add_argument("--max-test-only", type=int, default=None,
                    help="fail above this many runtime functions only tests, benchmarks and psxrun call "
                         "(kept ones and test seams aside)")
    ap.add_argument("--list-test-only", action="store_true",
                    help="list the runtime functions only tests, benchmarks and psxrun call")
    ap.add_argument("--headers", default=os.path.join(ROOT, "runtime"),
                    help="folder whose headers must not declare one function with different parameters")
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

    needed_by = symbol_users(libs, args.build)
    unref = classify_unreferenced(unreferenced_functions(libs, needed_by), args.sources.split(","))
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

    tested = classify_test_only(test_only_functions(libs, needed_by), args.sources.split(","))
    kinds = collections.Counter(k for _, _, _, k in tested)
    print("layer check: runtime functions only tests, benchmarks and psxrun call: %d (and %d kept for a caller "
          "to come, %d test seams, %d their own file calls too)"
          % (kinds["test only"], kinds["kept"], kinds["seam"], kinds["own file"]))
    if args.list_test_only:
        dem = demangle([s for _, _, s, _ in tested])
        for lib, obj, sym, kind in sorted(tested, key=lambda r: (r[3], r[0], r[1], r[2])):
            print("    %-9s %s %s %s" % (kind, lib, obj, dem[sym]))
    if args.max_test_only is not None and kinds["test only"] > args.max_test_only:
        failures += 1
        print("layer check: FAIL: more than %d runtime functions only tests, benchmarks and psxrun call "
              "(--list-test-only names them; a comment \"Kept for\" beside one names its later caller)"
              % args.max_test_only)

    clashes = conflicting_declarations(args.headers)
    for fn, decls in sorted(clashes.items()):
        failures += 1
        print("layer check: FAIL: %s is declared with different parameters: %s" % (
            fn, "; ".join("(%s) in %s" % d for d in decls)))

    dups, whole = duplicate_definitions(args.build)
    dem = demangle(sorted({r[1] for r in dups}))
    by_program = collections.defaultdict(list)
    for row in dups:
        by_program[row[0]].append(row)
    for program, rows in sorted(by_program.items()):
        failures += 1
        print("layer check: FAIL: %s defines %d symbol(s) of library objects it does not replace whole (it "
              "links only while the linker leaves those objects out):" % (program, len(rows)))
        for _, sym, own, archive, member in sorted(rows, key=lambda r: r[1])[: args.show]:
            print("    %s  (%s; %s in %s)" % (dem[sym], own, member, archive))
        if len(rows) > args.show:
            print("    ... %d more" % (len(rows) - args.show))
    print("layer check: programs whose own objects define part of a library's object: %d (and %d objects "
          "replaced whole, in %d programs)" % (len(by_program), len(whole), len({w[0] for w in whole})))

    stated = stated_prefixes(args.headers)
    print("layer check: name prefixes the rooms state: %d (%d names keep another room's prefix)" %
          (len(stated), len(GIVEN_NAMES)))
    for prefix, room, header in sorted(stated):
        print("  %-20s %s" % (prefix, header))
    for line in prefix_failures(libs, stated, args.sources.split(",")):
        failures += 1
        print("layer check: FAIL: " + line)

    if failures and not args.report_only:
        print("layer check: %d failure(s)" % failures)
        return 1
    print("layer check: passed" if not failures else "layer check: %d failure(s) (report only)" % failures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
