/*
 * Decides how fast frames are presented and whether the driver's vsync or the wall clock sets that
 * pace. The guest's video standard gives a base period, the display probe gives the panel's
 * refresh, and a panel close enough to the guest replaces the base period with its own. The result
 * lives in g_cadence, from which the swap interval is derived and passed to the active renderers.
 * A change of period or panel must be followed by apply_present_cadence, as
 * refresh_host_display_cadence does, or the renderers keep the old interval.
 */
#include "host_present_cadence.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gl_renderer.h"
#include "gpu_renderer_contexts.h"
#include "host_game_window.h"
#include "host_settings.h"
#include "host_renderer_choice.h"
#include "latency_ring.h"
#include "psx_netplay.h"
#include "psx_video_timing.h"

HostCadence g_cadence;
int g_present_vsync_disabled;

namespace {

// The fastest refresh known for the display, at least the current one after a refresh; 0 until
// then.
double g_host_refresh_max_hz;
int g_host_refresh_display_idx;
// 0 means never probed, which also makes the next refresh treat the display as new.
uint64_t g_host_refresh_last_probe_ms;
int g_video_timing_generation_seen;

// The window's display through SDL: its current mode and the fastest mode of the same size.
void sdl_display_probe(HostDisplayRefresh *out) {
    *out = HostDisplayRefresh{};
    // Without SDL video the result stays zero, which the callers read as refresh unknown.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_DisplayID id = g_game_window.sdl_window ? SDL_GetDisplayForWindow(g_game_window.sdl_window) : 0;
    if (!id) id = SDL_GetPrimaryDisplay();
    if (!id) return;
    out->display = (int)id;
    const SDL_DisplayMode *cur = SDL_GetCurrentDisplayMode(id);
    if (!cur) return;
    out->current_hz = cur->refresh_rate;
    // Starts from the current rate so that an empty or failed mode list still gives a usable
    // maximum.
    out->max_hz = cur->refresh_rate;
    int count = 0;
    SDL_DisplayMode **modes = SDL_GetFullscreenDisplayModes(id, &count);
    for (int i = 0; modes && i < count; ++i)
        if (modes[i]->w == cur->w && modes[i]->h == cur->h && modes[i]->refresh_rate > out->max_hz)
            out->max_hz = modes[i]->refresh_rate;
    SDL_free(modes);
}

HostDisplayProbe s_probe = sdl_display_probe;

// Unset, unparsable, zero and negative values all give 0, which the callers take as no override.
double env_positive(const char *name) {
    const char *v = std::getenv(name);
    if (!v || !*v) return 0.0;
    const double d = std::strtod(v, nullptr);
    return d > 0.0 ? d : 0.0;
}

double guest_rate(void) {
    return g_cadence.guest_frame_period_ms > 0.0 ? 1000.0 / g_cadence.guest_frame_period_ms : 0.0;
}

// Within 2 percent of the guest rate: for a 60 Hz guest, panels from 58.8 to 61.2 Hz match and 120
// Hz does not. False while either rate is unknown.
bool panel_matches_guest(void) {
    const double rate = guest_rate();
    return g_cadence.host_refresh_hz > 0.0 && rate > 0.0 && std::fabs(g_cadence.host_refresh_hz - rate) <= 0.02 * rate;
}

bool interpolation_on(void) { return host_settings().frame_interpolation != 0; }

}  // namespace

void host_cadence_set_display_probe(HostDisplayProbe probe) { s_probe = probe ? probe : sdl_display_probe; }

