// Player records, gamepad assignment with hot-plug, SIO pad profiles, the event pump and its
// hotkeys, gamepad shortcut codes and PSX_HOLD_PADS.
#include "player_devices.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controller_policy.h"
#include "debug_crash_trace.h"
#include "disc_tray.h"
#include "host_fast_forward.h"
#include "host_key_actions.h"
#include "host_keymap.h"
#include "host_netplay_glue.h"
#include "host_osd.h"
#include "host_overlay.h"
#include "host_session.h"
#include "host_settings.h"
#include "host_volume.h"
#include "hotkey_keys.h"
#include "local_mouse.h"
#include "mod_pad_sources.h"
#include "pad_capture.h"
#include "psx_exit.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_runtime_menu.h"
#include "psx_menu_host.h"
#include "sio.h"

// Indexed by port. The captures read these records, while the rumble code also keeps its motor and
// force feedback state in them.
PlayerInput g_players[2];
// Bit n lets action n fire on a single gamepad button without Back being held;
// hotkey_shortcut_down reads it.
uint32_t g_direct_shortcut_allowed;
// Bit n hides SDL button n of the first player's gamepad from the game's pad word.
uint32_t g_p1_claimed_buttons;

namespace {

// Has to stay in lower case, because the device name is lowered before the search. Each entry
// matches anywhere in the name, so a maker's name alone is enough.
const char *const kWheelTokens[] = {"wheel", "g29",  "g920", "g923", "g27",        "g25",          "driving force", "t150",
                                    "t300",  "t500", "t248", "tx racing", "thrustmaster", "fanatec", "moza"};

// parsed keeps the environment from being read again; count tells how many of the words were given
// and may be applied.
struct HoldPads {
    bool parsed = false;
    int count = 0;
    unsigned words[2] = {0xFFFF, 0xFFFF};
} s_hold;

// Without a joystick the text is empty, which refresh_player_devices takes as "unknown" and not as
// a mismatch.
void guid_text(SDL_Joystick *js, char out[40]) {
    out[0] = 0;
    if (!js) return;
    SDL_GUIDToString(SDL_GetJoystickGUID(js), out, 40);
}

void guid_text_for_id(SDL_JoystickID id, char out[40]) { SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), out, 40); }

// If the device cannot be opened the record is left as it was, with no gamepad, and a later
// refresh tries again.
void open_chosen(PlayerInput &p, int port, SDL_JoystickID id) {
    SDL_Gamepad *g = SDL_OpenGamepad(id);
    if (!g) return;
    p.gamepad = g;
    SDL_Joystick *js = SDL_GetGamepadJoystick(g);
    p.instance_id = js ? (int32_t)SDL_GetJoystickID(js) : -1;
    // This copy and the GUID outlive close_player, so find_gamepad can give the slot its own
    // device back after a refresh.
    p.prev_instance_id = p.instance_id;
    guid_text(js, p.device_guid);
    const char *name = SDL_GetGamepadName(g);
    if (!name) name = "(unnamed)";
    p.wheel = psx_controller_name_is_wheel(name);
    printf("psxzorvek runtime: opened controller for slot %d (instance %d): %s\n", port + 1, p.instance_id, name);
    if (p.wheel) printf("psxzorvek runtime: steering wheel detected for slot %d; using JogCon SIO input\n", port + 1);
    // Clearing the mark allows one new rejection message for this device.
    p.rumble_flag_a = p.rumble_flag_b = 0;
}

// Walks the joysticks once and notes the best candidate of each rank. Finding none leaves the slot
// without a gamepad until the next refresh.
void find_gamepad(PlayerInput &p, const PlayerInput &o, int port) {
    int count = 0;
    SDL_JoystickID *ids = SDL_GetJoysticks(&count);
    SDL_JoystickID guid_match = 0, hinted = 0, first = 0;
    bool chosen = false;
    int pad_index = -1;  // position in SDL's gamepad list, the slot's hint counts in it
    for (int i = 0; i < count && !chosen; i++) {
        SDL_JoystickID id = ids[i];
        if (id == 0 || !SDL_IsGamepad(id)) continue;
        // Counted before the checks for the other player, so the hint is a position among all
        // gamepads: with hint 1 and the first pad held by the other port, the second pad is index
        // 1 and matches.
        ++pad_index;
        if (o.gamepad && o.instance_id == (int32_t)id) continue;
        // A pad the other gamepad player used last is kept for that player, even while closed,
        // unless this slot used it last too. Without this, the port refreshed first could take the
        // other's device.
        if (o.source_kind == PLAYER_SOURCE_GAMEPAD && o.prev_instance_id == (int32_t)id && p.prev_instance_id != (int32_t)id)
            continue;
        char g[40];
        guid_text_for_id(id, g);
        const bool guid_ok = !p.device_guid[0] || strcmp(g, p.device_guid) == 0;
        // The very device this slot had before ends the search, provided its GUID fits the one on
        // record.
        if ((int32_t)id == p.prev_instance_id && guid_ok) {
            guid_match = id;
            chosen = true;
            break;
        }
        // Identical controllers can share a GUID, so this may match several; the first one found
        // is kept.
        if (!guid_match && p.device_guid[0] && strcmp(g, p.device_guid) == 0) guid_match = id;
        if (!hinted && p.gamepad_hint >= 0 && pad_index == p.gamepad_hint) hinted = id;
        if (!first) first = id;
    }
    // SDL hands the array over to the caller. If the listing fails, count is 0 and the loop does
    // not run.
    SDL_free(ids);
    // A named device first, then the gamepad the launcher assigned, then any free one.
    SDL_JoystickID pick = guid_match ? guid_match : hinted ? hinted : first;
    if (pick) open_chosen(p, port, pick);
}

