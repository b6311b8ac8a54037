#!/usr/bin/env bash
# Sets up, builds and checks the library layers (tools/layer_check.py: an arrow that climbs, a
# cycle, a name of an upper layer in runtime/core, too many exported mutable globals, an exported
# function referenced nowhere that no comment keeps for a caller to come, more runtime functions
# than today that only tests, benchmarks and psxrun call, one function name that two runtime
# headers declare with different parameter types) and the rooms' shared
# headers (tools/include_check.py: each header of runtime/include with the rooms that include it;
# one that fewer than two include fails), runs the whole test suite (benchmarks run once,
# briefly), then the passes that catch what ctest's one process per test hides:
#   1. every test program once as a single process, tests shuffled with a fixed seed
#      (tools/test_whole_programs.sh; $PSX_TEST_SEED picks another order);
#   2. a second build with AddressSanitizer and UndefinedBehaviorSanitizer
#      ($PSX_ASAN_BUILD_DIR, default build-asan) running the suite; benchmarks are left out;
#   3. the test programs labelled "threads", built again with ThreadSanitizer ($PSX_TSAN_BUILD_DIR,
#      default build-tsan; only those programs are built) and run, the OpenGL ones on Mesa's
#      llvmpipe under Xvfb with the driver's and window system's libraries' own races suppressed
#      (tools/tsan.supp);
#   4. the fuzz targets, built with clang's libFuzzer under the same sanitizers and run for a
#      fixed time each (tools/fuzz.sh).
# Every pass runs even when an earlier one failed; the exit status is 1 when any failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PSX_BUILD_DIR:-$root/build}
asan_build=${PSX_ASAN_BUILD_DIR:-$root/build-asan}
tsan_build=${PSX_TSAN_BUILD_DIR:-$root/build-tsan}
"$root/tools/setup.sh"
"$root/tools/build.sh"

failed=()
step() {   # NAME COMMAND...
    local name=$1 start=$SECONDS
    shift
    echo "test: $name"
    if "$@"; then
        echo "test: $name passed ($((SECONDS - start)) s)"
    else
        echo "test: $name FAILED ($((SECONDS - start)) s)"
        failed+=("$name")
    fi
}

step "layer check" python3 "$root/tools/layer_check.py" --build "$build" --max-globals 316 --max-unreferenced 0 \
     --max-test-only 607
step "include check" python3 "$root/tools/include_check.py"
step "ctest" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
step "whole programs" "$root/tools/test_whole_programs.sh" "$build"

sanitized_build() {
    # -O1 with line tables only: reports keep their lines, the build takes less time.
    cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
          -DPSX_SANITIZE=address,undefined -DPSX_BENCHMARKS=OFF >/dev/null &&
        cmake --build "$asan_build" -j "$(nproc)"
}
sanitized_ctest() {
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
        ctest --test-dir "$asan_build" --output-on-failure -j "$(nproc)" --timeout 1200 -LE bench
}
if step "sanitized build" sanitized_build; then
    step "sanitized ctest" sanitized_ctest
fi
tsan_build_threads() {
    cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
          -DPSX_SANITIZE=thread -DPSX_BENCHMARKS=OFF >/dev/null &&
        cmake --build "$tsan_build" -j "$(nproc)" --target psx_threads_tests
}
if step "thread-sanitized build" tsan_build_threads; then
    step "thread-sanitized ctest" env TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:suppressions=$root/tools/tsan.supp} \
        ctest --test-dir "$tsan_build" --output-on-failure -j "$(nproc)" --timeout 1200 -L threads
fi
step "fuzz" "$root/tools/fuzz.sh"

if [ ${#failed[@]} -gt 0 ]; then
    echo "test: failed: ${failed[*]}" >&2
    exit 1
fi
echo "test: all passes passed"
