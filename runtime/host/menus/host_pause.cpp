#include "host_pause.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debug_server.h"
#include "debug_crash_trace.h"
#include "disc_tray.h"
#include "dynres.h"
#include "frame_present.h"
#include "freeze_heartbeat.h"
#include "host_cmdline.h"
#include "host_netplay_glue.h"
#include "host_overlay.h"
#include "host_settings.h"
#include "host_input_config.h"
#include "host_osd.h"
#include "host_prompt.h"
#include "host_session.h"
#include "host_time.h"
#include "host_vblank.h"
#include "host_video_settings.h"
#include "input_guard.h"
#include "launcher_bridge_state.h"
#include "launcher_game_info.h"
#include "local_mouse.h"
#include "menu_loop_common.h"
#include "psx_exit.h"
#include "psx_host_audio.h"
#include "psx_keybinds.h"
#include "psx_menu_host.h"
#include "psx_mod_runtime.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "starvation_ring.h"

HostMenuAttach g_menu_attach;

namespace {

struct ModPost {
    std::string package, feature, option, value;
};

// Under g_menu_attach.mu.
int g_ovl_video_pending;
PsxHostVideoSettings g_ovl_video_post;
int g_ovl_ls_pending;
ZorvekLauncherCSettings g_ovl_ls_post;
std::vector<ModPost> g_ovl_mod_posts;

std::atomic<int> g_ovl_disc_req{0};
std::atomic<int> g_ovl_reload_binds{0};
std::atomic<int> g_ovl_exit{0};
std::atomic<int> g_ovl_pause_wanted{0};
int g_ovl_pause_held;

bool menu_open(void) {
    const PsxMenuProvider *p = g_menu_attach.provider;
    return p && p->is_open && p->is_open(p->user);
}

// Each queued change made as the launcher makes it (an option also handed to the running
// plug-in), then the player's selection saved once.
void apply_mod_posts(const std::vector<ModPost> &mods) {
    if (mods.empty()) return;
    for (const ModPost &m : mods) {
        const char *package = m.package.c_str(), *feature = m.feature.c_str();
        int ok;
        if (m.option.empty()) {
            ok = psx_mod_feature_enable(package, feature, m.value == "true");
        } else {
            ok = psx_mod_feature_set_option(package, feature, m.option.c_str(), m.value.c_str());
            if (ok) psx_mod_set_option_live(package, feature, m.option.c_str(), m.value.c_str());
        }
        if (!ok)
            std::printf("psxzorvek: mod change %s/%s%s%s=%s refused: %s\n", package, feature, m.option.empty() ? "" : "/",
                        m.option.c_str(), m.value.c_str(), PSXZorvekV4::mod_runtime_last_error().c_str());
    }
    psx_mod_save_selection();
}

void menu_set_open(int open) {
    const PsxMenuProvider *p = g_menu_attach.provider;
    if (p && p->set_open) p->set_open(p->user, open);
}

void release_menu_pause(void) {
    if (!g_ovl_pause_held) return;
    psx_host_pause_pop();
    g_ovl_pause_held = 0;
}

[[noreturn]] void quit_process(const char *origin) {
    psx_crash_trace_set_exit_origin(origin);
    shutdown_runtime();
    psx_exit(0);
}

void take_exit(void) {
    const HostSettings &set = host_settings();
    const int kind = g_ovl_exit.exchange(0);
    if (!kind) return;
    if (kind == 2) {
        g_ovl_pause_wanted = 0;
        release_menu_pause();
        menu_set_open(0);
        if (psx_netplay_active()) {
            netplay_soft_exit("menu_to_frontend");
            return;
        }
        // A match the lobby agreed meanwhile starts as soon as the launcher is back.
        const ZorvekLauncherCNetplayCallbacks &np = g_lnch_netplay_callbacks;
        const bool lobby_match = g_launcher_bridge.netplay_available && np.launch_pending && np.launch_pending(np.user);
        std::printf("psxzorvek: in-game menu -> frontend loop%s\n", lobby_match ? " (lobby match)" : "");
        g_netplay_from_lobby = 1;
        g_menu_attach.frontend_from_local = lobby_match ? 0 : 1;
        g_menu_attach.launch_to_start = lobby_match ? 1 : 0;
        psx_request_return_to_lobby();
        return;
    }
    if (kind == 3) {
        std::printf("psxzorvek: in-game menu -> relaunch for restart-only settings\n");
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin("menu_relaunch");
        shutdown_runtime();
        std::fprintf(stderr, "psxzorvek: relaunching\n");
        psx_relaunch_self(set.main_argc, set.main_argv);
        // The runtime is already shut down: the failed restart ends the process as a failure.
        std::fprintf(stderr, "psxzorvek: relaunch failed (%s)\n", std::strerror(errno));
        psx_exit(1);
    }
    if (psx_netplay_active()) {
        netplay_soft_exit("menu_quit");
        return;
    }
    quit_process("menu_quit");
}

void handle_pause_event(const SDL_Event &e) {
    if (psx_local_mouse_event(&e) || psx_host_input_sink_dispatch(&e)) return;
    menu_loop_common_event(e);
}

}  // namespace

