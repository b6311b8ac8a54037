#include "hotkey_keys.h"

#include <SDL3/SDL_keyboard.h>

#include "host_keymap.h"
#include "psx_keybinds.h"

namespace {

constexpr int kKeys = 512;

bool s_taken[kKeys];
bool s_view[kKeys];

// The modifier keys of the three classes, with their bits of SDL's modifier mask.
struct ModifierKey {
    int scancode, bit;
};
constexpr ModifierKey kModifiers[] = {{SDL_SCANCODE_LSHIFT, SDL_KMOD_LSHIFT}, {SDL_SCANCODE_RSHIFT, SDL_KMOD_RSHIFT},
                                      {SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL},   {SDL_SCANCODE_RCTRL, SDL_KMOD_RCTRL},
                                      {SDL_SCANCODE_LALT, SDL_KMOD_LALT},     {SDL_SCANCODE_RALT, SDL_KMOD_RALT}};

int held_modifiers(const bool *keys) {
    int mods = 0;
    for (const ModifierKey &m : kModifiers)
        if (keys[m.scancode]) mods |= m.bit;
    return mods;
}

// The chord's key and every modifier held with it (the class must match exactly, so each held
// one is part of the chord).
void take_chord(const bool *keys, int scancode) {
    s_taken[scancode] = true;
    for (const ModifierKey &m : kModifiers)
        if (keys[m.scancode]) s_taken[m.scancode] = true;
}

}  // namespace

const bool *hotkey_free_keyboard_state(void) {
    const bool *keys = psx_input_keyboard_state();
    if (!keys) return nullptr;
    const int mods = held_modifiers(keys);
    for (int action = 0; action < HOST_KEYMAP_ACTION_COUNT; action++)
        if (const int sc = host_keymap_down_scancode(action, keys, mods)) take_chord(keys, sc);
    // The disc re-insert, Ctrl+C, is no keymap action.
    const int c = (int)SDL_GetScancodeFromKey(SDLK_C, nullptr);
    if ((mods & SDL_KMOD_CTRL) && c > 0 && c < kKeys && keys[c]) take_chord(keys, c);
    for (int sc = 0; sc < kKeys; sc++) {
        if (!keys[sc]) s_taken[sc] = false;
        s_view[sc] = keys[sc] && !s_taken[sc];
    }
    return s_view;
}

void hotkey_keys_test_reset(void) {
    for (bool &t : s_taken) t = false;
}