// Cheap to call repeatedly, since it acts only when the timing generation has moved.
void sync_guest_cadence_to_video_standard(void) {
    const int gen = psx_video_timing_generation();
    if (gen == g_video_timing_generation_seen) return;
    g_video_timing_generation_seen = gen;
    // The generation is already marked as seen, so a change under a mod's own rate is not applied
    // later when that rate is dropped.
    if (g_cadence.mod_native_vblank_rate) return;
    const bool pal = psx_video_timing_is_pal() != 0;
    const double period = pal ? kPalPeriodMs : kNtscPeriodMs;
    if (g_cadence.guest_frame_period_ms == period) return;
    g_cadence.guest_frame_period_ms = g_cadence.frame_period_ms = period;
    std::printf("psxzorvek: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", 1000.0 / period);
    if (g_game_window.sdl_window) {
        // Forced, because the panel may be unchanged while the new guest period alters whether it
        // matches.
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
}

// reprobe skips the one-second limit and force skips the test for an unchanged rate. The probe
// runs on every call even so, because a move to another display has to be noticed at once.
void refresh_host_display_cadence(int force, int reprobe) {
    HostDisplayRefresh probe;
    s_probe(&probe);
    const uint64_t now = SDL_GetTicks() + 1;  // never 0 once probed
    const bool same_display = probe.display == g_host_refresh_display_idx && g_host_refresh_last_probe_ms != 0;
    if (!reprobe && same_display && now - g_host_refresh_last_probe_ms < 1000) return;
    g_host_refresh_last_probe_ms = now;
    double current = probe.current_hz, maximum = probe.max_hz > current ? probe.max_hz : current;
    // The overrides replace the probed values separately, so the maximum is raised afterwards if
    // it falls below the current rate.
    if (const double o = env_positive("PSX_HOST_REFRESH_HZ")) current = o;
    if (const double o = env_positive("PSX_HOST_REFRESH_MAX_HZ")) maximum = o;
    g_host_refresh_max_hz = current > maximum ? current : maximum;
    // Differences up to 0.05 Hz count as jitter; without this each probe could change the pace and
    // print again.
    if (same_display && !force && std::fabs(current - g_cadence.host_refresh_hz) <= 0.05) return;
    g_host_refresh_display_idx = probe.display;
    g_cadence.host_refresh_hz = current;
    // Back to the guest period first, so that the pace of a former panel does not outlive it.
    g_cadence.frame_period_ms = g_cadence.guest_frame_period_ms;
    const double rate = guest_rate();
    if (current <= 0.0) {
        std::printf("psxzorvek: host refresh unknown; keeping %.2f Hz pacing\n", rate);
    } else if (g_cadence.guest_frame_period_ms <= 0.0) {
        std::printf("psxzorvek: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", current,
                    0.0);
    } else if (std::fabs(current - rate) <= 0.02 * rate) {
        // A near match follows the panel exactly: a 59.94 Hz guest on a 60 Hz panel runs at
        // 16.6667 ms per frame, so the two do not drift apart.
        g_cadence.frame_period_ms = 1000.0 / current;
        std::printf("psxzorvek: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", current,
                    g_cadence.frame_period_ms);
    } else {
        std::printf("psxzorvek: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", current,
                    rate);
    }
    apply_present_cadence();
}

// Nonzero only when all the listed conditions hold together; PSX_TRUST_DRIVER_VSYNC set to a value
// not starting with 0 overrules them.
static int host_driver_vsync_unreliable(void) {
    const char *trust = std::getenv("PSX_TRUST_DRIVER_VSYNC");
    if (trust && trust[0] != '0') return 0;
    return host_settings().video_renderer == 1 && g_video_session.gl_active && psx_window_fullscreen_mode() != 2 &&
           gl_renderer_render_thread_running() && gl_renderer_vendor_is_nvidia();
}

// Returns the configured 1 or -1 when swaps may wait for the panel, else 0. Netplay, interpolation
// and an unpaced run always give 0.
int present_effective_swap_interval(void) {
    const HostSettings &set = host_settings();
    if (g_cadence.netplay_vsync_forced_off || psx_netplay_active() || interpolation_on() || g_present_vsync_disabled ||
        host_driver_vsync_unreliable() || g_cadence.frame_period_ms <= 0.0)
        return 0;
    if ((set.video_vsync == 1 || set.video_vsync == -1) && g_cadence.host_refresh_hz > 0.0)
        return g_cadence.host_refresh_hz >= 0.98 * (1000.0 / g_cadence.frame_period_ms) ? set.video_vsync : 0;
    return 0;
}

void apply_present_cadence(void) {
    const int interval = present_effective_swap_interval();
    if (g_video_session.gl_active) gl_renderer_set_swap_interval(interval);
    if (g_video_session.vk_active) vk_renderer_set_present_mode(interval);
    if (g_game_window.sdl_renderer) SDL_SetRenderVSync(g_game_window.sdl_renderer, interval ? 1 : 0);
    // Under OpenGL the interval the driver took, which may not be the one asked for.
    const int taken = g_video_session.gl_active ? gl_renderer_get_swap_interval() : -2;
    latency_ring_set_present_mode(taken >= -1 ? taken : interval);
}

double host_refresh_max_hz(void) { return g_host_refresh_max_hz; }

// Blending that owns the cadence paces the presents itself, at their due times.
int present_should_wall_pace(void) {
    if (interpolation_on() && g_video_session.gl_active && gl_renderer_interpolation_owns_cadence()) return 0;
    return g_cadence.frame_period_ms > 0.0;
}

// Stricter than a nonzero swap interval: the panel must also match the guest. A 120 Hz panel can
// have synchronized swaps at 60 Hz pacing, yet its vsync does not set the pace.
int psx_present_vsync_owns_cadence(void) {
    const HostSettings &set = host_settings();
    return (set.video_vsync == 1 || set.video_vsync == -1) && !g_present_vsync_disabled &&
           !host_driver_vsync_unreliable() && g_cadence.frame_period_ms > 0.0 && !interpolation_on() &&
           !g_cadence.netplay_vsync_forced_off && !psx_netplay_active() && panel_matches_guest();
}

// Reports the decision without changing it. The tests repeat those of the functions above, so a
// new condition there has to be added here too.
void log_present_cadence(void) {
    const HostSettings &set = host_settings();
    const double period = g_cadence.frame_period_ms;
    const bool paced = period > 0.0;
    const bool unreliable = host_driver_vsync_unreliable() != 0;
    const bool override_on = interpolation_on() || g_cadence.netplay_vsync_forced_off || psx_netplay_active();
    if (set.video_vsync == 0) {
        if (!paced) std::printf("psxzorvek: present cadence: uncapped (no pacer, no vsync)\n");
        else std::printf("psxzorvek: present cadence: wall-clock pacer (%.4f ms/frame)\n", period);
        return;
    }
    if ((set.video_vsync == 2 || g_present_vsync_disabled || unreliable) && !paced) {
        std::printf("psxzorvek: present cadence: uncapped (no pacer, no vsync)\n");
        return;
    }
    if ((set.video_vsync == 1 || set.video_vsync == -1) && !g_present_vsync_disabled && !unreliable) {
        if (!paced) {
            std::printf("psxzorvek: present cadence: uncapped (no pacer, no vsync)\n");
            return;
        }
        // The same conditions as psx_present_vsync_owns_cadence, so the log names driver vsync
        // only when that function returns 1.
        if (!override_on && panel_matches_guest()) {
            std::printf("psxzorvek: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                        g_cadence.host_refresh_hz, period);
            return;
        }
    }
    // What remains is wall-clock pacing, and the first matching reason is printed; an override
    // comes first because it applies whatever the panel or driver.
    if (override_on)
        std::printf("psxzorvek: present cadence: wall-clock pacer (%.4f ms/frame)\n", period);
    else if (unreliable)
        std::printf("psxzorvek: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n", period,
                    "Windows GL, NVIDIA render thread: DWM composes");
    else if (present_effective_swap_interval())
        std::printf("psxzorvek: present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz "
                    "panel\n", period, g_cadence.host_refresh_hz);
    else if (g_cadence.host_refresh_hz > 0.0)
        std::printf("psxzorvek: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                    period, g_cadence.host_refresh_hz);
    else
        std::printf("psxzorvek: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                    "unknown)\n", period);
}

void host_cadence_reset_for_test(void) {
    g_cadence.guest_frame_period_ms = g_cadence.frame_period_ms = kNtscPeriodMs;
    g_cadence.host_refresh_hz = g_host_refresh_max_hz = 0.0;
    g_host_refresh_display_idx = 0;
    g_host_refresh_last_probe_ms = 0;
    g_present_vsync_disabled = g_cadence.netplay_vsync_forced_off = 0;
    // Taking the current generation makes the next sync do nothing until the standard changes
    // again.
    g_video_timing_generation_seen = psx_video_timing_generation();
    g_cadence.mod_native_vblank_rate = 0;
    s_probe = sdl_display_probe;
}
