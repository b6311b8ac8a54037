#include "vblank_input.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host_fast_forward.h"
#include "host_settings.h"
#include "host_keymap.h"
#include "host_pause.h"
#include "host_prompt.h"
#include "host_time.h"
#include "local_mouse.h"
#include "pad_ext.h"
#include "player_devices.h"
#include "psx_rewind.h"
#include "psx_runtime_menu.h"
#include "psx_selfcheck.h"
#include "psx_menu_host.h"
#include "psx_netplay_diag.h"
#include "sio.h"


namespace {

uint32_t g_p1_claim_latched;

constexpr uint32_t kBackButton = SDL_GAMEPAD_BUTTON_BACK;        // 4
constexpr uint32_t kLeftStickButton = SDL_GAMEPAD_BUTTON_LEFT_STICK;   // 7

int s_ss_toggle_was, s_rewind_toggle_was;
uint64_t s_menu_chords;
uint64_t s_recover_last_ms;
int s_port2_driven;

bool pad_button(SDL_Gamepad *g, int b) { return g && SDL_GetGamepadButton(g, (SDL_GamepadButton)b); }

// A single-button code 1000 + 2^b claims button b.
int single_button(uint32_t code) {
    if (code < 1000) return -1;
    const uint32_t mask = code - 1000;
    if (!mask || (mask & (mask - 1))) return -1;
    for (int b = 0; b < 26; b++)
        if (mask == (1u << b)) return b;
    return -1;
}

void recover_controllers(void) {
    for (int slot = 0; slot < 2; slot++) {
        PlayerInput &p = g_players[slot];
        if (p.source_kind != PLAYER_SOURCE_GAMEPAD) continue;
        if (p.gamepad && !SDL_GamepadConnected(p.gamepad)) {
            std::fprintf(stderr, "psxzorvek input: detached controller slot=%d instance=%d; recovering\n", slot + 1,
                         p.instance_id);
            s_recover_last_ms = psx_host_mono_ms();
            refresh_player_devices();
            return;
        }
        if (!p.gamepad && psx_host_mono_ms() - s_recover_last_ms > 499) {
            s_recover_last_ms = psx_host_mono_ms();
            refresh_player_devices();
            return;
        }
    }
}

}  // namespace

void vblank_claim_buttons(void) {
    const HostSettings &set = host_settings();
    const uint32_t codes[4] = {set.hotkey_pad_rewind, set.hotkey_pad_save_state_menu, set.hotkey_pad_fast_forward,
                               set.hotkey_pad_fast_forward_toggle};
    uint32_t claimed = 0;
    for (int i = 0; i < 4; i++) {
        if (!((g_direct_shortcut_allowed >> i) & 1)) continue;
        if (i == 0 && (!psx_rewind_enabled() || psx_rewind_title_blocked())) continue;
        const int b = single_button(codes[i]);
        if (b >= 0) claimed |= 1u << b;
    }
    uint32_t pressed = 0;
    if (SDL_Gamepad *g = g_players[0].gamepad)
        for (int b = 0; b < 26; b++)
            if (pad_button(g, b)) pressed |= 1u << b;
    g_p1_claim_latched = pressed & (claimed | g_p1_claim_latched);
    g_p1_claimed_buttons = g_p1_claim_latched | claimed;
}

bool vblank_interactive_input(SDL_Window *window) {
    const HostSettings &set = host_settings();
    if (!drain_host_events()) return false;
    host_pause_service();
    SDL_Gamepad *g = g_players[0].gamepad;
    const bool focused = !window || (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS);
    const int chord = pad_button(g, kBackButton) && pad_button(g, kLeftStickButton);
    if (chord && !runtime_menu_chord_was && focused && !savestate_menu_is_open() && !psx_rewind_is_open()) {
        s_menu_chords++;
        psx_runtime_menu_open();
    }
    runtime_menu_chord_was = chord;
    recover_controllers();
    const int ss_toggle =
        g && set.hotkey_pad_save_state_menu && hotkey_shortcut_down(1, (int)set.hotkey_pad_save_state_menu);
    if (ss_toggle && !s_ss_toggle_was && !psx_rewind_is_open()) savestate_menu_toggle_pad();
    s_ss_toggle_was = ss_toggle;
    const int rewind_toggle = g && set.hotkey_pad_rewind && hotkey_shortcut_down(0, (int)set.hotkey_pad_rewind);
    if (rewind_toggle && !s_rewind_toggle_was && !psx_rewind_is_open()) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
    }
    s_rewind_toggle_was = rewind_toggle;
    FrameSpeedInput keys{};
    keys.ff_key = focused && host_keymap_down(HOST_KEYMAP_TURBO, SDL_GetKeyboardState(nullptr), SDL_GetModState());
    if (!keys.ff_key) keys.ff_pad = g && hotkey_shortcut_down(2, (int)set.hotkey_pad_fast_forward);
    keys.ff_toggle_pad = g && hotkey_shortcut_down(3, (int)set.hotkey_pad_fast_forward_toggle);
    frame_speed_keys(&keys);
    psx_rewind_note_frame();
    psx_rewind_present_tick((uint32_t)psx_host_mono_ms());
    return true;
}

void vblank_offline_pads(int override_port1, int override_port2, int headless) {
    // The SIO emulates no multitap: the request for more than two pads has no effect.
    const bool replaying = psx_selfcheck_replay_input();
    if (!replaying) {
        if (headless) {
            if (override_port1 >= 0) {
                apply_input_override_to_sio(override_port1);
            } else if (uint16_t mash; psx_selfcheck_mash_override(&mash)) {
                apply_input_override_to_sio(mash);
            } else {
                sio_set_pad_state_slot(0, 0xFFFF);
                sio_set_pad_state_slot(1, 0xFFFF);
            }
        } else {
            sample_pad_into_sio(override_port1);
        }
        if (override_port2 >= 0) {
            s_port2_driven = 1;
            if (!sio_get_pad_connected(1)) sio_set_pad_type(1, 1, 0x80, 0x80, 0x80, 0x80);
            sio_set_pad_connected(1, 1);
            sio_set_pad_state_slot(1, (uint16_t)override_port2);
        } else {
            if (s_port2_driven) sio_set_pad_state_slot(1, 0xFFFF);
            s_port2_driven = 0;
        }
        env_pad_hold_apply();
    }
    if (psx_start_consumer_enabled()) {
        const uint32_t frame = psx_start_consumer_offline_frame();
        for (int port = 0; port < 2; ++port) psx_start_consumer_note(port, frame, sio_get_pad_buttons_slot(port));
    }
    psx_selfcheck_finish_frame(host_settings().offline_pad_count > 2 && !sio_get_multitap());
}

uint64_t vblank_input_menu_chords(void) { return s_menu_chords; }

void vblank_input_reset_for_test(void) {
    s_menu_chords = 0;
    g_p1_claim_latched = 0;
    runtime_menu_chord_was = 0;
    s_recover_last_ms = 0;
    s_port2_driven = 0;
    s_ss_toggle_was = s_rewind_toggle_was = 0;
}
