// The model room's own helpers, shared by its files.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "launcher_model.h"

// Copies text (null: empty) cut to size - 1 bytes.
inline void lm_copy(char *dst, size_t size, const char *src) {
    if (!size) return;
    const size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) std::memmove(dst, src, n);
    dst[n] = 0;
}

inline int lm_clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Inspects the card of slot through the host's callback (when it has one and the path is set).
void lm_inspect_memcard(LauncherModel *m, unsigned slot);
// The BIOS fields from the host's verdict on the settings' BIOS path.
void lm_refresh_bios_status(LauncherModel *m);
// The first line of a sidecar file in the working directory, else beside the executable.
bool lm_read_sidecar(const char *name, char *out, size_t size);
// The game file chosen at start: path, file name and size text.
void lm_select_game_file(LauncherModel *m, const char *path);
// One of the eleven system profiles by its id; null for an unknown id.
const LauncherSystemProfile *lm_profile_by_id(const char *id);
// The system profile for a host system name; null when the name is missing or unknown.
const LauncherSystemProfile *lm_profile_by_name(const char *name);
