// Phase B's devices: the renderer (as the title's netplay profile allows), the pads and the sound,
// then the session's services (memory cards, the debug server, the at-exit work once a process).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "debug_server.h"
#include "fntrace.h"
#include "freeze_heartbeat.h"
#include "game_options.h"
#include "host_game_window.h"
#include "host_launcher_write_back.h"
#include "host_renderer_choice.h"
#include "host_player_slot.h"
#include "host_session_phases.h"
#include "host_settings.h"
#include "load_accel_config.h"
#include "memcard.h"
#include "pad_capture.h"
#include "psx_mod_netplay_profile.h"
#include "player_devices.h"
#include "sio.h"
#include "spu_shadow.h"

namespace {

void setup_player_slots(const HostStartupState &st, const HostSessionBeginRecord &rec, bool netplay) {
    for (int i = 0; i < 2; ++i) {
        PlayerInput &p = g_players[i];
        p.device_guid[0] = 0;
        p.pad_mode = (uint32_t)rec.pad_mode[i];
        host_decode_player_slot(st.pad_device[i], &p);
        if (i == 0 && p.source_kind == PLAYER_SOURCE_KEYBOARD) p.source_kind = PLAYER_SOURCE_GAMEPAD;
        p.gamepad_hint = host_gamepad_hint_from_number(st.launcher_gamepad[i]);
        p.dead_zone = (int32_t)st.pad_deadzone[i];
    }
    // Under netplay both ports follow the session's rules, the same on every peer.
    if (netplay) return sio_netplay_canonicalize_session_pads();
    for (int port = 0; port < 2; ++port) {
        const int mode = effective_player_mode_for_sio(g_players[port], port);
        sio_set_pad_connected(port, g_players[port].source_kind != PLAYER_SOURCE_NONE ||
                                        (port == 0 && dev_any_input_enabled()));
        sio_set_pad_analog(port, mode == 1, 128, 128, 128, 128);
        sio_set_pad_config_capable(port, mode != 2);
    }
}

// The float shadow mix follows the high-quality sound setting (PSX_AUDIO_SHADOW, when set, has
// the last word). The SPU was reset with the machine before the session's look settled the
// setting, so the shadow starts again under its new decision.
void setup_sound(void) {
    const int hq = host_settings().audio_spu_hq;
    spu_shadow_set_enabled(hq);
    if (hq) std::printf("psxzorvek: SPU float-shadow enabled (verified-enhancement)\n");
    spu_shadow_reset();
}

void flush_at_exit(void) {
    memcard_flush_all();
    game_options_save_now();
}

}  // namespace

void host_decode_player_slot(const std::string &text, PlayerInput *p) {
    size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
    const std::string trimmed = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
    std::string lower = trimmed;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    p->device_guid[0] = 0;
    if (lower.empty() || lower == "none") {
        p->source_kind = PLAYER_SOURCE_NONE;
    } else if (lower == "keyboard") {
        p->source_kind = PLAYER_SOURCE_KEYBOARD;
    } else {
        p->source_kind = PLAYER_SOURCE_GAMEPAD;
        if (lower != "auto" && lower != "gamepad" && lower != "controller")
            std::snprintf(p->device_guid, sizeof p->device_guid, "%s", trimmed.c_str());
    }
}

bool host_session_setup_devices(const HostStartupState &st, const HostSessionBeginRecord &rec, bool netplay) {
    psx_vsync_query_hle_apply_config(st.vsync_query);
    if (host_settings().headless_opengl) host_settings_update([](HostSettings &s) { s.video_renderer = 1; });
    if (netplay && !psx_mod_netplay_renderer_allowed(host_settings().video_renderer)) {
        std::fprintf(stderr, "psxzorvek: this title's netplay profile requires OpenGL retained textures; select the "
                             "OpenGL renderer\n");
        return false;
    }
    host_renderer_choose(netplay ? 1 : 0);
    host_video_scale_setup(netplay ? 1 : 0, host_window_pixel_height());
    host_look_options();
    setup_player_slots(st, rec, netplay);
    setup_sound();
    return true;
}

void host_session_setup_services(const HostStartupOptions &opt, const HostStartupState &st) {
    const std::string card1 = st.card1.string(), card2 = st.card2.string();
    const MemcardSlotConfig slots[2] = {{card1.empty() ? nullptr : card1.c_str(), st.enable1 ? 1 : 0},
                                        {card2.empty() ? nullptr : card2.c_str(), st.enable2 ? 1 : 0}};
    memcard_init_slots(st.memcard_dir.empty() ? nullptr : st.memcard_dir.c_str(), slots);
    // The server runs when "--debug-port" asks for it (or PSX_DEBUG_SERVER=1), on the given
    // port, else the title's.
    debug_server_request(opt.debug_port >= 0);
    debug_server_apply_request(st.debug_port);
    HostSessionShared &s = host_session_shared();
    if (s.emu_session == 1) {
        std::atexit(flush_at_exit);
        freeze_heartbeat_start("psx-runtime");
        ++s.once_registrations;
    }
    if (st.entry_pc) fntrace_set_game_range(st.entry_pc, 0);
}
