#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer into $PSX_FUZZ_BUILD_DIR (default build-fuzz) and runs each for
# $PSX_FUZZ_SECONDS (default 30) from its seeds in tests/fuzz/corpus/<target>, for the mod state
# file from the golden state files of its tests (tests/mods/state), and for the others from
# seeds a script makes at run time (no binary seed is kept): the HD texture targets' by
# tests/fuzz/hd_fuzz_seeds.py (images, tracking states and HD movie indexes), the Mode 2 donor
# files' from volumes tests/fuzz/mode2_fuzz_seeds.py makes with genisoimage, the package
# archives' by tests/mods/mod_archive_fixtures.py, the plug-in snapshot blobs' by
# tests/fuzz/mod_snapshot_fuzz_seeds.py, the resident pack files' by tests/fuzz/resident_fuzz_seeds.py
# and the netplay datagrams' by
# tests/fuzz/znet_fuzz_seeds.py from the protocol's goldens (tests/znet), a running session's by
# tests/fuzz/znet_session_fuzz_seeds.py from the same goldens, the peer's ICE texts'
# by tests/fuzz/znet_ice_fuzz_seeds.py, the router, STUN and LAN texts' by
# tests/fuzz/znet_reach_fuzz_seeds.py, the lobby connection's server streams and messages by
# tests/fuzz/lobby_fuzz_seeds.py, the LAN lobby's datagrams from the texts in tests/fuzz/corpus/fuzz_lan_lobby, the launcher's patches' by tests/launcher/rom_patch_fixtures.py. Inputs are at most 8 KiB, a lobby stream's or message's and a donor's 64 KiB (its seed
# volumes hold a dozen sectors of 2336 bytes); the debug targets also take the keys and integer
# extremes of tests/fuzz/debug_request.dict. The targets run side by side, one process per core,
# each for the same time. PSX_FUZZ_TARGETS picks some of the targets, and only those are built.
# The corpus a run grows is thrown away; a crash, a leak, a hang or a failed check ends that
# target, its input is kept in $PSX_FUZZ_BUILD_DIR/findings and the exit status is 1.
# Usage: tools/fuzz.sh [build|run] (build only, or run what was built; both without an argument).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PSX_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${PSX_FUZZ_SECONDS:-30}
what=${1:-all}
targets=(fuzz_game_toml fuzz_settings_toml fuzz_game_options_toml fuzz_bios_profile_toml fuzz_fov_scale_toml
         fuzz_debug_request fuzz_debug_query fuzz_texture_image fuzz_hd_tracking_state fuzz_duck_texture_pack
         fuzz_fmv_hd_index
         fuzz_mod_manifest fuzz_mod_state_toml fuzz_mod_mode2 fuzz_mod_zip fuzz_mod_snapshot_blob fuzz_resident_pack
         fuzz_znet_datagram fuzz_znet_session
         fuzz_znet_ice_text fuzz_znet_reach_text fuzz_znet_account
         fuzz_lobby_frames fuzz_lobby_json fuzz_lan_lobby
         fuzz_rom_patch)
if [ -n "${PSX_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$PSX_FUZZ_TARGETS"
fi

if [ "$what" != run ]; then
  # Assertions stay on: the TOML library checks its own state with them.
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DPSX_SANITIZE=address,undefined -DPSX_FUZZ=ON -DPSX_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fi
[ "$what" != build ] || exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The targets (the debug server's requests write screenshots) keep their files in the run's own
# folder, never in the user's state folder or HOME.
export HOME="$work/home" PSX_STATE_DIR="$work/state" XDG_STATE_HOME="$work/home/.local/state" \
       XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME" "$PSX_STATE_DIR"
mkdir -p "$build/findings"

fuzz_one() {   # TARGET: runs it, its log in $work/TARGET.log and its status in $work/TARGET.status
  local t=$1 seeds="$root/tests/fuzz/corpus/$1" status=0 max_len=8192 make_seeds=() dict=()
  mkdir -p "$work/$t"
  if [ "$t" = fuzz_mod_state_toml ]; then
    seeds="$root/tests/mods/state"
  elif [ "$t" = fuzz_mod_mode2 ]; then
    seeds="$work/seeds-$t"
    max_len=65536
    make_seeds=(python3 "$root/tests/fuzz/mode2_fuzz_seeds.py" "$t" "$seeds")
  elif [ "$t" = fuzz_mod_zip ]; then
    seeds="$work/seeds-$t"
    make_seeds=(python3 "$root/tests/mods/mod_archive_fixtures.py" seeds "$seeds")
  elif [ "$t" = fuzz_mod_snapshot_blob ]; then
    seeds="$work/seeds-$t"
    make_seeds=(python3 "$root/tests/fuzz/mod_snapshot_fuzz_seeds.py" "$seeds")
  elif [ "$t" = fuzz_resident_pack ]; then
    seeds="$work/seeds-$t"
    make_seeds=(python3 "$root/tests/fuzz/resident_fuzz_seeds.py" "$seeds")
  elif [ "$t" = fuzz_znet_datagram ]; then
    seeds="$work/seeds-$t"
    make_seeds=(python3 "$root/tests/fuzz/znet_fuzz_seeds.py" "$root/tests/znet/datagram_goldens.txt" "$seeds")
  elif [ "$t" = fuzz_znet_session ]; then
    seeds="$work/seeds-$t"
    make_seeds=(python3 "$root/tests/fuzz/znet_session_fuzz_seeds.py" "$root/tests/znet/datagram_goldens.txt" "$seeds")
  elif [ "$t" = fuzz_znet_ice_text ]; then
    seeds="$work/seeds-$t"
    make_seeds=(python3 "$root/tests/fuzz/znet_ice_fuzz_seeds.py" "$seeds")
  elif [ "$t" = fuzz_znet_reach_text ]; then
    seeds="$work/seeds-$t"
    make_seeds=(python3 "$root/tests/fuzz/znet_reach_fuzz_seeds.py" "$seeds")
  elif [ "$t" = fuzz_lobby_frames ] || [ "$t" = fuzz_lobby_json ]; then
    seeds="$work/seeds-$t"
    max_len=65536
    make_seeds=(python3 "$root/tests/fuzz/lobby_fuzz_seeds.py" "$t" "$seeds")
  elif [ "$t" = fuzz_rom_patch ]; then
    seeds="$work/seeds-$t"
    make_seeds=(python3 "$root/tests/launcher/rom_patch_fixtures.py" seeds "$seeds")
  elif [ ! -d "$seeds" ]; then
    seeds="$work/seeds-$t"
    make_seeds=(python3 "$root/tests/fuzz/hd_fuzz_seeds.py" "$t" "$seeds")
  fi
  if [ ${#make_seeds[@]} -gt 0 ] && ! "${make_seeds[@]}" >"$work/$t.log" 2>&1; then
    echo 1 >"$work/$t.status"
    return
  fi
  case "$t" in fuzz_debug_*) dict=(-dict="$root/tests/fuzz/debug_request.dict") ;; esac
  (cd "$work" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$build/bin/$t" -max_total_time="$seconds" \
      -max_len="$max_len" -timeout=10 -rss_limit_mb=4096 -close_fd_mask=3 -print_final_stats=1 "${dict[@]}" \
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
