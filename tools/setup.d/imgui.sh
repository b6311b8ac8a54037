#!/usr/bin/env bash
# Dear ImGui for the in-game menu and the launcher. Debian 12's ImGui is too old (no 32-bit
# characters, no SDL3 back end), so this builds Debian's newest source package of it into a
# per-user cache prefix keyed by the ImGui and SDL3 versions, which later runs (and CMake)
# reuse. One static PIC library: the core, FreeType glyphs, and the OpenGL3 and SDL3 back ends;
# no demo, examples or other back ends. Needs SDL3 (tools/setup.d/sdl3.sh) built first.
set -euo pipefail

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/psxzorvek/deps"
pkg=imgui
suites=(sid)
source_marker=imgui.h

log() { echo "setup: imgui: $*"; }

# Every consumer must see the same defines as the library: ImWchar's size depends on them.
defines=(IMGUI_USE_WCHAR32 IMGUI_ENABLE_FREETYPE)

# The SDL3 this build compiles its back end against: the cached one, else the system's.
sdl_prefix=""
sdl_version=""
for p in "$cache_root"/sdl3-*; do
  if [ -f "$p/.complete" ]; then
    sdl_prefix="$p"
    sdl_version="$(cat "$p/.complete")"
  fi
done
if [ -z "$sdl_version" ]; then
  if ! sdl_version="$(pkg-config --modversion sdl3 2>/dev/null)"; then
    echo "setup: imgui: ERROR: SDL3 is not installed (run tools/setup.d/sdl3.sh first)" >&2
    exit 1
  fi
fi

for prefix in "$cache_root"/imgui-*-sdl3-"$sdl_version"; do
  if [ -f "$prefix/.complete" ]; then
    log "using $prefix"
    exit 0
  fi
done

. "$(dirname "$0")/debian_source.inc"

version="$(basename "$got")"
version="${version#"$pkg"-}"
prefix="$cache_root/imgui-$version-sdl3-$sdl_version"
rm -rf "$prefix"

sdl_cflags=()
if [ -n "$sdl_prefix" ]; then
  sdl_cflags=(-I"$sdl_prefix/include")
else
  read -r -a sdl_cflags <<< "$(pkg-config --cflags sdl3)"
fi
read -r -a ft_cflags <<< "$(pkg-config --cflags freetype2)"

sources=(
  imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp
  misc/freetype/imgui_freetype.cpp
  backends/imgui_impl_opengl3.cpp backends/imgui_impl_sdl3.cpp
)
cxxflags=(-std=c++17 -O2 -g -fPIC -I"$got" "${ft_cflags[@]}" "${sdl_cflags[@]}")
for d in "${defines[@]}"; do cxxflags+=("-D$d"); done

mkdir -p "$work/obj"
objects=()
for s in "${sources[@]}"; do
  o="$work/obj/$(basename "${s%.cpp}").o"
  g++ "${cxxflags[@]}" -c "$got/$s" -o "$o"
  objects+=("$o")
done

mkdir -p "$prefix/lib/cmake/ImGui" "$prefix/include/imgui"
ar rcs "$prefix/lib/libimgui.a" "${objects[@]}"
cp "$got"/imgui.h "$got"/imconfig.h "$got"/imgui_internal.h "$got"/imstb_*.h \
  "$got"/misc/freetype/imgui_freetype.h \
  "$got"/backends/imgui_impl_opengl3.h "$got"/backends/imgui_impl_opengl3_loader.h \
  "$got"/backends/imgui_impl_sdl3.h "$prefix/include/imgui/"
cp "$got/LICENSE.txt" "$prefix/"

cat > "$prefix/lib/cmake/ImGui/ImGuiConfig.cmake" <<EOF
# Dear ImGui $version, built by tools/setup.d/imgui.sh against SDL3 $sdl_version.
include(CMakeFindDependencyMacro)
find_dependency(Freetype)
get_filename_component(_imgui_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET ImGui::ImGui)
  add_library(ImGui::ImGui STATIC IMPORTED)
  set_target_properties(ImGui::ImGui PROPERTIES
    IMPORTED_LOCATION "\${_imgui_prefix}/lib/libimgui.a"
    INTERFACE_INCLUDE_DIRECTORIES "\${_imgui_prefix}/include/imgui"
    INTERFACE_COMPILE_DEFINITIONS "$(IFS=";"; echo "${defines[*]}")"
    INTERFACE_LINK_LIBRARIES "Freetype::Freetype;\${CMAKE_DL_LIBS}")
endif()
unset(_imgui_prefix)
EOF
cat > "$prefix/lib/cmake/ImGui/ImGuiConfigVersion.cmake" <<EOF
set(PACKAGE_VERSION "${version%%[!0-9.]*}")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
EOF
echo "$version" > "$prefix/.complete"
log "installed $version into $prefix"
