// Binding capture from raw events: while the model waits for a key, a mouse button, a gamepad
// button or an axis, the frame loop hands each event here instead of to ImGui. Routing is a
// pure function of the model and the event; applying its answer calls the model's setters.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>

#include "launcher_model.h"

enum LuiCaptureStep : int32_t {
    LUI_CAPTURE_IGNORE = 0,   // swallowed: nothing changes
    LUI_CAPTURE_CANCEL_ALL,   // every capture ends, nothing bound
    LUI_CAPTURE_CAMERA,       // value: scancode, 0 unbinds
    LUI_CAPTURE_HOTKEY,       // value: scancode (0 none), modifiers
    LUI_CAPTURE_KEY,          // value: scancode or 513..517 for mouse buttons 1..5, 0 unbinds
    LUI_CAPTURE_PAD,          // type 0 unbind, 1 button code, 2 axis code with direction; value: stored form
    LUI_CAPTURE_ASSIST_PAD,   // value: stored form (button + 1, axis, chord)
    LUI_CAPTURE_RELEASED,     // the player's pad is at rest: waiting for release ends
};

struct LuiCaptureAction {
    int32_t step;       // LuiCaptureStep
    int32_t value;
    int32_t modifiers;  // hotkeys: SDL key modifiers
    int32_t type, code, direction;  // pad bindings: direction +1 or -1 for an axis
};

// What the route needs besides the model and the event.
struct LuiCaptureInput {
    int32_t player_pad;     // the device id of the configured player's pad, -1 none
    uint32_t held_buttons;  // buttons held on the event's pad (assist chords)
    int32_t pad_at_rest;    // the player's pad holds nothing and its axes are near 0
};

// 1 while any capture (button, hotkey or camera) waits.
int lui_capture_any(const LauncherModel *m);
LuiCaptureAction lui_capture_route(const LauncherModel *m, const SDL_Event &e, const LuiCaptureInput &in);
void lui_capture_apply(LauncherModel *m, const LuiCaptureAction &a);
// The polled PlayStation direction capture: with buttons held on the player's pad, the action
// that binds the expected D-pad button (ignore otherwise).
LuiCaptureAction lui_capture_poll_direction(const LauncherModel *m, uint32_t held_buttons, int32_t pad_at_rest);
