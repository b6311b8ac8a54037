#!/usr/bin/env bash
# Sets up, builds what the demo needs (psx_programs: the programs, the built-in kernel and the demo
# package; tests and benchmarks are the test command's) and runs the program's main job: the demo
# package the build makes (build/demo), through tools/demo.sh. Arguments go to the program (e.g.
# --debug-port 4370).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh" psx_programs
exec "$root/tools/demo.sh" "$@"
