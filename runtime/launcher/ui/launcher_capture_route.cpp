/*
 * Raw SDL events are turned into binding actions here, and a separate step writes those actions to
 * the model. lui_capture_route looks at which capture is waiting and hands the event to the key,
 * assist-pad or player-pad router; lui_capture_poll_direction covers PlayStation directions from
 * polled button state instead of events. The routers take a const model and return a
 * LuiCaptureAction, so the model changes in lui_capture_apply alone. That function stores the
 * value first and then ends the capture or moves the map-all walk on.
 */
#include "launcher_capture_route.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "launcher_binds.h"
#include "launcher_capture.h"

namespace {

constexpr int kAxisThreshold = 20000;          // an axis binds once this far from centre
constexpr int kFirstModifierScancode = 224;    // SDL_SCANCODE_LCTRL
constexpr int kLastModifierScancode = 231;     // SDL_SCANCODE_RGUI
constexpr int kMouseKeyBase = 512;             // mouse button n binds as 512 + n
constexpr int kPsxDirections = 4;              // PlayStation inputs 0..3: up, down, left, right
constexpr int kPsxFirstAnalog = 16, kPsxLastAnalog = 23;  // the analog-stick directions
constexpr int kPsxStickAxes = 4;               // SDL axes 0..3 are the two sticks
// The D-pad button each PlayStation direction expects (SDL's up, down, left, right).
constexpr int kExpect[kPsxDirections] = {SDL_GAMEPAD_BUTTON_DPAD_UP, SDL_GAMEPAD_BUTTON_DPAD_DOWN,
                                         SDL_GAMEPAD_BUTTON_DPAD_LEFT, SDL_GAMEPAD_BUTTON_DPAD_RIGHT};

bool psx(const LauncherModel *m) { return m->profile && !std::strcmp(m->profile->id, "psx"); }

bool is_dpad(int button) { return button >= SDL_GAMEPAD_BUTTON_DPAD_UP && button <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT; }

// Captures that store the value in the model's settings record rather than a binds store.
bool stores_captured(const LauncherModel *m) { return m->assist_capture || m->host.binds_in_settings; }

// Every field but step and value starts at 0, so type stays 0 unless a pad helper sets it, and an
// action with type 0 unbinds.
LuiCaptureAction act(int step, int value = 0) { return LuiCaptureAction{step, value, 0, 0, 0, 0}; }

// The stored form is shifted by one because 0 means unbound: button 0 becomes 1. The raw number
// travels beside it in code, for the binds store.
LuiCaptureAction pad_button(int button) {
    LuiCaptureAction a = act(LUI_CAPTURE_PAD, button + 1);
    a.type = 1;
    a.code = button;
    return a;
}

// Two stored numbers per axis, starting at 100: axis 1 gives 102 when pushed negative and 103 when
// pushed positive.
LuiCaptureAction pad_axis(int axis, bool positive) {
    LuiCaptureAction a = act(LUI_CAPTURE_PAD, 100 + 2 * axis + (positive ? 1 : 0));
    a.type = 2;
    a.code = axis;
    a.direction = positive ? 1 : -1;
    return a;
}

// A camera capture is tested first, then a hotkey, then a button. While a pad button is awaited,
// ordinary keys are swallowed, but Escape still cancels and Backspace still unbinds. Those two
// keys therefore can't be bound through this path.
LuiCaptureAction route_key(const LauncherModel *m, const SDL_KeyboardEvent &k) {
    if (k.key == SDLK_ESCAPE) return act(LUI_CAPTURE_CANCEL_ALL);
    const int scancode = (int)k.scancode;
    if (k.key == SDLK_BACKSPACE) {
        // A held Backspace repeats; without this test, one long press in a map-all walk would
        // clear one input after another.
        if (k.repeat) return act(LUI_CAPTURE_IGNORE);
        if (m->camera_capture_active) return act(LUI_CAPTURE_CAMERA, 0);
        if (m->hotkey_capture_active) return act(LUI_CAPTURE_HOTKEY, 0);
        if (!m->capture_active) return act(LUI_CAPTURE_IGNORE);
        if (m->capture_pad) return act(LUI_CAPTURE_PAD, 0);
        return act(LUI_CAPTURE_KEY, 0);
    }
    if (m->camera_capture_active) return act(LUI_CAPTURE_CAMERA, scancode);
    if (m->hotkey_capture_active) {
        // A modifier pressed alone leaves the capture waiting, so the next key can arrive with it:
        // Ctrl then K yields K's scancode with Ctrl in modifiers.
        if (scancode >= kFirstModifierScancode && scancode <= kLastModifierScancode) return act(LUI_CAPTURE_IGNORE);
        // The hotkey store names keys by their scancode, as the game's hotkey reader does.
        LuiCaptureAction a = act(LUI_CAPTURE_HOTKEY, scancode);
        a.modifiers = (int)k.mod;
        return a;
    }
    if (m->capture_active && !m->capture_pad) return act(LUI_CAPTURE_KEY, scancode);
    return act(LUI_CAPTURE_IGNORE);
}

// Accepts an axis, a chord or a single button, from whichever pad sent the event. The mask joins
// the buttons already held with the new one, and two or more set bits make a chord: Select (4)
// held while button 0 goes down gives mask 17, stored as 1017. Buttons from 32 up are refused
// because they don't fit the mask.
LuiCaptureAction route_assist_pad(const LauncherModel *m, const SDL_Event &e, const LuiCaptureInput &in) {
    if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
        if (std::abs((int)e.gaxis.value) < kAxisThreshold) return act(LUI_CAPTURE_IGNORE);
        return act(LUI_CAPTURE_ASSIST_PAD, 100 + 2 * e.gaxis.axis + (e.gaxis.value > 0 ? 1 : 0));
    }
    if (e.type != SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.gbutton.button >= 32) return act(LUI_CAPTURE_IGNORE);
    const unsigned button = e.gbutton.button;
    const uint32_t mask = in.held_buttons | (1u << button);
    if (std::popcount(mask) >= 2) return act(LUI_CAPTURE_ASSIST_PAD, (int)(1000u + mask));
    // A lone Select (SDL's "back") is the chord's usual first half: it waits for a second button.
    if (button == SDL_GAMEPAD_BUTTON_BACK) return act(LUI_CAPTURE_IGNORE);
    return act(LUI_CAPTURE_ASSIST_PAD, launcher_model_assist_pad_button_capture_binding(m, m->capture_index, button));
}

