// The host pause service and the pause loop. The in-game menu's callbacks never act on the
// running game: they post requests (a live video change, mod option changes, a disc change, a
// reload of the key binds, an exit) under the overlay mutex or by atomic exchange, and the
// service carries them out on the main thread once per frame and while paused. The pause loop
// keeps the window alive while the host pause stack is not empty; the guest stands still.
#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include "host_overlay.h"
#include "host_video_compare.h"
#include "zorvek_launcher_records.h"

// The in-game menu as attached, shared by the pause service and the menu host callbacks.
struct HostMenuAttach {
    int on;                            // the in-game menu host is installed
    const PsxMenuProvider *provider;   // the active provider
    std::mutex mu;
    PsxHostVideoSettings video_current, video_boot;  // under mu
    int netplay;                       // under mu
    const char *argv0;                 // where the bind files are found from
    // Set for the session loop by the exit back to the launcher.
    int frontend_from_local, launch_to_start;
    // Set when the menu attaches: the title's display name and the files beside the executable.
    std::string name, keybinds, config, assets;
};
extern HostMenuAttach g_menu_attach;

// Posts (any thread). Several posts of one kind between two service calls collapse into the
// last, except mod posts, which are all carried out in order.
void host_pause_post_video(const PsxHostVideoSettings *wanted);
// Launcher settings whose video fields are applied live (after a posted video change).
void host_pause_post_launcher_settings(const ZorvekLauncherCSettings *settings);
void host_pause_post_mod(const char *package, const char *feature, const char *option, const char *value);
void host_pause_post_disc(int disc);
void host_pause_post_reload_binds(void);
// 2 back to the launcher loop, 3 relaunch, any other nonzero value quit.
void host_pause_post_exit(int kind);
void host_pause_set_wanted(int on);
// This service holds a host pause for the menu.
int host_pause_menu_held(void);
// The menu's pause wish cleared and a pause it holds popped (the menu is going away).
void host_pause_menu_release(void);
// Drops the exit, disc, video, launcher-settings and mod posts: a session starts with none of
// the last one's (closing its menu at teardown may have posted a relaunch).
void host_pause_clear_posts(void);

void host_pause_service(void);
// Runs while the pause depth is above 0, then restarts the per-frame state.
void host_pause_loop(void);

// Tests only: posts, flags and the provider cleared.
void host_pause_reset_for_test(void);
