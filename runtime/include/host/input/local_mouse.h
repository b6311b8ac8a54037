// The SDL side of the local mouse policy: one policy for the process, fed the game window's
// state, SDL events, player 1's pad frame and SDL's nanosecond clock. Main thread only.
#pragma once
#include <cstdint>

struct SDL_Window;
union SDL_Event;
struct VAVUveMousePolicy;

// Offered to mods: 1 installed; 0 (logged) for a bad record or when one is already installed.
int psx_mod_set_local_mouse_policy(const VAVUveMousePolicy *policy);
int psx_mod_set_local_mouse_persistent_capture(uint32_t on);
int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on);
bool psx_local_mouse_installed(void);
// Interrupted play (menus, pause loops, save-state actions, device refreshes, debug overrides).
void psx_local_mouse_reset(void);
// Session end and mod resets: the policy forgotten.
void psx_local_mouse_clear(void);
// Start of each VBlank (and around the late event pass, and in pause loops).
void psx_local_mouse_begin(SDL_Window *window, bool live);
// First stop of the event pump: 1 when the policy consumed the event.
int psx_local_mouse_event(const SDL_Event *e);
// Port 0's fold step: the policy may overwrite the right stick.
void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t *rx, uint8_t *ry);
// Whether this frame may use local input at all (override: a debug pad word, -1 none).
bool local_mouse_live(int override_word);
