#!/usr/bin/env bash
# Runs psxzorvek in the demo package ($PSX_DEMO_DIR, else build/demo, or $PSX_BUILD_DIR/demo):
# in its game window when a display is present (it runs until the window is closed), else
# headless (the demo prints its lines and exits). The program finds the title's game.toml and
# the disc image in disc/ by itself and boots the disc on its built-in kernel. Arguments go to
# the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PSX_BUILD_DIR:-$root/build}
demo=${PSX_DEMO_DIR:-$build/demo}
cd "$demo"
mode=--headless
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then mode=--no-launcher; fi
echo "run: $demo/psxzorvek $mode${*:+ $*}"
exec ./psxzorvek "$mode" "$@"
