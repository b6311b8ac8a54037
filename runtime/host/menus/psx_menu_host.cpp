#include "psx_menu_host.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "disc_tray.h"
#include "host_game_window.h"
#include "host_pause.h"
#include "host_paths.h"
#include "host_prompt.h"
#include "host_renderer_choice.h"
#include "host_settings.h"
#include "host_video_settings.h"
#include "launcher_bridge_state.h"
#include "launcher_game_info.h"
#include "player_devices.h"
#include "psx_mod_runtime.h"
#include "psx_netplay.h"
#include "psx_text.h"
#include "zorvek_launcher_mod_provider.h"
#include "psx_runtime_menu.h"

namespace {

const char *const kOvlRenderers[] = {"Software", "OpenGL", "Vulkan"};
std::string s_ovl_argv0;

bool snapshot_netplay(void) {
    std::lock_guard<std::mutex> lock(g_menu_attach.mu);
    return g_menu_attach.netplay != 0;
}

PsxHostVideoSettings snapshot_current(void) {
    std::lock_guard<std::mutex> lock(g_menu_attach.mu);
    return g_menu_attach.video_current;
}

}  // namespace

static int mh_mod_set(const char *package, const char *feature, const char *option, const char *value);
static const char *mh_disc_path(int disc);
static void mh_video_get(PsxHostVideoSettings *out);
static int mh_disc_count(void);
static int mh_set_paused(int paused);
static int mh_disc_insert(int disc);
static uint32_t mh_video_apply(const PsxHostVideoSettings *wanted);
static int mh_disc_mounted(void);
static void mh_request_exit(int how);
static void mh_reload_bindings(void);
static void mh_launcher_game_info(ZorvekLauncherCGameInfo *info);
static void mh_launcher_settings_get(ZorvekLauncherCSettings *settings);
static uint32_t mh_launcher_settings_apply(const ZorvekLauncherCSettings *settings);

PsxMenuHost g_menu_host = {
    1,
    mh_set_paused,
    mh_netplay_active,
    mh_video_get,
    mh_video_apply,
    mh_mod_set,
    mh_reload_bindings,
    mh_request_exit,
    mh_disc_count,
    mh_disc_mounted,
    mh_disc_path,
    mh_disc_insert,
    mh_launcher_game_info,
    mh_launcher_settings_get,
    mh_launcher_settings_apply,
    nullptr,
    0,
};

static int mh_set_paused(int paused) {
    if (paused && snapshot_netplay()) return 0;
    host_pause_set_wanted(paused);
    return 1;
}

int mh_netplay_active(void) { return snapshot_netplay() ? 1 : 0; }

static void mh_video_get(PsxHostVideoSettings *out) {
    if (!out) return;
    *out = snapshot_current();
}

static uint32_t mh_video_apply(const PsxHostVideoSettings *wanted) {
    if (!wanted) return 0;
    host_pause_post_video(wanted);
    return mh_restart_bits(wanted);
}

uint32_t mh_restart_bits(const PsxHostVideoSettings *wanted) {
    if (!wanted) return 0;
    std::lock_guard<std::mutex> lock(g_menu_attach.mu);
    const PsxHostVideoSettings cur = g_menu_attach.video_current;
    PsxHostVideoSettings boot = g_menu_attach.video_boot;
    {
        std::lock_guard<std::mutex> applied(g_video.res_applied_mutex);
        boot.internal_res = g_video.res_applied_ir;
        boot.ss_milli = g_video.res_applied_ss;
    }
    const uint32_t vs_boot = (uint32_t)psx_host_video_restart_bits_backend(&boot, wanted, 0);
    uint32_t bits = vs_boot & (uint32_t)psx_host_video_restart_bits(&cur, wanted);
    // A resolution other than the one applied would need the restart if the live change failed.
    if (wanted->internal_res != cur.internal_res || wanted->ss_milli != cur.ss_milli) bits |= vs_boot & PSX_VIDEO_RESTART_SCALE;
    if (g_menu_attach.netplay && psx_host_video_live_changes(&cur, wanted) > PSX_VIDEO_LIVE_FULLSCREEN)
        bits |= 0x80000000u;
    return bits;
}

static int mh_mod_set(const char *package, const char *feature, const char *option, const char *value) {
    if (!package || !feature || !value) return 0;
    if (snapshot_netplay() && (!option || !psx_mod_option_live_host_only(package, feature))) return 0;
    host_pause_post_mod(package, feature, option ? option : "", value);
    return option ? psx_mod_option_live_capable(package, feature) : 0;
}

static void mh_reload_bindings(void) { host_pause_post_reload_binds(); }

static void mh_request_exit(int how) { host_pause_post_exit(how >= 0 && how <= 2 ? how + 1 : 1); }

static int mh_disc_count(void) { return psx_disc_tray_disc_count(); }
static int mh_disc_mounted(void) { return psx_disc_tray_mounted_disc(); }
static const char *mh_disc_path(int disc) { return psx_disc_tray_disc_path(disc); }

static int mh_disc_insert(int disc) {
    if (disc <= 0 || disc > psx_disc_tray_disc_count()) return -1;
    if (snapshot_netplay()) return 3;
    host_pause_post_disc(disc);
    return 0;
}

