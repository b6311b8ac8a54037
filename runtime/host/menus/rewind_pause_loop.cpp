#include "psx_menu_host.h"

#include <SDL3/SDL.h>

#include "debug_server.h"
#include "host_keymap.h"
#include "host_prompt.h"
#include "host_settings.h"
#include "host_time.h"
#include "menu_loop_common.h"
#include "psx_rewind.h"

namespace {

constexpr int kStickThreshold = 16000;

bool pad_down(uint16_t word, uint16_t bit) { return !(word & bit); }

void rewind_event(const SDL_Event &e) {
    if (e.type == SDL_EVENT_KEY_DOWN) {
        if (!e.key.repeat &&
            host_keymap_match_event(HOST_KEYMAP_REWIND, (int32_t)e.key.key, (int32_t)e.key.scancode, (int)e.key.mod))
            psx_rewind_toggle();
        return;
    }
    menu_loop_common_event(e);
}

}  // namespace

void rewind_poll_nav(unsigned now_ms) {
    const uint16_t word = menu_pad_word();
    const int stick = menu_stick_x();
    const int left = menu_key_held(SDL_SCANCODE_LEFT) || pad_down(word, MENU_PAD_LEFT) || stick < -kStickThreshold;
    const int right = menu_key_held(SDL_SCANCODE_RIGHT) || pad_down(word, MENU_PAD_RIGHT) || stick > kStickThreshold;
    const int confirm = menu_key_held(SDL_SCANCODE_RETURN) || menu_key_held(SDL_SCANCODE_SPACE) ||
                        pad_down(word, MENU_PAD_CROSS);
    const int cancel = menu_key_held(SDL_SCANCODE_ESCAPE) || menu_key_held(SDL_SCANCODE_BACKSPACE) ||
                       pad_down(word, MENU_PAD_SELECT) || pad_down(word, MENU_PAD_R3) || pad_down(word, MENU_PAD_CIRCLE);
    psx_rewind_nav_held(left, right, confirm, cancel, now_ms);
}

void rewind_host_pause_loop(void) {
    if (!psx_rewind_is_open()) return;
    menu_loop_enter(1);
    while (psx_rewind_is_open()) {
        // Debug clients are served while the guest is held, as while paused.
        debug_server_poll();
        const uint32_t now = menu_loop_now_ms();
        if (host_settings().headless) {
            rewind_poll_nav(now);
            psx_host_sleep_ms(1);
            continue;
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) rewind_event(e);
        rewind_poll_nav(now);
        menu_loop_present_pass(now, 1);
    }
    menu_loop_leave();
}
