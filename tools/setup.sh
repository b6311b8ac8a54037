#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking PSXZorvek needs.
# Idempotent: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ ccache pkg-config
  # the linker of the host programs (CMakeLists.txt)
  lld
  # sources of libraries that Debian packages only for newer releases (tools/setup.d)
  dpkg-dev debian-archive-keyring
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev python3
  # the OpenXR SDK's headers pin the VR bridge's record conventions in its tests (no loader used)
  libopenxr-dev
  # the view fit's test oracle (Eigen's umeyama)
  libeigen3-dev
  # guest test kit: MIPS R3000 programs built from source
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  # libraries
  libtoml11-dev libfmt-dev nlohmann-json3-dev libstb-dev zlib1g-dev libzstd-dev libxxhash-dev libwebp-dev
  # CRC-32 of the machine-state digests (zlib's values, faster)
  libdeflate-dev
  # Dear ImGui's glyphs (tools/setup.d/imgui.sh)
  libfreetype-dev
  # the launcher's main font (Lato), shipped in its assets with its licence
  fonts-lato
  # the launcher's merged fonts (a Japanese subset cut from Noto Sans CJK by pyftsubset, Noto Sans
  # Symbols 2, Symbola), its colour emoji (HarfBuzz shaping, FreeType's colour glyphs of Noto Color
  # Emoji) and the emoji scanner's test list (unicode-data's emoji-test.txt)
  fonts-noto-cjk fonts-noto-core fonts-symbola python3-fonttools fonts-noto-color-emoji libharfbuzz-dev
  unicode-data
  # disc fixtures made at test time
  genisoimage xorriso mame-tools
  # derived-disc fixtures of mod packages: VCDIFF patches made at test time
  xdelta3
  # mod package archives made at test time by zip, 7z and bsdtar, and checked by unzip
  zip unzip p7zip-full libarchive-tools
  # the Generate host: toolchain downloads (curl) and zip extraction (bsdtar, libarchive-tools)
  curl
  # SDL3 built from source (tools/setup.d/sdl3.sh): its back ends' headers, and Xvfb for windows
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev libxfixes-dev libxtst-dev
  libegl-dev libgl-dev libgles-dev libvulkan-dev libasound2-dev libpulse-dev libpipewire-0.3-dev
  libudev-dev libdbus-1-dev xvfb xauth libgl1-mesa-dri
  # the OpenGL renderer: libOpenGL and EGL for its contexts, eglinfo, glslangValidator for its
  # programs at build time
  libopengl-dev mesa-utils glslang-tools
  # the Vulkan renderer: lavapipe, the validation layer, spirv-val for its shaders, xwd for captures
  mesa-vulkan-drivers vulkan-validationlayers spirv-tools x11-apps
  # a start's opens of its disc image counted by the program tests
  strace
  # present shots checked by the PNG validator
  pngcheck
  # texture-pack images made at test time (WebP, animated WebP, JPEG, PNG of any size)
  webp libjpeg-turbo-progs imagemagick
  # name-keyed pack file names hashed at test time (xxhsum -H3)
  xxhash
  # netplay's ICE agents (libnice), the TURN server its tests start on loopback (coturn) and the
  # NAT of its namespace tests (nftables)
  libnice-dev coturn nftables
  # TLS of the lobby account's sign-in and of the lobby connection (their tests make their
  # certificates with its API)
  libssl-dev
  # the test lobby server of the lobby connection's tests (tests/lobby/test_lobby.py)
  python3-websockets
  # fuzz targets (tools/fuzz.sh): clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Libraries that Debian packages only for newer releases are built from their Debian source,
# SDL3 first (ImGui's back end builds against it), then the rest in name order.
here="$(dirname "$0")/setup.d"
bash "$here/sdl3.sh"
for extra in "$here"/*.sh; do
  [ -e "$extra" ] || continue
  [ "$(basename "$extra")" = sdl3.sh ] && continue
  bash "$extra"
done