void host_pause_post_video(const PsxHostVideoSettings *wanted) {
    if (!wanted) return;
    std::lock_guard<std::mutex> lock(g_menu_attach.mu);
    g_ovl_video_post = *wanted;
    g_ovl_video_pending = 1;
}

void host_pause_post_launcher_settings(const ZorvekLauncherCSettings *settings) {
    if (!settings) return;
    std::lock_guard<std::mutex> lock(g_menu_attach.mu);
    g_ovl_ls_post = *settings;
    g_ovl_ls_pending = 1;
}

void host_pause_post_mod(const char *package, const char *feature, const char *option, const char *value) {
    std::lock_guard<std::mutex> lock(g_menu_attach.mu);
    g_ovl_mod_posts.push_back(ModPost{package ? package : "", feature ? feature : "", option ? option : "", value ? value : ""});
}

void host_pause_post_disc(int disc) { g_ovl_disc_req.store(disc); }
void host_pause_post_reload_binds(void) { g_ovl_reload_binds.store(1); }
void host_pause_post_exit(int kind) { g_ovl_exit.store(kind); }
void host_pause_set_wanted(int on) { g_ovl_pause_wanted.store(on ? 1 : 0); }
int host_pause_menu_held(void) { return g_ovl_pause_held; }

void host_pause_menu_release(void) {
    g_ovl_pause_wanted = 0;
    release_menu_pause();
}

void host_pause_clear_posts(void) {
    {
        std::lock_guard<std::mutex> lock(g_menu_attach.mu);
        g_ovl_video_pending = 0;
        g_ovl_ls_pending = 0;
        g_ovl_mod_posts.clear();
    }
    g_ovl_disc_req = 0;
    g_ovl_exit = 0;
}

void host_pause_service(void) {
    if (!g_menu_attach.on) return;
    mh_refresh_snapshot();
    if (const int disc = g_ovl_disc_req.exchange(0)) {
        const int r = psx_disc_tray_cycle(disc, 1);
        if (r) {
            host_osd_push("Disc unavailable. Check files and choose again.", 5000);
            menu_set_open(1);
        }
        std::printf("psxzorvek: in-game menu disc %d -> %d\n", disc, r);
    }
    psx_host_set_ui_capture(menu_open());
    if (g_ovl_pause_wanted && menu_open()) {
        if (!g_ovl_pause_held) g_ovl_pause_held = psx_host_pause_push("overlay");
    } else {
        release_menu_pause();
    }
    int video_pending, ls_pending;
    PsxHostVideoSettings video;
    ZorvekLauncherCSettings ls;
    std::vector<ModPost> mods;
    {
        std::lock_guard<std::mutex> lock(g_menu_attach.mu);
        video_pending = g_ovl_video_pending;
        video = g_ovl_video_post;
        g_ovl_video_pending = 0;
        ls_pending = g_ovl_ls_pending;
        ls = g_ovl_ls_post;
        g_ovl_ls_pending = 0;
        mods.swap(g_ovl_mod_posts);
    }
    if (video_pending) psx_video_apply_live(&video);
    if (ls_pending) {
        PsxHostVideoSettings wanted;
        {
            std::lock_guard<std::mutex> lock(g_menu_attach.mu);
            wanted = g_menu_attach.video_current;
        }
        wanted.fullscreen = ls.fullscreen ? (wanted.fullscreen ? wanted.fullscreen : 1) : 0;
        wanted.frame_generation = ls.frame_generation != 0;
        wanted.renderer = ls.renderer;
        wanted.render_thread = ls.render_thread != 0;
        wanted.present_thread = ls.present_thread != 0;
        psx_video_apply_live(&wanted);
    }
    apply_mod_posts(mods);
    if (g_ovl_reload_binds.exchange(0)) {
        psx_keybinds_init(g_menu_attach.argv0);
        load_input_config(g_menu_attach.argv0);
    }
    mh_refresh_snapshot();
    take_exit();
}

void host_pause_loop(void) {
    const HostSettings &set = host_settings();
    if (psx_host_pause_depth() <= 0) return;
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
    psx_host_audio_pause(1);
    while (psx_host_pause_depth() > 0) {
        // Debug clients are served while the guest is held, as while paused.
        debug_server_poll();
        if (!set.headless) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) handle_pause_event(e);
        }
        host_pause_service();
        if (!set.headless) rewind_pause_present();
        starvation_watchdog_heartbeat();
        psx_host_sleep_ms(set.headless ? 1 : 8);
    }
    psx_host_audio_pause(0);
    freeze_heartbeat_set_paused(0);
    vblank_after_pause();
    dynres_request_hold(2.0);
    g_host_audio.audio_cycle_resync = 1;
    savestate_input_guard_arm();
}

void host_pause_reset_for_test(void) {
    host_pause_clear_posts();
    g_ovl_reload_binds = 0;
    g_ovl_pause_wanted = 0;
    g_ovl_pause_held = 0;
    g_menu_attach.on = 0;
    g_menu_attach.provider = nullptr;
    g_menu_attach.argv0 = nullptr;
    g_menu_attach.frontend_from_local = g_menu_attach.launch_to_start = 0;
}
