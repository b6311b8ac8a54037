// What the menu-loop tests feed the host: held keys through the host input's key-state reader
// (pushed SDL key events do not set SDL's own), the input guard's clock, and key events pushed
// into SDL's queue. Each test file has its own copy.
#pragma once
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>

#include "psx_keybinds.h"

namespace {

bool s_keys[SDL_SCANCODE_COUNT];
const bool *held_keys(void) { return s_keys; }
uint32_t no_mouse(void) { return 0; }
const PsxInputReader kReader = {held_keys, no_mouse};

uint64_t s_guard_ms;
uint64_t guard_clock(void) { return s_guard_ms; }

void push_key(SDL_Keycode key, bool down, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.key = key;
    e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    e.key.mod = mod;
    e.key.down = down;
    e.key.repeat = repeat;
    ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
}

void tap(SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE) {
    push_key(key, true, mod);
    push_key(key, false, mod);
}

}  // namespace
