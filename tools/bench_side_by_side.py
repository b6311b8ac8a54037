#!/usr/bin/env python3
"""Runs the same benchmarks from two build folders in turn, several rounds, so that both are
measured in one run on one machine, and prints each build's best and median figure and the
ratio of the two builds.

    tools/bench_side_by_side.py OLD_BUILD NEW_BUILD [--rounds N] [BENCH:FILTER:COUNTER ...]

Each item names a benchmark program in bin/, a benchmark filter and the counter to compare
(a rate: higher is better; real_time or cpu_time, for benchmarks without a rate, is turned into
iterations per second). The default items are the interpreter's.

Each round runs both builds back to back, the order alternating between rounds, and the ratio
is the median of the rounds' own ratios (with its quartiles). On a shared host the speed of one
binary can swing twofold within a run; a pair measured together sees the same swing, where the
best figure of each side may come from different moments.
"""
import argparse
import json
import re
import subprocess
import statistics
import sys
import tempfile
from pathlib import Path

DEFAULT_ITEMS = [
    "interp_bench:BM_InterpretedLoop/pgxp:0:guest_insns_per_s",
    "interp_bench:BM_InterpretedLoop/pgxp:1:guest_insns_per_s",
    "kit_sample_bench:BM_KitSample:guest_insns_per_s",
    "translated_bench:BM_TestGameInterpreted:items_per_second",
]

# A time per iteration is compared as its inverse, so that every figure reads as a rate.
TIME_COUNTERS = ("real_time", "cpu_time")
TIME_UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def measure(build: Path, program: str, bench_filter: str, counter: str) -> float:
    """One short run of one benchmark; the counter's value."""
    exe = build / "bin" / program
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([str(exe), "--benchmark_filter=^" + re.escape(bench_filter) + "$", "--benchmark_min_time=0.3",
                        "--benchmark_out=" + out.name, "--benchmark_out_format=json"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        text = open(out.name).read()
    if not text.strip():
        raise RuntimeError(f"{program}: no benchmark is named {bench_filter} (see {program} --benchmark_list_tests)")
    for b in json.loads(text)["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration" and counter in b:
            if counter in TIME_COUNTERS:
                return 1.0 / (float(b[counter]) * TIME_UNIT_SECONDS[b["time_unit"]])
            return float(b[counter])
    raise RuntimeError(f"{program} {bench_filter}: no counter {counter}")


def figure(value: float) -> str:
    """A rate in millions a second; a counter too small for that (a ratio, a time) as it stands."""
    return f"{value / 1e6:.2f} M/s" if value >= 1e5 else f"{value:.4g}"


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old", type=Path)
    ap.add_argument("new", type=Path)
    ap.add_argument("--rounds", type=int, default=8)
    ap.add_argument("items", nargs="*", default=DEFAULT_ITEMS)
    args = ap.parse_args()
    if args.rounds < 1:
        ap.error("--rounds must be at least 1")
    for item in args.items:
        program, rest = item.split(":", 1)
        bench_filter, counter = rest.rsplit(":", 1)
        rates = {"old": [], "new": []}
        ratios = []
        for i in range(args.rounds):
            order = (("old", args.old), ("new", args.new))
            for side, build in order if i % 2 == 0 else reversed(order):
                rates[side].append(measure(build, program, bench_filter, counter))
            ratios.append(rates["new"][-1] / rates["old"][-1] if rates["old"][-1] else float("nan"))
        q1, _, q3 = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else (ratios[0],) * 3
        figures = ", ".join(f"{label} best {figure(max(rates[side]))} median {figure(statistics.median(rates[side]))}"
                            for label, side in (("before", "old"), ("after", "new")))
        print(f"{program} {bench_filter} {counter}: {figures}; ratio {statistics.median(ratios):.2f} "
              f"(quartiles {q1:.2f}-{q3:.2f}, {args.rounds} rounds)")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, subprocess.CalledProcessError) as e:
        print(f"bench_side_by_side: {e}", file=sys.stderr)
        sys.exit(1)
