#!/usr/bin/env bash
# Runs every test program of a build once as a single process, its tests shuffled with one
# fixed seed, so that a test that leans on state another left behind (or on running alone, as
# ctest runs it) fails. Usage: tools/test_whole_programs.sh BUILD_DIR. The seed is
# $PSX_TEST_SEED (default 1219); the output of each program goes to
# BUILD_DIR/whole-programs/NAME.log. Each program has a temporary folder (TMPDIR) of its own:
# whatever is left there when it ends (a test's folder no destructor removed) fails it.
# For a failed program it prints its failed tests' output and its log's last lines. Exit status
# 1 when any program failed.
set -euo pipefail
build=$(cd "$1" && pwd)
seed=${PSX_TEST_SEED:-1219}
list="$build/gtest_programs.txt"
logs="$build/whole-programs"
[ -s "$list" ] || { echo "whole programs: $list is missing (configure the build first)" >&2; exit 1; }
rm -rf "$logs"
mkdir -p "$logs"

run_one() {   # PROGRAM WORKDIR ENVIRONMENT (the variables ctest gives it, space-separated)
    local name tmp
    name=$(basename "$1")
    tmp=$(mktemp -d -t psxz-whole.XXXXXX)   # short: sockets go below it
    chmod 755 "$tmp"   # as /tmp is to them: tests that drop to another user reach their folders
    # shellcheck disable=SC2086   # the variables are separate words
    if (cd "$2" && env $3 TMPDIR="$tmp" timeout 900 "$1" --gtest_shuffle --gtest_random_seed="$seed") \
        >"$logs/$name.log" 2>&1; then
        echo 0 >"$logs/$name.status"
    else
        echo $? >"$logs/$name.status"
    fi
    (cd "$tmp" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | sort) >"$logs/$name.left"
    rm -rf "$tmp"
}

# The list, the programs whose tests took longest in the last ctest run first (its cost data), so
# that the longest one does not start last and hold the pass up alone.
by_cost() {
    ctest --test-dir "$build" --show-only=json-v1 2>/dev/null | python3 -c '
import json, sys
costs, spent = sys.argv[1], {}
try:
    for line in open(costs):
        if line.startswith("---"):
            break
        name, _, cost = line.rstrip("\n").rsplit(" ", 2)
        spent[name] = float(cost)
except OSError:
    pass
per_program = {}
# ctest prints the lines of the user folders check beside the document: only the document is read.
text = sys.stdin.read()
listing, _ = json.JSONDecoder().raw_decode(text, text.index("{"))
for test in listing.get("tests", []):
    for word in test.get("command", []):
        per_program[word] = per_program.get(word, 0.0) + spent.get(test["name"], 0.0)
rows = [r for r in open(sys.argv[2]).read().splitlines() if r]
rows.sort(key=lambda r: -per_program.get(r.split("\t")[0], 0.0))
print("\n".join(rows))' "$build/Testing/Temporary/CTestCostData.txt" "$list"
}

echo "whole programs: seed $seed, each program once as one process with --gtest_shuffle"
order=$(by_cost) || order=$(cat "$list")
jobs_max=$(nproc)
while IFS=$'\t' read -r program workdir environment; do
    [ -n "$program" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
    run_one "$program" "$workdir" "$environment" &
done <<<"$order"
wait

# What a failed program's log says: the output of each failed test (its first 60 lines) and the
# log's last 40 lines (a crash or a timeout names no failed test), so that CI output shows why.
report_log() {   # LOG
    awk '/^\[ RUN      \] / { name = $4; n = 0; delete text }
         /^\[ RUN      \] /, /^\[ +(OK|FAILED|SKIPPED) +\] / { if (n < 60) text[n++] = $0 }
         /^\[  FAILED  \] .* \([0-9]+ ms\)$/ && ($4 == name || $4 == name ",") {
             print "    --- " name ":"; for (i = 0; i < n; i++) print "    | " text[i] }' "$1"
    echo "    --- the log's last 40 lines:"
    tail -n 40 "$1" | sed 's/^/    | /'
    echo "    log: $1"
}

failed=0
while IFS=$'\t' read -r program _; do
    [ -n "$program" ] || continue
    name=$(basename "$program")
    status=$(cat "$logs/$name.status" 2>/dev/null || echo "?")
    summary=$(grep -E '^\[  (PASSED|FAILED)  \] [0-9]+ test' "$logs/$name.log" | tr '\n' ' ' || true)
    left=$(tr '\n' ' ' <"$logs/$name.left" 2>/dev/null || true)
    if [ "$status" = 0 ] && [ -n "$left" ]; then
        failed=$((failed + 1))
        echo "whole programs: $name --gtest_random_seed=$seed: FAILED (left in its temporary folder:" \
            "${left})"
    elif [ "$status" = 0 ]; then
        echo "whole programs: $name --gtest_random_seed=$seed: passed ${summary}"
    else
        failed=$((failed + 1))
        echo "whole programs: $name --gtest_random_seed=$seed: FAILED (status $status) ${summary}"
        grep -E '^\[  FAILED  \] [^0-9]' "$logs/$name.log" | grep -v ' ms)$' | sed 's/, where GetParam.*//; s/^/    /' || true
        report_log "$logs/$name.log"
    fi
done <"$list"
[ "$failed" = 0 ] || { echo "whole programs: $failed program(s) failed" >&2; exit 1; }
