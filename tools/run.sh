#!/usr/bin/env bash
# Sets up, builds and runs the program's main job: the kit's sample guest program on the
# emulated machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PSX_BUILD_DIR:-$root/build}
"$root/tools/setup.sh"
"$root/tools/build.sh"
cd "$root"
exe="${build#"$root"/}/guest/checksum.exe"
echo "run: psxrun --exe $exe"
exec "$build/bin/psxrun" --exe "$exe"