static void mh_launcher_game_info(ZorvekLauncherCGameInfo *info) {
    if (!info) return;
    const char *const platform = "psx";
    if (lps_streq_ci(platform, "psx") || lps_streq_ci(platform, "ps1") || lps_streq_ci(platform, "playstation")) {
        info->system_name = "PLAYSTATION";
        info->system_id = "psx";
        info->media_noun = "Disc";
    }
    info->title = g_menu_attach.name.c_str();
    info->config_ini_path = g_menu_attach.config.c_str();
    info->keybinds_ini_path = g_menu_attach.keybinds.c_str();
    info->player_count = 2;
    info->renderer_labels = kOvlRenderers;
    info->renderer_count = 2;   // no Vulkan choice inside the game
    info->render_pipeline_offered = 1;
    info->mods = mod_runtime_launcher_provider();
    info->netplay_offered = g_launcher_bridge.netplay_available ? 1 : 0;
    info->netplay = g_launcher_bridge.netplay_available ? &g_lnch_netplay_callbacks : nullptr;
    info->pad_modes_offered = 1;
    info->analog_allowed = 1;
    info->bios_choice_offered = 1;
}

static void mh_launcher_settings_get(ZorvekLauncherCSettings *settings) {
    if (!settings) return;
    const PsxHostVideoSettings cur = snapshot_current();
    settings->fullscreen = cur.fullscreen;
    settings->frame_generation = cur.frame_generation;
    settings->renderer = cur.renderer;
    settings->render_thread = cur.render_thread;
    settings->present_thread = cur.present_thread;
    for (int i = 0; i < 2; i++) {
        settings->input_source[i] = (int32_t)g_players[i].source_kind;
        settings->pad_mode[i] = 1;
    }
}

static uint32_t mh_launcher_settings_apply(const ZorvekLauncherCSettings *settings) {
    if (!settings) return 0;
    const PsxHostVideoSettings cur = snapshot_current();
    PsxHostVideoSettings wanted = cur;
    wanted.fullscreen = settings->fullscreen == 0 ? 0 : cur.fullscreen == 0 ? 1 : cur.fullscreen;
    wanted.frame_generation = settings->frame_generation != 0;
    wanted.render_thread = settings->render_thread != 0;
    wanted.present_thread = settings->present_thread != 0;
    wanted.renderer = settings->renderer;
    host_pause_post_launcher_settings(settings);
    return mh_restart_bits(&wanted);
}

void mh_refresh_snapshot(void) {
    PsxHostVideoSettings cur;
    psx_video_current(&cur);   // records the boot settings and the applied resolution on first use
    const int netplay = psx_netplay_active() != 0;
    std::lock_guard<std::mutex> lock(g_menu_attach.mu);
    g_menu_attach.video_current = cur;
    g_menu_attach.video_boot = g_video.boot;
    g_menu_attach.netplay = netplay;
}

int ovl_sink(const SDL_Event *event, void *) {
    const PsxMenuProvider *p = g_menu_attach.provider;
    if (!p || !p->event) return 0;
    return p->event(p->user, event) != 0;
}

void ovl_draw(int width, int height, void *) {
    const PsxMenuProvider *p = g_menu_attach.provider;
    if (p && p->draw) p->draw(p->user, width, height);
}

void zorvek_overlay_setup(const char *argv0, const char *display_name) {
    const char *env = std::getenv("PSX_OVERLAY");
    const PsxMenuProvider *provider = psx_menu_provider();
    g_menu_host.default_selection = 0;
    if (!provider) {
        provider = zorvek_ui_psx_menu_provider();
        g_menu_host.default_selection = 1;
        if (!provider) return;
    }
    if (g_menu_attach.on || !g_video_session.gl_active || host_settings().headless || (env && env[0] == '0')) return;
    g_menu_attach.name = display_name ? display_name : "";
    s_ovl_argv0 = argv0 ? argv0 : "";
    g_menu_attach.argv0 = s_ovl_argv0.c_str();
    const std::filesystem::path dir = exe_dir_from_argv(s_ovl_argv0.c_str());
    g_menu_attach.keybinds = (dir / "keybinds.ini").string();
    g_menu_attach.config = (dir / "config.ini").string();
    g_menu_attach.assets = (dir / "assets").string();
    g_menu_host.assets = g_menu_attach.assets.c_str();
    mh_refresh_snapshot();
    if (!provider->attach ||
        !provider->attach(provider->user, g_game_window.sdl_window, SDL_GL_GetCurrentContext(), &g_menu_host))
        return;
    g_menu_attach.provider = provider;
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    g_menu_attach.on = 1;
    psx_runtime_menu_set_fallback_enabled(0);
    std::printf("psxzorvek: in-game menu ready (%s)\n", provider->name ? provider->name : "provider");
}

void zorvek_overlay_teardown(void) {
    if (!g_menu_attach.on) return;
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_set_ui_capture(0);
    host_pause_menu_release();
    const PsxMenuProvider *p = g_menu_attach.provider;
    if (p && p->detach) p->detach(p->user);
    g_menu_attach.provider = nullptr;
    g_menu_attach.on = 0;
    psx_runtime_menu_set_fallback_enabled(1);
}

void psx_menu_host_reset_for_test(void) {
    g_menu_host.assets = nullptr;
    g_menu_host.default_selection = 0;
    g_menu_attach.name.clear();
    g_menu_attach.keybinds.clear();
    g_menu_attach.config.clear();
    g_menu_attach.assets.clear();
    s_ovl_argv0.clear();
    psx_runtime_menu_set_fallback_enabled(1);
}
