#!/usr/bin/env bash
# Sets up, builds and runs the program's main job: the demo package the build makes
# (build/demo), through tools/demo.sh. Arguments go to the program (e.g. --debug-port 4370).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh"
exec "$root/tools/demo.sh" "$@"