// 1..25 are SDL buttons; any other is never held.
bool button_down(SDL_Gamepad *g, int b) { return g && b >= 0 && b <= 25 && SDL_GetGamepadButton(g, (SDL_GamepadButton)b); }

void show(const char *text, int ms) { host_osd_push(text, ms); }

// Returns false only when Escape ends a netplay session, which also stops the event drain; a
// handled or unknown key gives true. The order of the tests decides which action wins when two
// share a key.
bool key_down(const SDL_KeyboardEvent &k) {
    const int K = (int)k.key, S = (int)k.scancode, M = (int)k.mod;
    const bool ctrl_c = K == SDLK_C && (M & SDL_KMOD_CTRL);
    // A held key repeats only the volume steps (and Escape still ends a netplay session): a
    // one-shot hotkey, Ctrl+C's re-insert among them, acts once per press.
    if (k.repeat) {
        if (K == SDLK_ESCAPE && psx_netplay_active()) {
            netplay_soft_exit("netplay_escape");
            return false;
        }
        if (host_keymap_match_event(HOST_KEYMAP_VOLUME_UP, K, S, M)) host_volume_adjust(5);
        else if (host_keymap_match_event(HOST_KEYMAP_VOLUME_DOWN, K, S, M)) host_volume_adjust(-5);
        return true;
    }
    // If the rewind view is open or the menu does not open, the key is not used up and goes on to
    // the bindings below.
    if (host_keymap_match_event(HOST_KEYMAP_OPEN_LAUNCHER, K, S, M) && !psx_rewind_is_open() && psx_runtime_menu_open())
        return true;
    if (K == SDLK_ESCAPE && psx_netplay_active()) {
        netplay_soft_exit("netplay_escape");
        return false;
    }
    if (host_keymap_match_event(HOST_KEYMAP_REWIND, K, S, M)) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
        return true;
    }
    if (host_keymap_match_event(HOST_KEYMAP_SAVE_STATE_MENU, K, S, M)) {
        psx_local_mouse_reset();
        savestate_menu_toggle_key(K);
        return true;
    }
    // Comes first in this chain, so a binding placed on the same keys does not fire along with the
    // disc change.
    if (ctrl_c) {
        show(psx_disc_tray_cycle(0, 2) == 0 ? "CD reinsert" : "Disc changes are unavailable in this game mode.", 1500);
    } else if (host_keymap_match_event(HOST_KEYMAP_TURBO_TOGGLE, K, S, M)) {
        fast_forward_toggle_flip();
    } else if (host_keymap_match_event(HOST_KEYMAP_CAPTURE_MARK, K, S, M)) {
        show("Capture mark needs a debug-tools build", 2000);
    } else if (host_keymap_match_event(HOST_KEYMAP_DISPLAY_PERF, K, S, M)) {
        host_key_display_perf();
    } else if (host_keymap_match_event(HOST_KEYMAP_SCANLINES, K, S, M)) {
        host_key_scanlines();
    } else if (host_keymap_match_event(HOST_KEYMAP_VOLUME_UP, K, S, M)) {
        host_volume_adjust(5);
    } else if (host_keymap_match_event(HOST_KEYMAP_VOLUME_DOWN, K, S, M)) {
        host_volume_adjust(-5);
    } else if (host_keymap_match_event(HOST_KEYMAP_FULLSCREEN, K, S, M)) {
        host_key_fullscreen();
    }
    return true;
}

}  // namespace

bool psx_controller_name_is_wheel(const char *name) {
    if (!name || !*name) return false;
    char low[256];
    size_t i = 0;
    // Stops one short of the buffer to leave room for the terminator, so only the first 255
    // characters are searched. The cast matters because tolower is undefined for negative char
    // values.
    for (; name[i] && i + 1 < sizeof low; i++) low[i] = (char)tolower((unsigned char)name[i]);
    low[i] = 0;
    for (const char *t : kWheelTokens)
        if (strstr(low, t)) return true;
    return false;
}

