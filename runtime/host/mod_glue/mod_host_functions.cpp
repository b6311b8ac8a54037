#include "mod_host_functions.h"

#include <cstdio>
#include <vector>

#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"
#include "pad_rumble.h"
#include "player_devices.h"
#include "psx_mod_runtime.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "savestate.h"
#include "ws_engine.h"

#include "host_settings.h"
#include "host_present_cadence.h"
#include "host_renderer_choice.h"
#include "host_session_begin.h"

HostModPresentation g_mod_presentation;

namespace {

// Each side 1..99 and no narrower than 4:3.
bool aspect_valid(unsigned num, unsigned den) {
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}

// 0 (uncapped, or the display's refresh) or 60..1000 a second.
bool rate_valid(unsigned fps) { return fps == 0 || (fps >= 60 && fps <= 1000); }

// A mod's rate or blending needs the swap free of the display: vsync goes off, and the mod
// runtime hears of it (it warns for a feature that did not declare it).
void force_vsync_off(void) {
    host_settings_update([](HostSettings &s) { s.video_vsync = 0; });
    mod_runtime_note_vsync_forced_off();
}

}  // namespace

static std::vector<void (*)(void)> &frame_hooks() {
    static std::vector<void (*)(void)> s_hooks;
    return s_hooks;
}

void psx_mod_set_texture_filter(int filter) {
    if (filter < 0 || filter > 2) return;
    g_video_session.mod_texfilter = filter;
    gr_set_texture_filter(filter);
}

int psx_mod_allow_direct_shortcut(int shortcut) {
    if (shortcut < 0 || shortcut > 3) return 0;
    g_direct_shortcut_allowed |= 1u << shortcut;
    return 1;
}

// Kept for mods (the host functions they are offered).
int psx_mod_set_rewind_blocked(int blocked) { return psx_rewind_set_title_blocked(blocked); }

// Kept for mods (the host functions they are offered).
int psx_mod_set_savestate_blocked(int blocked) {
    savestate_set_title_blocked(blocked);
    return 1;
}

int psx_mod_set_host_rumble(int port, int on, int strength) {
    if (port < 0 || port > 1) return 0;
    int pad = port;
    if (psx_netplay_active()) {
        // Accepted either way; only the local player's port rumbles, and not while the session
        // re-simulates frames already played.
        if (psx_netplay_is_resimulating() || port != psx_netplay_local_port()) return 1;
        pad = psx_netplay_input_player() == 1 ? 1 : 0;
    }
    PadModRumble &r = g_mod_rumble[pad];
    r.on = on ? 1 : 0;
    r.strength = static_cast<uint8_t>(strength < 0 ? 0 : strength > 255 ? 255 : strength);
    r.pending = 1;
    r.vblank = g_rumble_vblank;
    return 1;
}

int psx_mod_set_widescreen_hud_size(int value) {
    if (value != 0 && value != 1) return 0;
    gpu_ws_set_auto_ui_proportional(value);
    return 1;
}

int psx_mod_set_auto_skip_fmv(int value) {
    if (value != 0 && value != 1) {
        std::fprintf(stderr, "psxzorvek: mod rejected invalid auto-skip-FMV value %d\n", value);
        return 0;
    }
    host_settings_update([value](HostSettings &s) { s.auto_skip_fmv = value; });
    std::printf("psxzorvek: mod %s automatic FMV skipping\n", value ? "enabled" : "disabled");
    return 1;
}

