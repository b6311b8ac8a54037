// What the mod runtime asks of the layers above it (the host), filled by the host's install
// step; a null entry does nothing. Main thread.
#pragma once
#include <cstdint>

#include "mod_runtime_netplay.h"

struct PsxModHostHooks {
    // The HUD drawing callback a plug-in set, taken away at every activation.
    void (*clear_hud_draw)(void);
    // The current room's match capabilities (mod_runtime_netplay.h); null: no room.
    const struct PsxLobbyMatchCaps *(*lobby_match_caps)(void);
    // The host's setters the built-in plug-ins call (each answers 1 when it took the value):
    // load acceleration (multiplier 0: uncapped), bezel artwork, disc speed (divisor 0: instant
    // within the budget of sectors), the debug server, and frame interpolation (presents per
    // second, blend mode 0..2, source 0 every VBlank or 1 guest frame flips).
    int (*set_load_acceleration)(unsigned multiplier, unsigned release_frames);
    int (*set_bezel_artwork)(const char *path);
    int (*set_disc_speed)(uint32_t divisor, uint32_t instant_budget);
    int (*debug_server_request)(int flag);
    int (*set_frame_interpolation)(unsigned fps);
    int (*set_frame_interpolation_blend)(unsigned blend);
    int (*set_frame_interpolation_source)(unsigned source);
};

// Copies the table (null: every entry null); the table in force.
void psx_mod_set_host_hooks(const PsxModHostHooks *hooks);
const PsxModHostHooks &psx_mod_host_hooks(void);
