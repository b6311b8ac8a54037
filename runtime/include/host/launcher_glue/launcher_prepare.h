// What the launcher window is shown: the player's effective settings as a complete settings
// record and as the launcher's flat record, the title's game record with its disc list,
// setup checks and preparation jobs, and the launcher identity globals. The netplay query
// answers from the same preparation. Main thread, before the launcher runs.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host_options.h"
#include "host_startup_state.h"
#include "user_settings.h"
#include "zorvek_launcher_records.h"

extern std::string g_lnch_netplay_game_name;

struct HostLauncherPrep {
    PSXZorvekV4::UserSettings view;  // every key present; converted back after the launcher
    ZorvekLauncherCSettings settings;
    ZorvekLauncherCGameInfo info;
    std::string window_title;
    // Storage the records point into, alive until the launcher returns.
    std::vector<ZorvekLauncherCDisc> discs;
    std::deque<std::string> texts;
    std::vector<const char *> language_labels;
    bool bios_good = false, disc_good = false;
};

// Steps after SDL is up: fills prep (and adopts a retail BIOS near the executable on a first
// run, remembering it in "bios.cfg").
void host_launcher_prepare(const char *argv0, const HostStartupOptions &opt, const HostStartupState &st,
                           HostLauncherPrep *prep);
// The same records for the launcher of a rematch: the BIOS remembered in "bios.cfg" (canonical
// when it resolves, else as remembered), the given vsync, a software renderer kept, no setup
// checks (setup is not needed).
void host_launcher_prepare_rematch(const char *argv0, const HostStartupOptions &opt, const HostStartupState &st,
                                   int vsync, HostLauncherPrep *prep);

// The conversions of the flat record.
int host_launcher_window_scale(int window_width);
int host_launcher_deadzone_percent(uint32_t raw);
int host_launcher_aspect_code(int num, int den);
int host_launcher_renderer(int renderer, bool offers_vulkan, bool settings_named_renderer);
int host_launcher_vsync_mode(int vsync);
