// The installation check of a name-keyed texture pack a player points the launcher at: finds
// the one pack folder below the chosen folder that serves the target game, opens it, decodes
// every replacement image and reports in one line whether the pack can be used. It reads only:
// nothing is created, moved or written.
#pragma once
#include <cstdint>

// 1 when the pack is usable, with its absolute folder in `installed`; 0 otherwise, with
// `installed` empty. `status` (written when it and status_size are non-zero) receives the status
// line, cut to fit. selected is UTF-8; a null target counts as empty. No exception leaves it.
int gpu_hd_textures_validate_install(const char *selected, const char *target, char *installed, uint64_t installed_size,
                                     char *status, uint64_t status_size);
