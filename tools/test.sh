#!/usr/bin/env bash
# Sets up, builds, checks that a second build with nothing changed does nothing, checks the
# library layers (tools/layer_check.py: an arrow that climbs, a cycle, a name of an upper layer in
# runtime/core, too many exported mutable globals, an exported function referenced nowhere that no
# comment keeps for a caller to come, more runtime functions than today that only tests,
# benchmarks and psxrun call, one function name that two runtime headers declare with different
# parameter types, a name prefix two rooms' headers state or a name in another room's prefix) and
# the rooms' shared headers (tools/include_check.py: each header of
# runtime/include with the rooms that include it; one that fewer than two include fails), runs
# the whole test suite (benchmarks run once, briefly), then the passes that catch what ctest's one
# process per test hides:
#   1. every test program once as a single process, tests shuffled with a fixed seed
#      (tools/test_whole_programs.sh; $PSX_TEST_SEED picks another order);
#   2. a second build with AddressSanitizer and UndefinedBehaviorSanitizer
#      ($PSX_ASAN_BUILD_DIR, default build-asan) running the suite, each test program in shards of
#      about $PSX_ASAN_SHARD_SIZE tests (fewer for a program whose tests play guests for long:
#      cmake/PsxTesting.cmake), a failed shard's failed tests named in the summary; the netplay
#      matches and the overlay replay play fewer ticks and frames there (tests/netplay,
#      tests/overlays); benchmarks are left out;
#   3. the test programs labelled "threads", built again with ThreadSanitizer ($PSX_TSAN_BUILD_DIR,
#      default build-tsan; only those programs are built) and run, the OpenGL ones on Mesa's
#      llvmpipe under Xvfb with the driver's and window system's libraries' own races suppressed
#      (tools/tsan.supp);
#   4. the fuzz targets, built with clang's libFuzzer under the same sanitizers and run side by
#      side for a fixed time each (tools/fuzz.sh).
# Every pass runs even when an earlier one failed (a pass that needs a build only when the build
# passed); the exit status is 1 when any failed. The last lines give each pass's seconds, the disk
# left free after it, and the total. When less than 16 GB is free before the sanitized build, the
# first build's test programs are removed to make room for it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PSX_BUILD_DIR:-$root/build}
asan_build=${PSX_ASAN_BUILD_DIR:-$root/build-asan}
tsan_build=${PSX_TSAN_BUILD_DIR:-$root/build-tsan}

