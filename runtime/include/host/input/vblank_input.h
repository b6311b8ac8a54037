// The host input of one frame: the player-1 gamepad buttons hotkeys claim from the game, the
// gamepad chord that opens the runtime menu, the save-state menu and rewind toggles,
// reconnection of lost controllers, the fast-forward keys, and sampling the pads into the SIO
// ports (or driving them from debug overrides). Rumble and JogCon force feedback are
// pad_rumble.h's. Main thread.
#pragma once
#include <cstdint>

struct SDL_Window;

// Claimed buttons (every frame): a button claimed while held stays claimed until released.
void vblank_claim_buttons(void);
// The interactive step (not headless): events (false: a netplay soft exit ended the frame),
// the pause service, the menu chord, controller recovery, the gamepad toggles of the save-state
// menu and rewind, fast-forward keys, rewind's frame and slide.
bool vblank_interactive_input(SDL_Window *window);
// Offline pads: overrides (-1 none, else an active-low word) or the sampled host pads.
void vblank_offline_pads(int override_port1, int override_port2, int headless);

// Times the gamepad chord asked for the runtime menu.
uint64_t vblank_input_menu_chords(void);

// Tests only: edges and claims back to start.
void vblank_input_reset_for_test(void);
