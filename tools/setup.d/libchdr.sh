#!/usr/bin/env bash
# libchdr for CHD disc images. Uses the system's libchdr-dev when apt offers it; otherwise
# builds the library from Debian's source package of a newer suite into a per-user cache
# prefix keyed by version, which later runs (and CMake) reuse.
#
# The source is fetched with a private apt state (own sources list and index folder), so the
# system's apt configuration is never changed.
set -euo pipefail

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/psxzorvek/deps"
pkg=libchdr
suites=(trixie sid)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

log() { echo "setup: libchdr: $*"; }

# Already built: any cached prefix with a usable config file.
for prefix in "$cache_root"/libchdr-*; do
  if [ -f "$prefix/.complete" ]; then
    log "using $prefix"
    exit 0
  fi
done

if dpkg-query -W -f='${Status}' libchdr-dev 2>/dev/null | grep -q 'install ok installed'; then
  log "system libchdr-dev is installed"
  exit 0
fi

if apt-cache show libchdr-dev >/dev/null 2>&1; then
  log "installing libchdr-dev"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends libchdr-dev
  exit 0
fi

# The Debian mirror this machine already uses: the first 'deb' URI of its own sources that
# serves a release suite (not a security or update suite).
find_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" {
           i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
           uri = $i; suite = $(i + 1)
           if (suite !~ /-(security|updates|backports)$/ && uri ~ /^https?:/) { print uri; exit }
         }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         {
           types = ""; uris = ""; suites = ""; enabled = "yes"
           for (k = 1; k <= NF; k++) {
             line = $k; sub(/#.*/, "", line)
             if (line ~ /^Types:/)   { sub(/^Types:[ \t]*/, "", line); types = line }
             if (line ~ /^URIs:/)    { sub(/^URIs:[ \t]*/, "", line); uris = line }
             if (line ~ /^Suites:/)  { sub(/^Suites:[ \t]*/, "", line); suites = line }
             if (line ~ /^Enabled:/) { sub(/^Enabled:[ \t]*/, "", line); enabled = tolower(line) }
           }
           if (enabled == "no" || types !~ /(^| )deb( |$)/) next
           n = split(suites, s, /[ \t]+/)
           for (j = 1; j <= n; j++)
             if (s[j] != "" && s[j] !~ /-(security|updates|backports)$/) {
               split(uris, u, /[ \t]+/)
               if (u[1] ~ /^https?:/) { print u[1]; exit }
             }
         }' "$f"
  done
}

mirror="$(find_mirror | head -n 1)"
if [ -z "$mirror" ]; then
  echo "setup: libchdr: ERROR: no Debian mirror found in this machine's apt sources" >&2
  exit 1
fi
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
: > "$work/empty.list"
{
  echo "Types: deb-src"
  echo "URIs: $mirror"
  echo "Suites: ${suites[*]}"
  echo "Components: main"
  [ -f "$keyring" ] && echo "Signed-By: $keyring"
} > "$work/src.sources"
mkdir -p "$work/parts"
cp "$work/src.sources" "$work/parts/src.sources"

apt_private=(
  -o "Dir::Etc::SourceList=$work/empty.list"
  -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "Dir::State::Status=/var/lib/dpkg/status"
  -o "APT::Sandbox::User=root"
)

log "fetching source indices from $mirror (${suites[*]})"
apt-get "${apt_private[@]}" -qq update

got=""
for suite in "${suites[@]}"; do
  rm -rf "$work/src" && mkdir -p "$work/src"
  if (cd "$work/src" && apt-get "${apt_private[@]}" -qq source "$pkg/$suite" >/dev/null 2>&1); then
    dir="$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n 1)"
    if [ -n "$dir" ] && [ -f "$dir/CMakeLists.txt" ]; then
      got="$dir"
      log "source from $suite: $(basename "$dir")"
      break
    fi
  fi
  log "no usable source in $suite"
done
if [ -z "$got" ]; then
  echo "setup: libchdr: ERROR: could not download the libchdr source from ${suites[*]}" >&2
  exit 1
fi

version="$(basename "$got")"
version="${version#"$pkg"-}"
prefix="$cache_root/libchdr-$version"
rm -rf "$prefix"

# Only the library, against the system's zlib and zstd.
cmake -S "$got" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DBUILD_SHARED_LIBS=ON \
  -DINSTALL_STATIC_LIBS=OFF \
  -DWITH_SYSTEM_ZLIB=ON \
  -DWITH_SYSTEM_ZSTD=ON \
  -DBUILD_LTO=OFF \
  -DBUILD_FUZZER=OFF >/dev/null
cmake --build "$work/build" --target chdr >/dev/null
cmake --install "$work/build" >/dev/null
echo "$version" > "$prefix/.complete"
log "installed $version into $prefix"
