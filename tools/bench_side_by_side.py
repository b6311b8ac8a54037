#!/usr/bin/env python3
"""Runs the same benchmarks from two build folders in turn, several rounds, and prints the best
figure of each build and their ratio, so that both are measured in one run on one machine.

    tools/bench_side_by_side.py OLD_BUILD NEW_BUILD [--rounds N] [BENCH:FILTER:COUNTER ...]

Each item names a benchmark program in bin/, a benchmark filter and the counter to compare
(a rate: higher is better). The default items are the interpreter's.
"""
import argparse
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

DEFAULT_ITEMS = [
    "interp_bench:BM_InterpretedLoop/pgxp:0:guest_insns_per_s",
    "interp_bench:BM_InterpretedLoop/pgxp:1:guest_insns_per_s",
    "kit_sample_bench:BM_KitSample:guest_insns_per_s",
    "translated_bench:BM_TestGameInterpreted:items_per_second",
]

def measure(build: Path, program: str, bench_filter: str, counter: str) -> float:
    """One short run of one benchmark; the counter's value."""
    exe = build / "bin" / program
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([str(exe), "--benchmark_filter=^" + re.escape(bench_filter) + "$", "--benchmark_min_time=0.3",
                        "--benchmark_out=" + out.name, "--benchmark_out_format=json"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        data = json.load(open(out.name))
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration" and counter in b:
            return float(b[counter])
    raise RuntimeError(f"{program} {bench_filter}: no counter {counter}")


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old", type=Path)
    ap.add_argument("new", type=Path)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("items", nargs="*", default=DEFAULT_ITEMS)
    args = ap.parse_args()
    for item in args.items:
        program, rest = item.split(":", 1)
        bench_filter, counter = rest.rsplit(":", 1)
        best = {"old": 0.0, "new": 0.0}
        for _ in range(args.rounds):
            for side, build in (("old", args.old), ("new", args.new)):
                best[side] = max(best[side], measure(build, program, bench_filter, counter))
        ratio = best["new"] / best["old"] if best["old"] else float("nan")
        print(f"{program} {bench_filter} {counter}: before {best['old'] / 1e6:.2f} M/s, "
              f"after {best['new'] / 1e6:.2f} M/s, ratio {ratio:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
