// The BIOS choice: the built-in open BIOS (an empty path) or the player's own image, judged by
// the host's verify callback. An image that must be prepared first waits for the player's
// confirmation, or during first-run setup is tried at once with the previous choice kept to
// restore when its job fails. Paths are made absolute (at most 511 characters) and compared
// exactly: on this system two names that differ in letter case are two files. Launcher thread.
#pragma once

#include "launcher_model.h"

void launcher_model_refresh_bios_status(LauncherModel *m);
// Stores a path at once (hosts and scripts), evaluates it and writes the sidecars.
void launcher_model_set_bios_path(LauncherModel *m, const char *path);
// The player picked a BIOS file ("" = built-in).
void launcher_model_request_bios_path(LauncherModel *m, const char *path);
void launcher_model_bios_confirm_accept(LauncherModel *m);
void launcher_model_bios_confirm_cancel(LauncherModel *m);
int launcher_model_bios_applies(const LauncherModel *m);
int launcher_model_bios_missing(const LauncherModel *m);
int launcher_model_bios_blocks_play(const LauncherModel *m);
void launcher_model_bios_play_prompt(LauncherModel *m);
void launcher_model_bios_play_use_openbios(LauncherModel *m);
void launcher_model_bios_play_cancel(LauncherModel *m);
void launcher_model_bios_play_generate(LauncherModel *m);
int launcher_model_bios_prepare_available(const LauncherModel *m);
const char *launcher_model_bios_prepare_title(const LauncherModel *m);
const char *launcher_model_bios_prepare_note(const LauncherModel *m);
const char *launcher_model_bios_prepare_button(const LauncherModel *m);
int launcher_model_setup_needs_bios_regen(const LauncherModel *m);
// Why the BIOS cannot be prepared or generated now; null when nothing blocks it.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m);
int launcher_model_can_start_bios_regen(const LauncherModel *m);
void launcher_model_setup_start_bios_regen(LauncherModel *m);

// The tentative choice of a setup or confirmation: commit forgets the saved previous path and
// writes the sidecars; restore makes it current again, evaluates and writes the sidecars. Both do
// nothing when no previous path was saved.
void lm_bios_commit_tentative(LauncherModel *m);
void lm_bios_restore_tentative(LauncherModel *m);
