#!/usr/bin/env bash
# Sets up, builds and runs the program's main job: for now, the kit's sample guest program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PSX_BUILD_DIR:-$root/build}
"$root/tools/setup.sh"
"$root/tools/build.sh"
exe="$build/guest/checksum.exe"
rom="$build/guest/checksum.rom"
echo "run: guest program $exe, embedded in the boot ROM $rom"
if [ -x "$build/bin/psxrun" ]; then
  echo "run: psxrun --exe $exe"
  exec "$build/bin/psxrun" --exe "$exe"
fi
echo "run: no guest runner in this build yet; the program's header:"
od -A x -t x4 -N 64 "$exe"
