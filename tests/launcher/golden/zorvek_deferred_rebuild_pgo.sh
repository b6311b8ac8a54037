#!/bin/sh
set -u
exec >>'/state/zorvek_deferred_rebuild.log' 2>&1 </dev/null
echo 'Skarnwell - PGO optimize'
PARENT_PID='4242'
PYTHON='/usr/bin/python3'
CLI='/games/Skarn '\''well'\'' 100%/psxzorvek/psxzorvek_cli.py'
ROOT='/games/Skarn '\''well'\'' 100%'
CONFIG='/games/Skarn '\''well'\'' 100%/game.toml'
BUILD_DIR='/games/Skarn '\''well'\'' 100%/build-release'
TARGET='psx-runtime'
EXE_BASE='Skarnwell'
EXE='/games/Skarn '\''well'\'' 100%/build-release/Skarnwell'
DISPLAY_NAME='Skarnwell'
GEN_MARKER='/games/Skarn '\''well'\'' 100%/generated/ZKRN_418.05_dispatch.cpp'
DISC='/discs/it'\''s $(x).cue'
TC_BIN='/opt/tc $x/bin'
echo "Waiting for $DISPLAY_NAME to exit..."
while kill -0 "$PARENT_PID" 2>/dev/null; do
  sleep 1
done
echo "Ensuring toolchain..."
cd "$ROOT" || exit 1
if [ -n "${TC_BIN:-}" ]; then PATH="$TC_BIN:$PATH"; export PATH; fi
if ! "$PYTHON" "$CLI" ensure-toolchain --project-root "$ROOT"; then
  echo
  echo "Toolchain missing. Download cmake-clang-v1 or set"
  echo "TOVRANE_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild."
  exit 1
fi
echo "PGO optimize (instrument + train + rebuild)..."
if ! "$PYTHON" "$CLI" rebuild --project-root "$ROOT" --config "$CONFIG" --build-dir "$BUILD_DIR" --target "$TARGET" --exe-basename "$EXE_BASE" --disc "${DISC:-}" --force-pgo --pgo-video; then
  echo
  echo "Build failed. Fix the errors above, then rebuild manually."
  exit 1
fi
EXE_FINAL="$EXE"
PUBLISHED=
if [ -f "$BUILD_DIR/psxzorvek_exe_name-$TARGET.txt" ]; then
  IFS= read -r PUBLISHED <"$BUILD_DIR/psxzorvek_exe_name-$TARGET.txt" || true
fi
if [ -n "$PUBLISHED" ] && [ -e "$BUILD_DIR/$PUBLISHED" ]; then EXE_FINAL="$BUILD_DIR/$PUBLISHED"; fi
if [ -n "${GEN_MARKER:-}" ] && [ ! -e "$GEN_MARKER" ]; then
  echo
  echo "Build finished but the generated game code is missing:"
  echo "  $GEN_MARKER"
  echo "Launching now would reopen setup in a loop. Please report"
  echo "this to the port maintainer: the boot-EXE name in"
  echo "game.toml disagrees with GEN_MARKER in CMakeLists.txt."
  exit 1
fi
if [ ! -e "$EXE_FINAL" ]; then
  echo
  echo "Build finished but the game executable is missing:"
  echo "  $EXE_FINAL"
  exit 1
fi
echo "Starting $DISPLAY_NAME..."
cd "$ROOT" && exec "$EXE_FINAL" --launcher
