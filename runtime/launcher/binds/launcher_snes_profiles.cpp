// SNES pad profiles in the [Controller.<guid>] sections of config.ini (players 1 and 2).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher_binds.h"
#include "launcher_binds_internal.h"
#include "launcher_ini_writer.h"
#include "launcher_input_sources.h"
#include "launcher_pad_profiles.h"

namespace {

// The player index 0..1 of a SNES player 1..2 with a pad GUID, else -1.
int snes_pad_player(const LauncherModel *m, int player) {
    // Gate for the calls that take a player from 1. It asks for a GUID but not for a Gamepad
    // source, so a profile stays reachable after the player switches device.
    if (!lb_console_is(m, "snes") || player < 1 || player > 2) return -1;
    return *m->settings.pad_guid[player - 1] ? player - 1 : -1;
}

std::string section_of(const LauncherModel *m, int p) { return std::string("Controller.") + m->settings.pad_guid[p]; }

void write_profile(const LauncherModel *m, int p, const char *key, const char *value) {
    launcher_ini_kv_write(launcher_binds_config_path(), section_of(m, p).c_str(), key, value);
}

bool is_pad_player(const LauncherModel *m, int p) { return m->settings.input_source[p] == LAUNCHER_INPUT_GAMEPAD; }

}  // namespace

// Controls or a name make a profile; a stored dead zone alone does not.
int launcher_binds_snes_profile_exists(LauncherModel *m, int player) {
    const int p = snes_pad_player(m, player);
    if (p < 0) return 0;
    char value[256];
    return snes_profile_get(m->settings.pad_guid[p], "Controls", value, sizeof value) ||
           snes_profile_get(m->settings.pad_guid[p], "Name", value, sizeof value);
}

void launcher_binds_save_snes_gamepad(LauncherModel *m, int player) {
    const int p = snes_pad_player(m, player);
    if (p < 0) return;
    char entries[12][48];
    // Takes the player's current pad entries from the config, so the profile is a copy of the
    // mapping in use.
    snes_gamepad_read_config_order(p, entries);
    std::string controls;
    // Joins the twelve entries with ", " between them and none at the front, in the order in which
    // they were read.
    for (int i = 0; i < 12; i++) controls.append(i ? ", " : "").append(entries[i]);
    write_profile(m, p, "Controls", controls.c_str());
    write_profile(m, p, "Deadzone", std::to_string(std::clamp(m->settings.deadzone_pct[p], 0, 100)).c_str());
    // With no name in the model, the one already in the profile is kept.
    if (*m->pad_names[p]) write_profile(m, p, "Name", m->pad_names[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name) {
    const int p = snes_pad_player(m, player);
    if (p < 0 || !name || !*name) return;
    write_profile(m, p, "Name", name);
    // Marks the name as the user's own. Saving a profile does not touch this mark.
    write_profile(m, p, "NameCustom", "1");
    std::snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player) {
    const int p = snes_pad_player(m, player);
    if (p < 0) return;
    // The keys are blanked rather than removed, and the model keeps the player's GUID, source and
    // shown name.
    write_profile(m, p, "Controls", "");
    write_profile(m, p, "Name", "");
    write_profile(m, p, "NameCustom", "0");
    write_profile(m, p, "Deadzone", "");
}

// Makes the profile the active mapping by copying its controls into the shared [GamepadMap]
// section, where player 2 has a key of its own. The display is reloaded last, after the mapping,
// dead zone and name are in place.
void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player) {
    const int p = snes_pad_player(m, player);
    if (p < 0) return;
    const char *guid = m->settings.pad_guid[p];
    char value[768];
    if (snes_profile_get(guid, "Controls", value, sizeof value))
        launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", p == 1 ? "ControlsP2" : "Controls", value);
    // Used when the profile stores no dead zone. Text that is not a number reads as 0 through
    // atoi, and 150 is clamped to 100.
    int deadzone = 10;
    if (snes_profile_get(guid, "Deadzone", value, sizeof value)) deadzone = std::clamp(std::atoi(value), 0, 100);
    m->settings.deadzone_pct[p] = deadzone;
    if (snes_profile_get(guid, "Name", value, sizeof value))   // shown as far as the pad name holds, as a rename's
        std::snprintf(m->pad_names[p], sizeof m->pad_names[p], "%.*s", (int)sizeof m->pad_names[p] - 1, value);
    reload_player_display(m, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherPadInfo *pads, int count) {
    if (!lb_console_is(m, "snes")) return;
    // No upper limit is needed, as no fixed-size array is indexed by pad here.
    count = pads ? std::max(count, 0) : 0;
    // First pass: a Gamepad player without a GUID gets the first connected pad whose GUID the
    // other player is not using, and that pad's profile is applied at once.
    for (int p = 0; p < 2 && count > 0; p++) {
        const int other = 1 - p;
        if (!is_pad_player(m, p) || *m->settings.pad_guid[p]) continue;
        for (int k = 0; k < count; k++) {
            if (!*pads[k].guid) continue;
            // Profiles are keyed by GUID, so two pads with the same GUID would share one. The
            // second player is not given such a pad here.
            if (is_pad_player(m, other) && std::strcmp(m->settings.pad_guid[other], pads[k].guid) == 0) continue;
            launcher_model_set_source(m, p, LAUNCHER_INPUT_GAMEPAD, pads[k].device_id, pads[k].name, pads[k].guid);
            launcher_binds_apply_snes_pad_profile(m, p + 1);
            break;
        }
    }
    // Second pass: names both players, including those whose GUID was already set. The profile's
    // name comes first, then that of the first connected pad with the GUID; failing both, the name
    // stays as it is.
    for (int p = 0; p < 2; p++) {
        const char *guid = m->settings.pad_guid[p];
        if (!is_pad_player(m, p) || !*guid) continue;
        char name[64];
        if (snes_profile_get(guid, "Name", name, sizeof name)) {
            std::snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", name);
            continue;
        }
        for (int k = 0; k < count; k++)
            if (std::strcmp(pads[k].guid, guid) == 0) {
                std::snprintf(m->pad_names[p], sizeof m->pad_names[p], "%s", pads[k].name);
                m->pad_device_ids[p] = pads[k].device_id;
                break;
            }
    }
}