int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den) {
    if (!aspect_valid(num, den)) {
        std::fprintf(stderr, "psxzorvek: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    host_settings_update([num, den](HostSettings &s) {
        s.video_aspect_num = (int)num;
        s.video_aspect_den = (int)den;
    });
    g_video_session.ws_adaptive_view = 0;
    std::printf("psxzorvek: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(unsigned num, unsigned den) {
    const HostSettings &set = host_settings();
    const bool unlimited = num == 0 && den == 0;
    if (!unlimited && !aspect_valid(num, den)) {
        std::fprintf(stderr, "psxzorvek: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_session.ws_adaptive_view = 1;
    g_mod_presentation.ws_adaptive_max_num = (int)num;
    g_mod_presentation.ws_adaptive_max_den = (int)den;
    if (unlimited)
        std::printf("psxzorvek: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
                    "limit)\n",
                    set.video_aspect_num, set.video_aspect_den);
    else
        std::printf("psxzorvek: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                    set.video_aspect_num, set.video_aspect_den, num, den);
    return 1;
}

int psx_mod_set_native_vblank_rate(unsigned fps) {
    if (!rate_valid(fps)) {
        std::fprintf(stderr, "psxzorvek: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    g_cadence.mod_native_vblank_rate = 1;
    if (fps == 0) {
        g_cadence.frame_period_ms = g_cadence.guest_frame_period_ms = 0.0;
        force_vsync_off();
        std::printf("psxzorvek: mod selected uncapped native guest VBlank pacing\n");
        return 1;
    }
    const double period = 1000.0 / fps;
    g_cadence.frame_period_ms = g_cadence.guest_frame_period_ms = period;
    if (fps != 60) force_vsync_off();
    std::printf("psxzorvek: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, period);
    return 1;
}

int psx_mod_set_frame_interpolation(unsigned fps) {
    if (!rate_valid(fps)) {
        std::fprintf(stderr, "psxzorvek: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    host_settings_update([](HostSettings &s) { s.video_renderer = 1; });
    force_vsync_off();
    host_settings_update([fps](HostSettings &s) {
        s.frame_interpolation = 1;
        s.frame_interpolation_fps = (int)fps;
    });
    if (fps)
        std::printf("psxzorvek: mod selected presentation-only temporal blending at %u presents/s; guest timing remains "
                    "stock (no motion vectors)\n",
                    fps);
    else
        std::printf("psxzorvek: mod selected display-refresh presentation-only temporal blending; guest timing remains "
                    "stock (no motion vectors)\n");
    return 1;
}

int psx_mod_set_frame_interpolation_blend(unsigned blend) {
    static const char *const names[] = {"linear crossfade", "motion-adaptive clarity",
                                        "hold (render passes supply in-between frames)"};
    if (blend > 2) {
        std::fprintf(stderr, "psxzorvek: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    g_mod_session.interpolation_blend = (int)blend;
    gl_renderer_set_interpolation_blend((int)blend);
    std::printf("psxzorvek: frame-interpolation blend = %s\n", names[blend]);
    return 1;
}

int psx_mod_set_frame_interpolation_source(unsigned source) {
    if (source > 1) {
        std::fprintf(stderr, "psxzorvek: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    g_mod_session.interpolation_source = (int)source;
    std::printf("psxzorvek: frame-interpolation source = %s\n", source ? "guest frame flips" : "every guest VBlank");
    return 1;
}

int psx_mod_set_bezel_artwork(const char *path) {
    if (!path || !path[0]) {
        std::fprintf(stderr, "psxzorvek: mod rejected empty bezel artwork path\n");
        return 0;
    }
    g_mod_presentation.bezel_path = path;
    host_settings_update([](HostSettings &s) { s.video_renderer = 1; });
    std::printf("psxzorvek: mod selected bezel artwork %s\n", path);
    return 1;
}

int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames) {
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "psxzorvek: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                     release_frames);
        return 0;
    }
    g_mod_session.load_acceleration = {(int)multiplier, (int)release_frames};
    return 1;
}

void debug_get_fmv_config(uint32_t *auto_skip, uint32_t *skip_total, uint32_t *movie_id, uint32_t *no_xa_hold,
                          const char **config_path) {
    if (auto_skip) *auto_skip = (uint32_t)host_settings().auto_skip_fmv;
    if (skip_total) *skip_total = host_settings().fmv_skip_total_table;
    if (movie_id) *movie_id = host_settings().fmv_skip_movie_id;
    if (no_xa_hold) *no_xa_hold = (uint32_t)host_settings().fmv_skip_no_xa_hold;
    if (config_path) *config_path = host_settings().active_config_path ? host_settings().active_config_path : "(null)";
}

void mod_register_frame_hook(void (*hook)(void)) {
    if (hook) frame_hooks().push_back(hook);
}

void mod_run_frame_hooks(void) {
    for (void (*hook)(void) : frame_hooks()) hook();
}

void mod_host_functions_session_reset(void) {
    g_video_session.ws_adaptive_view = 0;
    g_mod_presentation.ws_adaptive_max_num = 16;
    g_mod_presentation.ws_adaptive_max_den = 9;
    g_mod_presentation.bezel_path.clear();
}
