// The launcher bridge's side of the launcher window: the game record it shows, the sidecar
// file paths, the input source a device text names and the memory-card summary callback.
// Main thread, before the launcher starts.
#pragma once
#include <string>

#include "zorvek_launcher_records.h"

extern int g_lnch_game_players;
// The netplay services offered to the launcher: slots 1 to 45 from the start, the later ones
// once the game record is filled; a slot this system does not offer stays null.
extern ZorvekLauncherCNetplayCallbacks g_lnch_netplay_callbacks;

namespace PSXZorvekV4 {
// 0 none (empty, "none"), 1 keyboard, 2 gamepad (a name, "auto", "gamepad"); case and
// surrounding white space ignored.
int launcher_source_from_device(const std::string &device);
}  // namespace PSXZorvekV4

extern "C" {
void ae_zui_set_sidecar_paths(const char *argv0);
// Fills the record for the launcher window; texts may be null.
void ae_fill_psx_launcher_game_info(ZorvekLauncherCGameInfo *info, const char *name, const char *region_label,
                                    int players, int offers_vulkan, int pad_mode_locked, int p1_pad_mode,
                                    const char *const *language_names, int language_count);
// 1 filled (a missing card is an invalid one with no blocks in use), 0 for no path or record.
int ae_memcard_inspect(const char *path, ZorvekLauncherCMemcard *card);
}
