#!/usr/bin/env bash
# Runs every test program of a build once as a single process, its tests shuffled with one
# fixed seed, so that a test that leans on state another left behind (or on running alone, as
# ctest runs it) fails. Usage: tools/test_whole_programs.sh BUILD_DIR. The seed is
# $PSX_TEST_SEED (default 1219); the output of each program goes to
# BUILD_DIR/whole-programs/NAME.log. Exit status 1 when any program failed.
set -euo pipefail
build=$(cd "$1" && pwd)
seed=${PSX_TEST_SEED:-1219}
list="$build/gtest_programs.txt"
logs="$build/whole-programs"
[ -s "$list" ] || { echo "whole programs: $list is missing (configure the build first)" >&2; exit 1; }
rm -rf "$logs"
mkdir -p "$logs"

run_one() {   # PROGRAM WORKDIR ENVIRONMENT (the variables ctest gives it, space-separated)
    local name
    name=$(basename "$1")
    # shellcheck disable=SC2086   # the variables are separate words
    if (cd "$2" && env $3 timeout 900 "$1" --gtest_shuffle --gtest_random_seed="$seed") >"$logs/$name.log" 2>&1; then
        echo 0 >"$logs/$name.status"
    else
        echo $? >"$logs/$name.status"
    fi
}

echo "whole programs: seed $seed, each program once as one process with --gtest_shuffle"
jobs_max=$(nproc)
while IFS=$'\t' read -r program workdir environment; do
    [ -n "$program" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
    run_one "$program" "$workdir" "$environment" &
done <"$list"
wait

failed=0
while IFS=$'\t' read -r program _; do
    [ -n "$program" ] || continue
    name=$(basename "$program")
    status=$(cat "$logs/$name.status" 2>/dev/null || echo "?")
    summary=$(grep -E '^\[  (PASSED|FAILED)  \] [0-9]+ test' "$logs/$name.log" | tr '\n' ' ' || true)
    if [ "$status" = 0 ]; then
        echo "whole programs: $name --gtest_random_seed=$seed: passed ${summary}"
    else
        failed=$((failed + 1))
        echo "whole programs: $name --gtest_random_seed=$seed: FAILED (status $status) ${summary}"
        grep -E '^\[  FAILED  \] [^0-9]' "$logs/$name.log" | grep -v ' ms)$' | sed 's/, where GetParam.*//; s/^/    /' || true
        echo "    log: $logs/$name.log"
    fi
done <"$list"
[ "$failed" = 0 ] || { echo "whole programs: $failed program(s) failed" >&2; exit 1; }
