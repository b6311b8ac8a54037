// Gamepad profiles and pad assignment: connected pads go to the players whose source is Gamepad,
// every pad seen is remembered by its GUID with its name and deadzone (the per-gamepad store for
// the PlayStation and the N64, the [Controller.<guid>] sections of config.ini for the SNES), and
// the Controller page saves, renames, deletes and applies those profiles. Two pads of one model
// share a GUID, so a connected pad belongs to a player by its device id; the GUID names the
// profile. Players are 1..8 unless stated. Launcher main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher_model.h"

// One connected pad as the shell's gamepad polling lists it.
struct LauncherPadInfo {
    int32_t device_id;
    char name[64];    // "Gamepad" when the pad reports none
    char guid[40];
    int32_t has_gyro;  // a gyro reading was taken in this poll
    float gyro_roll;   // rotation rate about the pad's z axis, radians per second
};

// The name of a pad without a known one: "Controller", "Controller <guid>" or "Controller …" and
// the GUID's last 8 characters.
void launcher_pad_default_name(const char *guid, char *out, size_t size);

void launcher_binds_hydrate_psx_pad_names(LauncherModel *m);
// Every frame: assigns and names the pads of the visible Gamepad players; touches no file unless
// a pad's reported name changed.
void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherPadInfo *pads, int count);
void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player_index);
void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_save_psx_gamepad(LauncherModel *m, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player);
void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherPadInfo *pads, int count);
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int index, char *guid, int guid_size, char *name, int name_size);
int launcher_binds_psx_name_is_custom(const char *guid);

void launcher_binds_save_n64_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player);

int launcher_binds_snes_profile_exists(LauncherModel *m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherPadInfo *pads, int count);
