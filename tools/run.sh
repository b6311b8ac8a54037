#!/usr/bin/env bash
# Sets up, builds and runs the program's main job: psxzorvek in the demo package the build
# makes (build/demo), in its game window when a display is present, else headless. The
# package's game.toml names the kit sample's serial; the program finds the sample's disc image
# in disc/, mounts it, and the kit's boot ROM boots it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PSX_BUILD_DIR:-$root/build}
"$root/tools/setup.sh"
"$root/tools/build.sh"
cd "$build/demo"
mode=--headless
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then mode=--no-launcher; fi
echo "run: $build/demo/psxzorvek $mode --bios bios/kit_boot.rom"
exec ./psxzorvek "$mode" --bios bios/kit_boot.rom