passes=()       # "NAME SECONDS RESULT" of each pass so far
failed=()
failed_tests=() # "PASS: TEST" of each ctest test that failed (the summary repeats them)
failed_tails=() # the last lines of the first failed tests' output, for a reader of the log's end
step_status=0   # the last pass's: 0 when it passed
step() {   # NAME COMMAND...
    local name=$1 start=$SECONDS result=passed
    shift
    echo "test: $name"
    step_status=0
    "$@" || step_status=$?
    [ "$step_status" = 0 ] || { result=FAILED; failed+=("$name"); note_failed_tests "$name"; }
    echo "test: $name $result ($((SECONDS - start)) s)"
    passes+=("$(printf '%-24s %6d s  %-6s  %4s GB free' "$name" $((SECONDS - start)) "$result" "$(free_gb)")")
}
# Free space on the disk of the builds, in whole GB (each pass's line shows it).
free_gb() {
    df -P -BG "$(dirname "$asan_build")" | awk 'NR == 2 { sub("G", "", $4); print $4 }'
}
# The sanitized build takes about 8 GB. When less than this is free, the test programs of the first
# build go before it (tools/build.sh links them again); the objects stay.
sanitized_build_gb=16
make_room_for_sanitized_build() {
    local free
    free=$(free_gb)
    [ "$free" -lt "$sanitized_build_gb" ] || return 0
    echo "test: $free GB free, the sanitized build needs about 8: removing the test programs of $build"
    find "$build/bin" -maxdepth 1 -type f \( -name '*_test' -o -name '*_bench' -o -name '*_tests' \) -delete
    echo "test: $(free_gb) GB free"
}
# The tests a failed ctest pass names in its build's list of failures (ctest rewrites it each run),
# or the programs a failed whole-programs pass ended with another status.
ctest_build=""
note_failed_tests() {   # PASS
    local list=$ctest_build/Testing/Temporary/LastTestsFailed.log line
    if [ "$1" = "whole programs" ]; then
        for line in "$build"/whole-programs/*.status; do
            [ "$(cat "$line")" = 0 ] || failed_tests+=("$1: $(basename "$line" .status)")
        done
        return 0
    fi
    [ -n "$ctest_build" ] && [ -f "$list" ] || return 0
    while IFS= read -r line; do
        line=${line#*:}
        if [[ $line =~ \.shard[0-9]+of[0-9]+$ ]]; then
            while IFS= read -r case; do failed_tests+=("$1: $line: $case"); done < <(shard_failures "$line")
        else
            failed_tests+=("$1: $line")
            [ ${#failed_tails[@]} -lt 3 ] && failed_tails+=("$(output_tail "$line" | sed "s|^|test: $line\| |")")
        fi
    done <"$list"
    ctest_build=""
}
# The tests of a failed shard (cmake/PsxTestShards.cmake) that failed or did not finish, from its
# output in the ctest log; the shard alone when none did (its exit status or a leak report after
# its tests).
shard_failures() {   # SHARD
    awk -v shard="$1" '
        !inside && $0 ~ /^[0-9]+\/[0-9]+ Test: / && $NF == shard { inside = 1; next }
        !inside { next }
        /^<end of output>$/ { exit }
        $1 == "[" && $2 == "RUN" { running = $4; next }
        $1 == "[" && ($2 == "OK" || $2 == "SKIPPED" || $2 == "FAILED") {
            name = $4; sub(/,$/, "", name)
            if (name != running) next
            if ($2 == "FAILED") { print name; named++ }
            running = ""
        }
        END {
            if (running != "") { print running " (did not finish)"; named++ }
            if (!named) print "(the shard failed after its tests: see its output)"
        }' "$ctest_build/Testing/Temporary/LastTest.log"
}
# The last 30 lines a test printed, from the ctest log.
output_tail() {   # TEST
    awk -v name="$1" '
        !inside && $0 ~ /^[0-9]+\/[0-9]+ Test: / && $NF == name { inside = 1; next }
        !inside { next }
        /^<end of output>$/ { exit }
        { kept[n++ % 30] = $0 }
        END { for (i = (n > 30 ? n - 30 : 0); i < n; i++) print kept[i % 30] }' "$ctest_build/Testing/Temporary/LastTest.log"
}
run_ctest() {   # BUILD_DIR CTEST_ARGUMENTS...
    ctest_build=$1
    rm -f "$1/Testing/Temporary/LastTestsFailed.log"
    ctest --test-dir "$@"
}
summary() {
    local p
    for p in "${failed_tails[@]}"; do echo "$p"; done
    echo "test: seconds per pass"
    for p in "${passes[@]}"; do echo "test:   $p"; done
    for p in "${failed_tests[@]}"; do echo "test: failed test: $p"; done
    printf 'test:   %-24s %6d s\n' total "$SECONDS"
    if [ ${#failed[@]} -gt 0 ]; then
        echo "test: failed: ${failed[*]}" >&2
        exit 1
    fi
    echo "test: all passes passed"
}

# A second build with nothing changed must do nothing: a step that runs every time (a file written
# at every configure, a target without outputs) would relink the programs at every start.
nothing_to_rebuild() {
    local out
    out=$("$root/tools/build.sh" 2>&1) || { echo "$out"; return 1; }
    grep -qx 'ninja: no work to do.' <<<"$out" && return 0
    echo "$out"
    echo "a second build with nothing changed ran the steps above"
    return 1
}

step "setup" "$root/tools/setup.sh"
step "build" "$root/tools/build.sh"
[ "$step_status" = 0 ] || summary
step "nothing to rebuild" nothing_to_rebuild

step "layer check" python3 "$root/tools/layer_check.py" --build "$build" --max-globals 316 --max-unreferenced 0 \
     --max-test-only 607
step "include check" python3 "$root/tools/include_check.py"
step "ctest" run_ctest "$build" --output-on-failure -j "$(nproc)" --timeout 600
step "whole programs" "$root/tools/test_whole_programs.sh" "$build"

# A sanitized process's start costs more than most tests: the sanitized suite runs each test
# program in shards of at most this many tests (the Release ctest pass runs each test alone, the
# whole-programs pass each program whole).
asan_shard_size=${PSX_ASAN_SHARD_SIZE:-16}
sanitized_build() {
    # Pointer-overflow and null checks are left out: AddressSanitizer reports the accesses they
    # would flag, and their records were two thirds of each test program's data and a third of
    # its code (8.5 GB of programs in all).
    # -O1 with line tables only: reports keep their lines, the build takes less time. The programs
    # are linked at a fixed address (-no-pie): a sanitized test program holds two million
    # relocations that the loader otherwise applies at each of the suite's seven thousand starts.
    cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
          -DCMAKE_EXE_LINKER_FLAGS=-no-pie \
          -DPSX_SANITIZE=address,undefined -DPSX_NO_SANITIZE=pointer-overflow,null \
          -DPSX_BENCHMARKS=OFF -DPSX_TEST_SHARD_SIZE="$asan_shard_size" >/dev/null &&
        cmake --build "$asan_build" -j "$(nproc)"
}
# A build's first ctest run takes the test times of the ctest pass, so that it starts the longest
# tests first instead of in the order they were declared.
seed_test_times() {   # BUILD_DIR
    local times=Testing/Temporary/CTestCostData.txt
    if [ -f "$build/$times" ] && [ ! -f "$1/$times" ]; then
        mkdir -p "$1/Testing/Temporary" && cp "$build/$times" "$1/$times"
    fi
}
# The shards the sanitized build's ctest has no time for yet take the sum of their tests' times
# in the ctest pass: a shard holds every total-th test of its program, counting from its index.
seed_shard_times() {
    local times=$asan_build/Testing/Temporary/CTestCostData.txt
    [ -f "$build/Testing/Temporary/CTestCostData.txt" ] && [ -f "$times" ] || return 0
    python3 - "$build" "$asan_build" "$times" <<'PY' || true
import json, os, re, subprocess, sys
build, asan_build, times = sys.argv[1:4]
def listing(folder):
    text = subprocess.run(["ctest", "--test-dir", folder, "--show-only=json-v1"], capture_output=True,
                          text=True).stdout
    return json.JSONDecoder().raw_decode(text, text.index("{"))[0].get("tests", [])
def costs(path):
    spent = {}
    for line in open(path):
        if line.startswith("---"):
            break
        name, _, cost = line.rstrip("\n").rsplit(" ", 2)
        spent[name] = float(cost)
    return spent
release, known = costs(os.path.join(build, "Testing/Temporary/CTestCostData.txt")), costs(times)
cases = {}   # program name: its enabled tests' times, in the order the program runs them
for test in listing(build):
    command = test.get("command") or [""]
    if any(p["name"] == "DISABLED" and p["value"] for p in test.get("properties", [])):
        continue
    if "--gtest_also_run_disabled_tests" in command:   # a test of the program's discovery
        cases.setdefault(os.path.basename(command[0]), []).append(release.get(test["name"], 0.0))
rows = []
for test in listing(asan_build):
    m = re.fullmatch(r"(.+)\.shard(\d+)of(\d+)", test["name"])
    if m and test["name"] not in known and m.group(1) in cases:
        index, total = int(m.group(2)), int(m.group(3))
        rows.append("%s 1 %g\n" % (test["name"], sum(cases[m.group(1)][index::total])))
lines = open(times).read().split("---", 1)
open(times, "w").write(lines[0] + "".join(rows) + ("---" + lines[1] if len(lines) > 1 else ""))
PY
}
sanitized_ctest() {
    seed_test_times "$asan_build"
    seed_shard_times
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
        run_ctest "$asan_build" --output-on-failure -j "$(nproc)" --timeout 1200 -LE bench
}
make_room_for_sanitized_build
step "sanitized build" sanitized_build
if [ "$step_status" = 0 ]; then
    step "sanitized ctest" sanitized_ctest
fi
tsan_build_threads() {
    cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
          -DPSX_SANITIZE=thread -DPSX_BENCHMARKS=OFF >/dev/null &&
        cmake --build "$tsan_build" -j "$(nproc)" --target psx_threads_tests
}
step "thread-sanitized build" tsan_build_threads
thread_sanitized_ctest() {
    seed_test_times "$tsan_build"
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:suppressions=$root/tools/tsan.supp} \
        run_ctest "$tsan_build" --output-on-failure -j "$(nproc)" --timeout 1200 -L threads
}
if [ "$step_status" = 0 ]; then
    step "thread-sanitized ctest" thread_sanitized_ctest
fi
step "fuzz build" "$root/tools/fuzz.sh" build
if [ "$step_status" = 0 ]; then
    step "fuzz" "$root/tools/fuzz.sh" run
fi
summary
