// The pad captures: the view capture (gamepad word and sticks by the mapping, ANDed with the
// port's key binds), the exclusive capture of the player's own device, and local sticks for mods.
#include "pad_capture.h"

#include <SDL3/SDL_gamepad.h>

#include "controller_policy.h"
#include "host_overlay.h"
#include "host_settings.h"
#include "hotkey_keys.h"
#include "jogcon_ffb.h"
#include "player_devices.h"
#include "psx_keybinds.h"
#include "psx_netplay.h"

namespace {

// A player's own dead zone wins when it is positive; zero or a negative value falls back to the
// host setting.
int threshold(int dead_zone) { return dead_zone > 0 ? dead_zone : host_settings().controller_deadzone; }

// The axis tests are strict, so a stick resting exactly on the threshold is off: with th 8000, a
// reading of 8000 is inactive and 8001 active. A kind that is neither button nor positive axis is
// read as the negative half.
bool source_active(SDL_Gamepad *g, const PsxInputSource &s, int th) {
    if (s.kind == PSX_SOURCE_BUTTON) return SDL_GetGamepadButton(g, (SDL_GamepadButton)s.index);
    const int v = SDL_GetGamepadAxis(g, (SDL_GamepadAxis)s.index);
    return s.kind == PSX_SOURCE_AXIS_POS ? v > th : v < -th;
}

// The sources of a row are alternatives, one active source is enough; a row without sources stays
// inactive.
bool input_active(SDL_Gamepad *g, const PsxButtonMap &m, int th) {
    for (const PsxInputSource &s : m.sources)
        if (source_active(g, s, th)) return true;
    return false;
}

// The row must hold exactly one source. A second one, say a button added beside the axis, makes
// this false and sends stick() down its on/off path, where both sources count.
bool is_half(const PsxButtonMap &m, uint32_t kind, int axis) {
    return m.sources.size() == 1 && m.sources[0].kind == kind && m.sources[0].index == axis;
}

// One stick from four mapping rows: real conversion when they are the plain axis halves.
void stick(const PsxControllerMap &map, SDL_Gamepad *g, int up, int down, int left, int right, int ax, int ay, int th,
           uint8_t *x, uint8_t *y) {
    // One conversion takes both axes together, so all four rows have to match; a single remapped
    // direction moves the whole stick to the on/off path below.
    if (is_half(map[up], PSX_SOURCE_AXIS_NEG, ay) && is_half(map[down], PSX_SOURCE_AXIS_POS, ay) &&
        is_half(map[left], PSX_SOURCE_AXIS_NEG, ax) && is_half(map[right], PSX_SOURCE_AXIS_POS, ax)) {
        psx_stick_to_dualshock(SDL_GetGamepadAxis(g, (SDL_GamepadAxis)ax), SDL_GetGamepadAxis(g, (SDL_GamepadAxis)ay), th,
                               host_settings().controller_anti_deadzone, x, y);
        return;
    }
    *x = *y = 0x80;
    // Later tests win when opposite directions are held: left and right together give x 255, up
    // and down together give y 255.
    if (input_active(g, map[left], th)) *x = 0;
    if (input_active(g, map[right], th)) *x = 255;
    if (input_active(g, map[up], th)) *y = 0;
    if (input_active(g, map[down], th)) *y = 255;
}

// Pad words are active low, so 0xFFFF means no button held, and 0x80 is a centred stick. The
// captures pass valid 0 for "no pad here" and 1 for a present but idle pad.
void neutral_frame(PsxNetPad *pad, uint8_t type, uint8_t valid) { *pad = {0xFFFF, 0x80, 0x80, 0x80, 0x80, type, valid}; }

// A keyboard player's key-bind sticks, or an open gamepad's sticks.
void sample_sticks(const PlayerInput &p, int port, const bool *keys, uint8_t sticks[4]) {
    // In neither case are the sticks written, so the caller must have centred them first. Key
    // binds number the ports from 1.
    if (p.source_kind == PLAYER_SOURCE_KEYBOARD) psx_keybinds_sticks(keys, port + 1, sticks);
    else if (p.source_kind == PLAYER_SOURCE_GAMEPAD && p.gamepad) pad_sticks_for(p, sticks);
}

}  // namespace

