#!/bin/sh
# The script compiler of the autocompile tests, standing in for the external toolchain: it reads
# the capture store and the cache folder from PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CACHE_DIR,
# checks that the store parses, publishes fixture modules (copied under a temporary name, then
# renamed) into the tier folder, one PSX_SHARD_PUBLISHED line each, and ends with a result line.
# Usage: fake_compiler.sh MODE FIXTURE_DIR TIER (the tier folder relative to the cache).
# Modes: ok (two modules; a later run finds them published and skips them, as a compiler with
# nothing new to compile does), env (prints its overlay and temporary-folder variables in the
# order the shell that runs it was given them), unterminated (no line feed after the result),
# exit1, failed (failed=1), outside (a path outside the cache), corrupt (a module that is not
# one), hang (a grandchild that sleeps, waited for).
mode=$1
fixtures=$2
tier=$PSX_OVERLAY_CACHE_DIR/$3

if [ -z "$PSX_OVERLAY_CAPTURES" ] || [ -z "$PSX_OVERLAY_CACHE_DIR" ]; then
    echo "fake_compiler: no capture store or cache folder"
    exit 2
fi
if ! python3 -m json.tool "$PSX_OVERLAY_CAPTURES" > /dev/null; then
    echo "fake_compiler: the capture store does not parse"
    exit 3
fi

# publish MODULE MANIFEST FOLDER: the module and its manifest as 000A0000_0000C0DE in FOLDER.
publish() {
    cp "$fixtures/$2.ranges" "$3/.partial.ranges" && mv "$3/.partial.ranges" "$3/000A0000_0000C0DE.ranges"
    cp "$fixtures/$1.so" "$3/.partial.so" && mv "$3/.partial.so" "$3/000A0000_0000C0DE.so"
    echo "PSX_SHARD_PUBLISHED $3/000A0000_0000C0DE.so"
}

case $mode in
ok)
    if [ -e "$tier/000A0000_0000C0DE.so" ] && [ -e "$tier/seg-KSEG1/000A0000_0000C0DE.so" ]; then
        echo "PSX_SHARD_RESULT ok=0 failed=0 skipped=2 elapsed_ms=3"
        exit 0
    fi
    publish good plain "$tier"
    publish kseg1 kseg1 "$tier/seg-KSEG1"
    echo "PSX_SHARD_RESULT ok=2 failed=0 skipped=0 elapsed_ms=12"
    ;;
env)
    tr '\0' '\n' < /proc/$PPID/environ | grep -E '^(PSX_OVERLAY_|TMPDIR=|TEMP=|TMP=)'
    echo "PSX_SHARD_RESULT ok=0 failed=0 skipped=0"
    ;;
unterminated)
    publish good plain "$tier"
    printf 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'
    ;;
exit1)
    echo "fake_compiler: broken on purpose"
    exit 1
    ;;
failed)
    publish good plain "$tier"
    echo "PSX_SHARD_RESULT ok=1 failed=1 skipped=0"
    ;;
outside)
    away=$(dirname "$PSX_OVERLAY_CAPTURES")
    cp "$fixtures/good.so" "$away/000A0000_0000C0DE.so"
    cp "$fixtures/plain.ranges" "$away/000A0000_0000C0DE.ranges"
    echo "PSX_SHARD_PUBLISHED $away/000A0000_0000C0DE.so"
    echo "PSX_SHARD_RESULT ok=1 failed=0 skipped=0"
    ;;
corrupt)
    cp "$fixtures/plain.ranges" "$tier/000A0000_0000C0DE.ranges"
    echo "not a module" > "$tier/.partial.so" && mv "$tier/.partial.so" "$tier/000A0000_0000C0DE.so"
    echo "PSX_SHARD_PUBLISHED $tier/000A0000_0000C0DE.so"
    echo "PSX_SHARD_RESULT ok=1 failed=0 skipped=0"
    ;;
hang)
    echo "fake_compiler: hanging"
    sleep 600 &
    wait
    ;;
esac
