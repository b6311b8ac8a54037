#include "psxrun_input.h"

#include <SDL3/SDL.h>

#include <cstring>

#include "host_input_config.h"
#include "host_keymap.h"
#include "mod_pad_sources.h"
#include "pad_ext.h"
#include "pad_rumble.h"
#include "player_devices.h"
#include "psx_log.h"

namespace {
bool s_live;
}

int psxrun_input_start(const PsxRunOptions &opt, char *err, size_t err_size) {
    if (opt.input_dir.empty()) return 1;
    if (!SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_EVENTS))
        return psx_fail(err, err_size, "--input: SDL could not start its gamepads: %s", SDL_GetError());
    for (const PsxRunPlayer &p : opt.players) {
        g_players[p.port].source_kind = p.keyboard ? PLAYER_SOURCE_KEYBOARD : PLAYER_SOURCE_GAMEPAD;
        g_players[p.port].pad_mode = p.digital ? 2 : 1;
    }
    const std::string config = opt.input_dir + "/config.ini";
    host_keymap_load(config.c_str());
    load_input_config_dir(opt.input_dir);
    refresh_player_devices();
    s_live = true;
    sample_pad_into_sio(-1);
    env_pad_hold_apply();   // the guest may poll before the first VBlank
    return 1;
}

void psxrun_input_vblank(int override_word) {
    if (!s_live) return;
    drain_host_events();
    mod_controller_source_begin_frame();
    sample_pad_into_sio(override_word);
    pad_rumble_vblank(false);
}

void psxrun_input_stop(void) {
    if (!s_live) return;
    close_player(g_players[0]);
    close_player(g_players[1]);
    SDL_Quit();
    s_live = false;
}