// Starts with all bits set and clears those of each active row, so several rows may press the same
// button: a row with pad_bits 0x4000 turns the word into 0xFFFFBFFF. Being active low, the result
// can be merged with another device's word by a plain AND, and the all-ones answer for a null
// gamepad changes nothing in such a merge.
uint32_t controller_pad_buttons(const PsxControllerMap &map, SDL_Gamepad *g, bool analog, int dead_zone, uint32_t claimed) {
    if (!g) return 0xFFFFFFFFu;
    const int th = threshold(dead_zone);
    uint32_t word = 0xFFFFFFFFu;
    for (const PsxButtonMap &m : map) {
        bool active = false;
        for (const PsxInputSource &s : m.sources) {
            // Under analog rules axes 0 to 3, the two sticks, travel in the stick bytes and must
            // not press buttons as well. Axes from 4 up, the triggers, still do.
            if (s.kind != PSX_SOURCE_BUTTON && analog && s.index <= 3) continue;
            // A claimed button is hidden from the game, but other sources of the same row can
            // still press it. The test against 32 keeps the shift within the width of the word.
            if (s.kind == PSX_SOURCE_BUTTON && s.index < 32 && ((claimed >> s.index) & 1)) continue;
            if (source_active(g, s, th)) {
                active = true;
                break;
            }
        }
        if (!active) continue;
        word &= ~(uint32_t)m.pad_bits;
        // Only a digital result folds stick directions into the D-pad; an analog one would
        // otherwise report the same push twice.
        if (!analog) word &= ~(uint32_t)m.stick_dpad_bits;
    }
    return word;
}

// Rows 16 to 19 drive the first stick and 20 to 23 the second, each in the order up, down, left,
// right; out receives x, y, x, y. The gamepad has to be open, which sample_sticks checks before
// calling.
void pad_sticks_for(const PlayerInput &p, uint8_t out[4]) {
    const PsxControllerMap &map = controller_map_for(p);
    const int th = p.dead_zone >= 1 ? p.dead_zone : host_settings().controller_deadzone;
    stick(map, p.gamepad, 16, 17, 18, 19, 0, 1, th, &out[0], &out[1]);
    stick(map, p.gamepad, 20, 21, 22, 23, 2, 3, th, &out[2], &out[3]);
}

// Tells a real D-pad press from a stick push: a row counts if it touches a direction bit (0x00F0),
// but of its sources only buttons and axes from 4 up are tried.
bool controller_map_dpad_active(const PsxControllerMap &map, SDL_Gamepad *g, int dead_zone) {
    if (!g) return false;
    const int th = threshold(dead_zone);
    for (const PsxButtonMap &m : map) {
        if (!(m.pad_bits & 0x00F0)) continue;
        for (const PsxInputSource &s : m.sources)
            if ((s.kind == PSX_SOURCE_BUTTON || s.index >= 4) && source_active(g, s, th)) return true;
    }
    return false;
}

bool controller_mapped_dpad_active(const PlayerInput &p, SDL_Gamepad *g, int dead_zone) {
    return controller_map_dpad_active(controller_map_for(p), g, dead_zone);
}

// Resolves the pad type first and builds the word afterwards, since the type decides whether stick
// pushes count as D-pad presses. On false for an unused port the frame is left neutral with valid
// 0.
bool capture_pad_slot_view(int port, PsxNetPad *pad, bool neutral, bool want_sticks) {
    if (!pad || port < 0 || port > 1) return false;
    neutral_frame(pad, 0, 0);
    const PlayerInput &p = g_players[port];
    // All-device mode belongs to port 0 alone and lets it capture even when the player has no
    // source.
    const bool all = port == 0 && dev_any_input_enabled();
    if (!all && p.source_kind == PLAYER_SOURCE_NONE) return false;
    const bool *keys = hotkey_free_keyboard_state();
    const int mode = effective_player_mode_for_sio(p, port);
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    const bool policy = g_mod_controller_policy[port].policy != nullptr;
    const uint32_t claimed = port == 0 ? g_p1_claimed_buttons : 0;
    // Read before the mode is known because the policy is handed the sticks. In plain digital
    // mode, with no policy and no caller asking, they stay centred.
    if (mode == 1 || p.wheel || policy || want_sticks) sample_sticks(p, port, keys, sticks);
    // Without a keyboard state the word is -1, all bits set, so the AND further down leaves the
    // other devices' word as it is.
    const int kb_word = keys ? psx_keybinds_pad_word(keys, port + 1) : -1;
    uint32_t policy_buttons = 0xFFFF;
    if (p.source_kind == PLAYER_SOURCE_KEYBOARD) policy_buttons = (uint32_t)kb_word;
    else if (policy && p.source_kind == PLAYER_SOURCE_GAMEPAD)
        policy_buttons = controller_pad_buttons(controller_map_for(p), p.gamepad, true, p.dead_zone, claimed);
    const PadSources sources = {p.source_kind != PLAYER_SOURCE_NONE, 1, all};
    const int v = controller_policy_resolve_mode(port, port + 1, mode, sources, p, (uint16_t)policy_buttons, sticks);
    uint8_t type;
    bool analog_rules;
    // A wheel is type 2 whatever mode was resolved. A type 0 frame still uses analog rules when
    // the caller wants sticks, so that a push arrives only in the stick bytes.
    if (p.wheel) type = 2, analog_rules = true;
    else if (v == 1) type = 1, analog_rules = true;
    else type = 0, analog_rules = want_sticks;
    // Placed after the mode is resolved, so the idle frame keeps the proper type and valid 1, and
    // the pad does not seem to change or vanish while input is held back.
    if (neutral || psx_host_ui_capture_active()) {
        neutral_frame(pad, type, 1);
        return true;
    }
    uint32_t word = 0xFFFF;
    if (p.source_kind == PLAYER_SOURCE_GAMEPAD)
        word = controller_pad_buttons(controller_map_for(p), p.gamepad, analog_rules, p.dead_zone, claimed);
    else if (p.source_kind == PLAYER_SOURCE_KEYBOARD)
        word = (uint32_t)kb_word;
    // Adds the port's key binds to a gamepad player. For a keyboard player it is the same word
    // again and changes nothing.
    word &= (uint32_t)kb_word;
    if (all) word &= dev_any_controller_word(analog_rules);
    if (v == 1 || want_sticks) {
        psx_keybinds_sticks(keys, port + 1, sticks);
        if (all) dev_any_controller_sticks(sticks);
    }
    // A wheel keeps its sampled sticks even when the resolved mode is digital.
    if (!(v == 1 || p.wheel || want_sticks)) sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
    // Asked a second time, after the devices were read, so a capture that began in between still
    // yields an idle frame.
    if (psx_host_ui_capture_active()) {
        neutral_frame(pad, type, 1);
        return true;
    }
    *pad = {(uint16_t)word, sticks[0], sticks[1], sticks[2], sticks[3], type, 1};
    return true;
}

