// The local mouse policy's SDL layer: relative mouse mode as the capture, player 1's key binds
// as the suppressed controls, on-screen messages as notices.
#include "local_mouse.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "host_osd.h"
#include "host_overlay.h"
#include "host_prompt.h"
#include "host_settings.h"
#include "input_guard.h"
#include "local_mouse_policy.h"
#include "pad_ext.h"
#include "psx_keybinds.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_selfcheck.h"
#include "psx_menu_host.h"

namespace {

// Feeds SDL window, mouse and keyboard state to a single policy object and carries out what it
// asks for. A begin call sets the window and live flag; events and pad samples then refresh the
// policy's facts before passing anything on. Only the pad facts are stored between calls, while
// focus and key bindings are looked up again on each refresh. While no policy is installed, begin
// and pad calls do nothing and events only deal with controls that are already suppressed.
SDL_Window *s_window;
bool s_live;
psx::LocalMouseHost s_facts;   // pad facts from the fold step; the rest refreshed here

// Puts mouse buttons and keys in one number space: SDL scancodes stay below 512, so buttons 1 to 5
// become 513 to 517. The right button, 3, gives 515. A control without a code gives 0.
int control_code(psx::MouseControl c) {
    if (c >= 1 && c <= 5) return 512 + (int)c;
    return c == psx::MOUSE_CONTROL_ESCAPE ? SDL_SCANCODE_ESCAPE : c == psx::MOUSE_CONTROL_LEFT_ALT ? SDL_SCANCODE_LALT : 0;
}

// With no window, switching capture on reports failure and switching it off reports success.
bool host_capture(void *, bool on) { return s_window ? SDL_SetWindowRelativeMouseMode(s_window, on) : !on; }
void host_suppress(void *, psx::MouseControl c) { psx_keybinds_suppress_control(1, control_code(c)); }
void host_notice(void *, const char *text) { host_osd_push(text, 2000); }

// The callbacks are set while the static is built, so they are in place before the first use. They
// ignore the user pointer, which stays null.
psx::LocalMousePolicy &policy() {
    static psx::LocalMousePolicy p = [] {
        psx::LocalMousePolicy q;
        q.capture = host_capture;
        q.suppress = host_suppress;
        q.notice = host_notice;
        return q;
    }();
    return p;
}

bool window_focused(void) {
    if (!s_window || SDL_GetKeyboardFocus() != s_window) return false;
    return !(SDL_GetWindowFlags(s_window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

bool hold_key_bound(void) {
    const int code = control_code(policy().hold_control());
    // Without a hold control the code is 0, and returning here keeps that 0 from being compared
    // with the key rows.
    if (!code) return false;
    for (int i = 0; i < PSX_KEYBINDS_ROWS; i++)
        if (psx_keybinds_get_button(1, i) == code || psx_keybinds_get_button_alt(1, i) == code) return true;
    return false;
}

// Works on a copy, so s_facts keeps nothing but what the last pad step reported.
void refresh(uint64_t now) {
    psx::LocalMouseHost h = s_facts;
    h.live = s_live;
    h.focused = window_focused();
    h.hold_key_bound = hold_key_bound();
    policy().update(now, h);
}

bool in_window(SDL_WindowID id) { return s_window && id == SDL_GetWindowID(s_window); }

bool control_step(uint64_t t, uint64_t now, psx::MouseControl c, bool down, bool repeat) {
    const int code = control_code(c);
    // Read before the release call below, so that the up event of a suppressed press is itself
    // reported as handled.
    const bool was = psx_keybinds_control_suppressed(1, code) != 0;
    if (!down) psx_keybinds_release_control(1, code);
    const bool used = policy().control(t, now, c, down, repeat);
    return was || used;
}

// SDL also makes mouse events out of touch and pen input; those carry these two ids and are left
// out.
bool real_mouse(SDL_MouseID id) { return id != SDL_TOUCH_MOUSEID && id != SDL_PEN_MOUSEID; }

}  // namespace

int psx_mod_set_local_mouse_policy(const VAVUveMousePolicy *p) {
    if (policy().install(p)) return 1;
    fprintf(stderr,
            "psxzorvek: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
            "registered)\n",
            p ? p->struct_size : 0u, 32u);
    return 0;
}

// Accepts 0 or 1 only, and fails when no policy is installed. A successful call also ends a
// running capture, even if the value is unchanged.
int psx_mod_set_local_mouse_persistent_capture(uint32_t on) {
    return on <= 1 && policy().persistent_capture(on != 0) ? 1 : 0;
}

int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on) {
    return on <= 1 && policy().capture_across_transitions(on != 0) ? 1 : 0;
}

bool psx_local_mouse_installed(void) { return policy().installed(); }

// Clearing the pad facts blocks a new capture until the next pad step reports a valid analog pad.
void psx_local_mouse_reset(void) {
    policy().reset();
    s_facts.pad_valid = s_facts.pad_analog = 0;
}

void psx_local_mouse_clear(void) {
    // Has to come before s_window is cleared: ending a capture calls host_capture, which needs the
    // window to leave relative mode.
    policy().clear();
    s_facts = psx::LocalMouseHost{};
    s_window = nullptr;
    s_live = false;
}

void psx_local_mouse_begin(SDL_Window *window, bool live) {
    if (!policy().installed()) return;
    // Runs while s_window is still the old window, so relative mode is switched off on the window
    // that had it.
    if (s_window && window != s_window) policy().reset();
    s_window = window;
    s_live = live;
    const uint64_t now = SDL_GetTicksNS();
    refresh(now);
    // Asks the system for the real button state, since a release can happen without this window
    // getting an event. The policy then makes up the missing release.
    policy().sync_left(now, (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0);
    const psx::MouseControl hold = policy().hold_control();
    const bool right_up = hold == psx::MOUSE_CONTROL_RIGHT && !(SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK);
    const bool alt_up = hold == psx::MOUSE_CONTROL_LEFT_ALT && !psx_input_keyboard_state()[SDL_SCANCODE_LALT];
    // Time 0 means there is no event time. If the hold was not down, this changes nothing visible
    // to the mod.
    if (right_up || alt_up) policy().control(0, now, hold, false, false);
}

// Returns nonzero when the control was already suppressed or the policy used the event; window,
// motion and device events return 0.
int psx_local_mouse_event(const SDL_Event *e) {
    if (!e) return 0;
    if (!policy().installed()) {
        int code = 0;
        bool release = true;
        if (e->type == SDL_EVENT_MOUSE_BUTTON_DOWN || e->type == SDL_EVENT_MOUSE_BUTTON_UP) {
            // Must give the same codes as control_code, for example 513 for the left button, or
            // suppressed controls would not be found.
            code = e->button.button >= 1 && e->button.button <= 5 ? 512 + e->button.button : 0;
            release = e->type == SDL_EVENT_MOUSE_BUTTON_UP;
        } else if (e->type == SDL_EVENT_KEY_DOWN || e->type == SDL_EVENT_KEY_UP) {
            code = (int)e->key.scancode;
            release = e->type == SDL_EVENT_KEY_UP;
        }
        const bool suppressed = psx_keybinds_control_suppressed(1, code) != 0;
        if (release) psx_keybinds_release_control(1, code);
        return suppressed;
    }
    // Both times are nanoseconds on SDL's clock, so the policy can subtract them to get the age of
    // an event.
    const uint64_t now = SDL_GetTicksNS(), t = e->common.timestamp;
    refresh(now);
    switch (e->type) {
    case SDL_EVENT_WINDOW_HIDDEN:
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        if (in_window(e->window.windowID)) policy().reset();
        return 0;
    case SDL_EVENT_MOUSE_REMOVED:
        // A removed mouse may never send the up event for a held button, so the capture ends here.
        policy().reset();
        return 0;
    case SDL_EVENT_MOUSE_MOTION:
        if (in_window(e->motion.windowID) && real_mouse(e->motion.which))
            policy().motion(t, now, e->motion.xrel, e->motion.yrel);
        return 0;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
        const bool down = e->type == SDL_EVENT_MOUSE_BUTTON_DOWN;
        // A press must be inside the window, but a release counts anywhere; otherwise a drag that
        // ends outside would leave the button held.
        if ((down && !in_window(e->button.windowID)) || !real_mouse(e->button.which) || e->button.button < 1 ||
            e->button.button > 5)
            return 0;
        return control_step(t, now, (psx::MouseControl)e->button.button, down, false);
    }
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
        const SDL_Scancode sc = e->key.scancode;
        if (!in_window(e->key.windowID) || (sc != SDL_SCANCODE_ESCAPE && sc != SDL_SCANCODE_LALT)) return 0;
        return control_step(t, now, sc == SDL_SCANCODE_ESCAPE ? psx::MOUSE_CONTROL_ESCAPE : psx::MOUSE_CONTROL_LEFT_ALT,
                            e->type == SDL_EVENT_KEY_DOWN, e->key.repeat);
    }
    default:
        return 0;
    }
}

void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t *rx, uint8_t *ry) {
    if (!policy().installed() || !rx || !ry) return;
    s_facts.pad_valid = valid != 0;
    s_facts.pad_analog = analog != 0;
    // Any stick value off centre counts as the player using the real stick, which bars or ends a
    // capture.
    s_facts.right_stick_active = *rx != 0x80 || *ry != 0x80;
    s_facts.pad_word = buttons;
    // Buttons are active low: 0xFFF7 has bit 3 clear, so START is held, while 0xFFFF means it is
    // up.
    s_facts.start_held = !(buttons & 0x0008);
    const uint64_t now = SDL_GetTicksNS();
    // Must precede sample, so that a stick moved in this very step ends the capture before the
    // mouse can replace its values.
    refresh(now);
    policy().sample(now, *rx, *ry);
}

// This build has no render pass running guest code and no save-state menu: those flags stay 0.
bool local_mouse_live(int override_word) {
    // The initialisers are positional and must follow the field order of PadExtLiveState. A
    // negative override_word means that no override is in force.
    const PadExtLiveState s = {override_word >= 0,
                               host_settings().headless,
                               psx_netplay_active() != 0,
                               psx_netplay_is_resimulating() != 0,
                               psx_selfcheck_input_locked() != 0,
                               psx_selfcheck_resim_active() != 0,
                               0,
                               savestate_menu_is_open() != 0,
                               psx_rewind_is_open() != 0,
                               pad_ext_guard_active(nullptr),
                               psx_host_ui_capture_active() != 0};
    return pad_ext_live(&s);
}