// Expects a button-down or axis event, which lui_capture_route has ensured. Input from another pad
// is dropped, so a second player can't bind into this player's slot.
LuiCaptureAction route_player_pad(const LauncherModel *m, const SDL_Event &e, const LuiCaptureInput &in) {
    const bool from_player = in.player_pad >= 0 && (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION
                                                        ? (int)e.gaxis.which == in.player_pad
                                                        : (int)e.gbutton.which == in.player_pad);
    if (!from_player) return act(LUI_CAPTURE_IGNORE);
    const int index = m->capture_index;
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        const int button = e.gbutton.button;
        // PlayStation inputs 0..3 take their own D-pad button and refuse other buttons; from input
        // 4 on, D-pad buttons are refused.
        if (psx(m) && index >= 0 && index < kPsxDirections && button != kExpect[index]) return act(LUI_CAPTURE_IGNORE);
        if (psx(m) && index >= kPsxDirections && is_dpad(button)) return act(LUI_CAPTURE_IGNORE);
        return pad_button(button);
    }
    if (std::abs((int)e.gaxis.value) < kAxisThreshold) return act(LUI_CAPTURE_IGNORE);
    const int axis = e.gaxis.axis;
    // Stick axes count for inputs 16..23 alone, so a nudged stick can't bind a face button. The
    // triggers, axes 4 and 5, pass this test.
    if (psx(m) && axis < kPsxStickAxes && (index < kPsxFirstAnalog || index > kPsxLastAnalog))
        return act(LUI_CAPTURE_IGNORE);
    return pad_axis(axis, e.gaxis.value > 0);
}

void finish_button(LauncherModel *m) {
    if (m->map_all_active) launcher_model_map_all_advance(m);
    else launcher_model_cancel_capture(m);
}

// The model counts players from 0 and the binds store from 1: index 0 becomes 1, and anything
// above 7 becomes 8.
int player(const LauncherModel *m) { return std::clamp(m->selected_player, 0, 7) + 1; }

}  // namespace

int lui_capture_any(const LauncherModel *m) {
    return m && (m->capture_active || m->hotkey_capture_active || m->camera_capture_active);
}

