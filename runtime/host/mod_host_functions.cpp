#include "mod_host_functions.h"

#include <cstdio>
#include <vector>

#include "gpu_backend.h"
#include "pad_rumble.h"
#include "player_devices.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "savestate.h"
#include "ws_engine.h"

#include "host_globals.h"

int g_mod_texfilter = -1;

static std::vector<void (*)(void)> &frame_hooks() {
    static std::vector<void (*)(void)> s_hooks;
    return s_hooks;
}

void psx_mod_set_texture_filter(int filter) {
    if (filter < 0 || filter > 2) return;
    g_mod_texfilter = filter;
    gr_set_texture_filter(filter);
}

int psx_mod_allow_direct_shortcut(int shortcut) {
    if (shortcut < 0 || shortcut > 3) return 0;
    g_direct_shortcut_allowed |= 1u << shortcut;
    return 1;
}

int psx_mod_set_rewind_blocked(int blocked) { return psx_rewind_set_title_blocked(blocked); }

int psx_mod_set_savestate_blocked(int blocked) {
    savestate_set_title_blocked(blocked);
    return 1;
}

int psx_mod_set_host_rumble(int port, int on, int strength) {
    if (port < 0 || port > 1) return 0;
    // Under netplay a request is accepted and dropped: the session offers no local port to
    // match it against, and another player's rumble must not play here.
    if (psx_netplay_active()) return 1;
    PadModRumble &r = g_mod_rumble[port];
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
    g_auto_skip_fmv = value;
    std::printf("psxzorvek: mod %s automatic FMV skipping\n", value ? "enabled" : "disabled");
    return 1;
}

void mod_register_frame_hook(void (*hook)(void)) {
    if (hook) frame_hooks().push_back(hook);
}

void mod_run_frame_hooks(void) {
    for (void (*hook)(void) : frame_hooks()) hook();
}