// Here the devices do not mix: a keyboard player gets only the key binds, a gamepad player only
// the gamepad, and all-device mode is ignored. player picks the device, binds and claimed buttons,
// while sio_port picks the mod policy; anything but 1 means port 0.
bool capture_pad_slot_exclusive(int player, PsxNetPad *pad, int sio_port) {
    if (!pad || player < 0 || player > 1) return false;
    neutral_frame(pad, 0, 0);
    const PlayerInput &p = g_players[player];
    if (p.source_kind == PLAYER_SOURCE_NONE) return false;
    const int port = sio_port == 1 ? 1 : 0;
    const bool *keys = hotkey_free_keyboard_state();
    const int mode = effective_player_mode_for_sio(p, port);
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    const bool policy = g_mod_controller_policy[port].policy != nullptr;
    const uint32_t claimed = player == 0 ? g_p1_claimed_buttons : 0;
    if (mode == 1 || p.wheel || policy) sample_sticks(p, player, keys, sticks);
    const bool keyboard = p.source_kind == PLAYER_SOURCE_KEYBOARD;
    const int kb_word = keyboard && keys ? psx_keybinds_pad_word(keys, player + 1) : 0xFFFF;
    const uint32_t policy_buttons =
        keyboard ? (uint32_t)kb_word : controller_pad_buttons(controller_map_for(p), p.gamepad, true, p.dead_zone, claimed);
    const PadSources sources = {1, 1, 0};
    const int v = controller_policy_resolve_mode(port, port + 1, mode, sources, p, (uint16_t)policy_buttons, sticks);
    const uint8_t type = p.wheel ? 2 : v == 1 ? 1 : 0;
    // The gamepad is read again because the word for the policy used analog rules, and a type 0
    // frame needs the stick directions folded into the D-pad.
    const uint32_t word =
        keyboard ? (uint32_t)kb_word
                 : controller_pad_buttons(controller_map_for(p), p.gamepad, type != 0, p.dead_zone, claimed);
    if (type == 0) sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
    *pad = {(uint16_t)word, sticks[0], sticks[1], sticks[2], sticks[3], type, 1};
    return true;
}

// Refused during netplay and resimulation, where a reading of local devices would differ between
// the two sides. On a refusal with a valid out, the sticks are left centred and the result is 0.
int psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]) {
    if (!out) return 0;
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (psx_netplay_active() || psx_netplay_is_resimulating() || player > 1) return 0;
    const PlayerInput &p = g_players[player];
    const bool own = p.source_kind == PLAYER_SOURCE_KEYBOARD || (p.source_kind == PLAYER_SOURCE_GAMEPAD && p.gamepad);
    // A gamepad player whose device is not open also lands here; only player 0 can then fall back
    // on all devices.
    if (!own) {
        if (player != 0 || !dev_any_input_enabled()) return 0;
        psx_keybinds_sticks(hotkey_free_keyboard_state(), 1, out);
        dev_any_controller_sticks(out);
        return 1;
    }
    sample_sticks(p, (int)player, hotkey_free_keyboard_state(), out);
    return 1;
}
