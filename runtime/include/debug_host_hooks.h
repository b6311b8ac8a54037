// What the debug server, the run report and the freeze heartbeat ask of the host, which stands
// above them: its diagnostics as JSON fragments, input posted as a player's would be, the pause
// stack, the presentation's counters and the message image. The host fills the table when it installs. Without it
// a fragment is missing (its command fails), input and pauses are refused, the pause depth is 0
// and the counters read 0. The counters may be read from the heartbeat's thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct DebugHostHooks {
    // JSON members without braces (the stack profile a whole object) written into buf, never
    // past it; the length the formatted print reports.
    int (*display_timing_json)(char *buf, int size);
    int (*menu_host_json)(char *buf, size_t size);
    int (*stack_profile_json)(char *buf, int size);
    // Posted into the host's event queue; 1 when posted.
    int (*push_key)(const char *name, int down);
    int (*push_button)(const char *name, int down);
    int (*push_mouse)(float x, float y, int wheel);
    int (*pause_push)(const char *reason);   // 1 pushed
    void (*pause_pop)(void);
    int (*pause_depth)(void);
    unsigned (*present_slow_count)(void);
    int (*present_vsync_disabled)(void);
    // The on-screen message image (0xAARRGGBB pixels, rows back to back): 1 with the image, 0
    // when none shows.
    int (*osd_image)(const uint32_t **pixels, int *w, int *h);
};

// Copies the table; null empties it.
void debug_server_set_host_hooks(const DebugHostHooks *hooks);
const DebugHostHooks &debug_host_hooks(void);
