// Runtime file location and remembered paths: the executable's folder, paths anchored on it,
// a bounded upward search for runtime files and the one-line files that remember the chosen
// BIOS and disc ("bios.cfg", "disc.cfg").
//
// The program is portable: its files live beside the executable, wherever it was unpacked.
// Nothing here throws for a missing file (missing gives an empty path) and nothing keeps
// state apart from the test seam; any thread.
#pragma once
#include <filesystem>
#include <string>

#include "psx_path_resolve.h"
#include "psx_text.h"

// Parent folders an upward search looks at beyond its start folder.
constexpr int kHostUpwardLevels = 3;

// The running program's folder: /proc/self/exe, else $APPIMAGE, else argv0, else ".".
std::filesystem::path exe_dir_from_argv(const char *argv0);
// Empty for an empty path; an absolute path as it is; else joined to the executable folder.
std::filesystem::path anchor_on_exe_dir(const char *argv0, const std::filesystem::path &p);
// The first folder, from start (its folder when start is not a folder) up to kHostUpwardLevels
// parents above it, in which rel exists; empty when none.
std::filesystem::path find_upward(const std::filesystem::path &start, const std::filesystem::path &rel);
// The absolute path of an existing runtime file named relative to the executable folder (or
// in one of its first parents), or absolute; empty when not found.
std::filesystem::path resolve_existing_runtime_path(const char *name, const char *argv0);
std::filesystem::path sidecar_cfg_path(const char *argv0, const char *file_name);
// Publishes the remembered-path file: one line, relative to the executable folder when the
// path lies inside it, forward slashes, "\n". A failed write leaves the old file.
void write_cached_path(const char *argv0, const char *file_name, const std::filesystem::path &p);
// The remembered path, anchored on the executable folder; empty when missing or blank.
std::filesystem::path read_cached_path(const char *argv0, const char *file_name);

// Tests only: the program path answered in place of /proc/self/exe (null: the real one; an
// empty text: no module path, so that the fallbacks are taken).
void host_paths_set_module_path_for_test(const char *path);
