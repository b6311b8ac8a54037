// Key actions that switch what the player sees: the frame-rate readout, scanlines, fullscreen.
#include "host_key_actions.h"

#include <cstdio>

#include "host_settings.h"
#include "host_key_targets.h"
#include "host_osd.h"

void host_key_display_perf(void) {
    host_osd_push(host_key_fps_readout_toggle() ? "FPS readout on" : "FPS readout off", 1500);
}

void host_key_scanlines(void) {
    host_settings_update([](HostSettings &s) { s.video_scanlines = !s.video_scanlines; });
    const HostSettings &set = host_settings();
    gl_renderer_set_scanlines(set.video_scanlines, (float)set.video_scanline_strength);
    char text[32];
    snprintf(text, sizeof text, "Scanlines %s", set.video_scanlines ? "on" : "off");
    host_osd_push(text, 1200);
}

void host_key_fullscreen(void) {
    const HostSettings &set = host_settings();
    const bool windowed = host_key_window_fullscreen_mode() <= 0;
    const int mode = windowed ? (set.fullscreen > 0 ? set.fullscreen : 1) : 0;
    if (host_key_window_set_fullscreen(mode) != 0) {
        host_osd_push("Fullscreen change failed", 1500);
        return;
    }
    host_key_present_cadence_changed();
    host_osd_push(mode ? "Fullscreen" : "Windowed", 1500);
}
