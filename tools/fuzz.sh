#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer into $PSX_FUZZ_BUILD_DIR (default build-fuzz) and runs each for
# $PSX_FUZZ_SECONDS (default 30) from its seeds in tests/fuzz/corpus/<target>, or, for the HD
# texture targets, from seeds tests/fuzz/hd_fuzz_seeds.py makes at run time (images, tracking
# states and HD movie indexes: no binary seed is kept). The targets run side by side, one process
# per core, each for the same time. PSX_FUZZ_TARGETS picks some of the targets. The corpus a run
# grows is thrown away; a crash, a leak, a hang or a failed check ends that target, its input is
# kept in $PSX_FUZZ_BUILD_DIR/findings and the exit status is 1.
# Usage: tools/fuzz.sh [build|run] (build only, or run what was built; both without an argument).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PSX_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${PSX_FUZZ_SECONDS:-30}
what=${1:-all}
targets=(fuzz_game_toml fuzz_settings_toml fuzz_game_options_toml fuzz_bios_profile_toml fuzz_fov_scale_toml
         fuzz_debug_request fuzz_texture_image fuzz_hd_tracking_state fuzz_duck_texture_pack fuzz_fmv_hd_index)
if [ -n "${PSX_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$PSX_FUZZ_TARGETS"
fi

if [ "$what" != run ]; then
  # Assertions stay on: the TOML library checks its own state with them.
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DPSX_SANITIZE=address,undefined -DPSX_FUZZ=ON -DPSX_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target psx_fuzz_targets
fi
[ "$what" != build ] || exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/findings"

fuzz_one() {   # TARGET: runs it, its log in $work/TARGET.log and its status in $work/TARGET.status
  local t=$1 seeds="$root/tests/fuzz/corpus/$1" status=0
  mkdir -p "$work/$t"
  if [ ! -d "$seeds" ]; then
    seeds="$work/seeds-$t"
    python3 "$root/tests/fuzz/hd_fuzz_seeds.py" "$t" "$seeds" >"$work/$t.log" 2>&1 || { echo 1 >"$work/$t.status"; return; }
  fi
  (cd "$work" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$build/bin/$t" -max_total_time="$seconds" \
      -max_len=8192 -timeout=10 -rss_limit_mb=4096 -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t-" "$work/$t" "$seeds" >>"$work/$t.log" 2>&1) || status=$?
  echo "$status" >"$work/$t.status"
}

jobs_max=$(nproc)
echo "fuzz: ${#targets[@]} targets for $seconds s each, $jobs_max at a time"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  fuzz_one "$t" &
done
wait

failed=()
for t in "${targets[@]}"; do
  if [ "$(cat "$work/$t.status" 2>/dev/null)" = 0 ]; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$t.log" | tail -2 | sed "s/^/fuzz: $t: /"
  else
    echo "fuzz: $t FAILED"
    tail -60 "$work/$t.log"
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $build/findings)" >&2
  exit 1
fi
echo "fuzz: every target ran $seconds s without a finding"