// May be called with nothing open, as refresh_player_devices does for each slot that is not a
// gamepad player. prev_instance_id and device_guid are kept on purpose for finding the same device
// again.
void close_player(PlayerInput &p) {
    // The force is stopped while its haptic handle is still open, and the handle is closed before
    // the gamepad whose joystick it came from.
    if (p.ffb_playing) {
        PsxJogconFfbBackend b;
        psx_jogcon_haptic_backend(&b, &p.ffb_haptic)->stop(b.context);
    }
    p.ffb_playing = 0;
    p.ffb_level = p.ffb_spring = 0;
    psx_jogcon_haptic_close(&p.ffb_haptic);
    p.haptic_tried = 0;
    if (p.gamepad) {
        // Stops motors that are still running while the gamepad can still be reached.
        if (p.rumble_small || p.rumble_large) SDL_RumbleGamepad(p.gamepad, 0, 0, 0);
        SDL_CloseGamepad(p.gamepad);
        p.gamepad = nullptr;
        // With -1 a later removal event no longer matches this slot.
        p.instance_id = -1;
    }
    p.rumble_small = p.rumble_large = p.rumble_flag_a = p.rumble_flag_b = 0;
    p.wheel = 0;
}

// Mode 2, digital, for a port the SIO places on a multitap, whatever the player chose.
int effective_player_mode_for_sio(const PlayerInput &p, int port) {
    // No multitap in this system: the player's own mode.
    if (sio_pad_on_multitap(port)) return 2;
    return (int)p.pad_mode;
}

// Sets whether the port is connected and accepts configuration commands, then returns the starting
// mode; setting the pad type is left to the caller. A mod policy, where present, decides both the
// configuration flag and the mode.
int assert_sio_pad_profile(int port, bool force_connected) {
    const PlayerInput &p = g_players[port];
    const int e = effective_player_mode_for_sio(p, port);
    const ModControllerPolicy &policy = g_mod_controller_policy[port];
    sio_set_pad_connected(port, p.source_kind != 0 || force_connected);
    sio_set_pad_config_capable(port, policy.policy ? (int)policy.config_capable : (e != 2 || p.wheel));
    return policy.policy ? (int)policy.initial_mode : e;
}

// Can be repeated at any time: a gamepad that is still connected and fits its slot stays open, and
// only empty slots search for a device.
void refresh_player_devices(void) {
    psx_local_mouse_reset();
    const bool netplay = psx_netplay_active();
    for (int port = 0; port < 2; port++) {
        PlayerInput &p = g_players[port];
        const PlayerInput &o = g_players[port ^ 1];
        if (p.source_kind == PLAYER_SOURCE_GAMEPAD) {
            if (p.gamepad) {
                char g[40];
                guid_text(SDL_GetGamepadJoystick(p.gamepad), g);
                // An unknown GUID on either side counts as a fit, so only an unplugged device or a
                // definite mismatch is closed.
                const bool keep = SDL_GamepadConnected(p.gamepad) && (!p.device_guid[0] || !g[0] || strcmp(g, p.device_guid) == 0);
                if (!keep) close_player(p);
            }
            if (!p.gamepad) find_gamepad(p, o, port);
        } else {
            close_player(p);
        }
        // During netplay the devices are still reassigned, but a local hot-plug must not alter the
        // emulated port, or the two sides would no longer match.
        if (netplay) continue;
        // All-device mode drives port 0 without a source of its own: the port must be present.
        const int d = assert_sio_pad_profile(port, port == 0 && dev_any_input_enabled());
        int t = mod_pad_transform_initial_type((uint32_t)port);
        // A negative answer means the mods name no type. Then a wheel gives 2, mode 1 gives 1 and
        // the rest 0.
        if (t < 0) t = p.wheel ? 2 : d == 1 ? 1 : 0;
        // Follows assert_sio_pad_profile so that it can overrule it: a mod may start an analog
        // type on a port whose profile has just turned configuration off.
        if (t == 1 || t == 2) sio_set_pad_config_capable(port, 1);
        sio_set_pad_type(port, t, 0x80, 0x80, 0x80, 0x80);
    }
}

