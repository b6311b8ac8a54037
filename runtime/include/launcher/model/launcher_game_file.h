// The game file and the disc set: choosing a file, its verdict (a one-line headline and a report),
// the per-disc paths with the sibling fill, and the small files that remember the choice
// ("rom.cfg", "disc.cfg", "bios.cfg"). Disc systems are only measured; cartridges are read whole
// (at most ROM_PATCH_MAX_OUTPUT bytes) and checked against the host's fingerprints and known dumps.
// Unreadable, empty, archived or unknown files are verdicts, never errors. Launcher thread only.
#pragma once
#include <cstddef>

#include "launcher_model.h"

// Selects a game file (null or "": none) and computes its verdict again. With game_locked only
// the path already chosen is accepted.
void launcher_model_set_rom(LauncherModel *m, const char *path);
size_t launcher_model_rom_headline(const LauncherModel *m, char *buf, size_t size);
size_t launcher_model_rom_report(const LauncherModel *m, char *buf, size_t size);
const char *launcher_model_rom_path(const LauncherModel *m);
int launcher_model_rom_verified(const LauncherModel *m);
int launcher_model_rom_has_fingerprint(const LauncherModel *m);

// Discs (neutral values for a null model or an index out of range).
int launcher_model_disc_count(const LauncherModel *m);
int launcher_model_disc_selected(const LauncherModel *m);
int launcher_model_disc_number(const LauncherModel *m, int index);
const char *launcher_model_disc_label(LauncherModel *m, int index);
const char *launcher_model_disc_path(const LauncherModel *m, int index);
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int index);
int launcher_model_disc_ready(const LauncherModel *m, int index);
int launcher_model_discs_ready_count(const LauncherModel *m);
void launcher_model_select_disc(LauncherModel *m, int index);
void launcher_model_set_disc_path(LauncherModel *m, int index, const char *path);
// Fills the missing discs from the folder of the first located one; the number filled.
int launcher_model_autofill_sibling_discs(LauncherModel *m);

// Writes the three sidecars in the working directory, beside the executable and beside the rebuilt
// executable, then hands the choice to the host's persist callback; its result (0 without one).
int lm_persist_setup_sidecars(LauncherModel *m);
// Remembers a verified cartridge's full path in the game-file sidecar (at commit).
void lm_persist_cart_rom(LauncherModel *m);