LuiCaptureAction lui_capture_route(const LauncherModel *m, const SDL_Event &e, const LuiCaptureInput &in) {
    if (!lui_capture_any(m)) return act(LUI_CAPTURE_IGNORE);
    if (e.type == SDL_EVENT_KEY_DOWN) return route_key(m, e.key);
    const bool button_capture = m->capture_active != 0;
    if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
        const int b = e.button.button;
        // Mouse buttons bind for PlayStation key captures that allow them: button 3 is stored as
        // 515.
        if (button_capture && !m->capture_pad && psx(m) && m->capture_mouse_ok && !m->assist_capture && b >= 1 &&
            b <= 5)
            return act(LUI_CAPTURE_KEY, kMouseKeyBase + b);
        return act(LUI_CAPTURE_IGNORE);
    }
    if (!button_capture || !m->capture_pad) return act(LUI_CAPTURE_IGNORE);
    const bool pad_event = e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP ||
                           e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION;
    if (m->assist_capture) return pad_event ? route_assist_pad(m, e, in) : act(LUI_CAPTURE_IGNORE);
    // While waiting for release nothing binds. An event of any kind that gets this far ends the
    // wait once the pad is at rest, and that event is itself used up.
    if (m->capture_wait_release || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP)
        return act(m->capture_wait_release && in.pad_at_rest ? LUI_CAPTURE_RELEASED : LUI_CAPTURE_IGNORE);
    if (e.type != SDL_EVENT_GAMEPAD_BUTTON_DOWN && e.type != SDL_EVENT_GAMEPAD_AXIS_MOTION)
        return act(LUI_CAPTURE_IGNORE);
    return route_player_pad(m, e, in);
}

// Works from held state, so the expected D-pad button binds even without a fresh press event.
// Other held buttons are ignored, and inputs past the four directions are left to event routing.
LuiCaptureAction lui_capture_poll_direction(const LauncherModel *m, uint32_t held, int32_t at_rest) {
    if (!m || !psx(m) || !m->capture_active || !m->capture_pad || m->assist_capture) return act(LUI_CAPTURE_IGNORE);
    const int index = m->capture_index;
    if (index < 0 || index >= kPsxDirections) return act(LUI_CAPTURE_IGNORE);
    if (m->capture_wait_release) return act(at_rest ? LUI_CAPTURE_RELEASED : LUI_CAPTURE_IGNORE);
    if (!(held & (1u << kExpect[index]))) return act(LUI_CAPTURE_IGNORE);
    return pad_button(kExpect[index]);
}

void lui_capture_apply(LauncherModel *m, const LuiCaptureAction &a) {
    switch (a.step) {
    case LUI_CAPTURE_CANCEL_ALL:
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        break;
    case LUI_CAPTURE_CAMERA:
        // The setter needs camera_capture_index, so the capture is cancelled after it, not before;
        // the hotkey step keeps the same order.
        launcher_binds_set_camera(m, (unsigned)m->camera_capture_index, a.value);
        launcher_model_cancel_camera_capture(m);
        break;
    case LUI_CAPTURE_HOTKEY:
        launcher_binds_set_hotkey(m, m->hotkey_capture_index, a.value, a.value ? a.modifiers : 0);
        launcher_model_cancel_hk_capture(m);
        break;
    case LUI_CAPTURE_KEY:
        // The settings record comes first, since an assist capture must not land in the player's
        // binds. PlayStation inputs also carry a slot.
        if (stores_captured(m)) launcher_model_set_captured_key(m, a.value);
        else if (psx(m)) launcher_binds_set_button_slot(m, player(m), m->capture_index, m->capture_slot, a.value);
        else launcher_binds_set_button(m, player(m), m->capture_index, a.value);
        finish_button(m);
        break;
    case LUI_CAPTURE_PAD: {
        if (stores_captured(m)) launcher_model_set_captured_pad(m, a.value);
        else launcher_binds_set_pad_button(m, player(m), m->capture_index, a.type, a.code, a.direction);
        // Read before finish_button moves the walk on, because the test below asks whether this
        // binding was part of one. An unbind has type 0 and sets no wait: it came from the
        // keyboard, so no pad input is being held.
        const bool walking = m->map_all_active != 0;
        finish_button(m);
        // The input that bound this step is still held (a stick sends many events past the
        // threshold): the next step waits for the pad to come to rest, or one push binds several.
        if (walking && a.type != 0 && m->capture_active && m->capture_pad) m->capture_wait_release = 1;
        break;
    }
    case LUI_CAPTURE_ASSIST_PAD:
        launcher_model_set_captured_pad(m, a.value);
        launcher_model_cancel_capture(m);
        break;
    case LUI_CAPTURE_RELEASED:
        m->capture_wait_release = 0;
        break;
    default:
        break;
    }
}