// False tells the drain loop to stop. The mouse and the input sink are asked first, and an event
// they take reaches neither the hotkeys nor the device handling.
bool host_event_handle(const SDL_Event &e) {
    if (psx_local_mouse_event(&e) || psx_host_input_sink_dispatch(&e)) return true;
    switch (e.type) {
    case SDL_EVENT_QUIT:
        if (psx_netplay_active()) {
            netplay_soft_exit("sdl_window_close");
            return false;
        }
        psx_crash_trace_set_exit_origin("sdl_window_close");
        shutdown_runtime();
        // There is no break after this call, so it must not return; control would run on into the
        // gamepad case.
        psx_exit(0);
    case SDL_EVENT_GAMEPAD_ADDED: refresh_player_devices(); return true;
    case SDL_EVENT_GAMEPAD_REMOVED:
        // Both slots are closed even if one lost its device, so the refresh assigns them afresh,
        // each preferring the pad it had before.
        if ((int32_t)e.gdevice.which == g_players[0].instance_id || (int32_t)e.gdevice.which == g_players[1].instance_id) {
            close_player(g_players[0]);
            close_player(g_players[1]);
            refresh_player_devices();
        }
        return true;
    case SDL_EVENT_KEY_DOWN: return key_down(e.key);
    default: return true;
    }
}

// Returns at the first false and leaves the remaining events in SDL's queue.
bool drain_host_events(void) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (!host_event_handle(e)) return false;
    return true;
}

// The code has three ranges: 1 to 99 is Back plus button code - 1, 100 to 111 is Back plus one
// half of an axis, and above 1000 a mask of buttons. Only the first player's gamepad is read.
bool hotkey_shortcut_down(int action, int code) {
    SDL_Gamepad *g = g_players[0].gamepad;
    if (code <= 0 || !g) return false;
    if (code <= 999) {
        if (!button_down(g, SDL_GAMEPAD_BUTTON_BACK)) return false;
        if (code <= 99) return button_down(g, code - 1);
        if (code >= 100 && code <= 111) {
            // Two codes per axis, even for negative and odd for positive: 100 and 101 give axis 0,
            // and 111 gives axis 5, positive.
            const int v = SDL_GetGamepadAxis(g, (SDL_GamepadAxis)(code / 2 - 50));
            return (code & 1) ? v > 16000 : v < -16000;
        }
        return false;
    }
    // Bit b stands for SDL button b: code 1080 leaves 80, or 16 + 64, which is Back (4) and Start
    // (6) together.
    const uint32_t mask = (uint32_t)(code - 1000);
    if (mask == 0) return false;
    // True for a mask with a single bit. One button alone could fire during play, so it needs Back
    // as well unless the action is allowed directly; a chord of two or more does not.
    if ((mask & (mask - 1)) == 0) {
        bool allowed = action >= 0 && action < 32 && ((g_direct_shortcut_allowed >> action) & 1);
        // Action 0 is let through directly only while rewind is enabled and not blocked by the
        // title.
        if (action == 0 && allowed) allowed = psx_rewind_enabled() && !psx_rewind_title_blocked();
        if (!allowed && !button_down(g, SDL_GAMEPAD_BUTTON_BACK)) return false;
    }
    // button_down refuses numbers above 25, so a mask with a higher bit does not fire.
    for (int b = 0; b < 32; b++)
        if (((mask >> b) & 1) && !button_down(g, b)) return false;
    return true;
}

// The variable holds one or two hexadecimal words, port 0 first and active low: "BFFF,FFFF" holds
// one button on port 0 and none on port 1. Only the button words are written, the sticks and pad
// type are not touched.
void env_pad_hold_apply(void) {
    if (!s_hold.parsed) {
        s_hold.parsed = true;
        const char *v = getenv("PSX_HOLD_PADS");
        if (v && *v) {
            int n = sscanf(v, "%x,%x", &s_hold.words[0], &s_hold.words[1]);
            // sscanf gives 0 or a negative value for text it cannot read, and both mean that
            // nothing is held.
            s_hold.count = n > 0 ? n : 0;
        }
        if (s_hold.count > 0) printf("psxzorvek: PSX_HOLD_PADS %d port(s)\n", s_hold.count);
    }
    if (s_hold.count >= 1) sio_set_pad_state_slot(0, (uint16_t)s_hold.words[0]);
    if (s_hold.count >= 2) {
        // The second port may have no player, so it is connected before its word is set.
        sio_set_pad_connected(1, 1);
        sio_set_pad_state_slot(1, (uint16_t)s_hold.words[1]);
    }
}

void player_devices_test_reset(void) {
    for (PlayerInput &p : g_players) {
        // Closing comes first, because overwriting the record would lose the open handles. The
        // assignment then clears the instance and GUID memory that close_player keeps.
        close_player(p);
        p = PlayerInput{};
    }
    host_settings_update([](HostSettings &s) { s.offline_pad_count = HostSettings{}.offline_pad_count; });
    g_direct_shortcut_allowed = 0;
    g_p1_claimed_buttons = 0;
    controller_policy_reset();
    hotkey_keys_test_reset();
    s_hold = HoldPads{};
}
