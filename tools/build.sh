#!/usr/bin/env bash
# Configures and builds into build/ (or $PSX_BUILD_DIR): everything, or only the targets named as
# arguments (tools/run.sh builds psx_programs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PSX_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${PSX_BUILD_TYPE:-RelWithDebInfo} >/dev/null
if [ $# -gt 0 ]; then set -- --target "$@"; fi
cmake --build "$build" -j "$(nproc)" "$@"
