// The game window as the Fullscreen key sees it.
#include "host_game_window.h"
#include "host_key_targets.h"
#include "host_present_cadence.h"

int host_key_window_fullscreen_mode(void) { return g_game_window.sdl_window ? s_window_fullscreen.mode : -1; }

int host_key_window_set_fullscreen(int mode) {
    SDL_Window *w = g_game_window.sdl_window;
    return w ? psx_window_fullscreen_set(w, &s_window_fullscreen, mode) : -1;
}

void host_key_present_cadence_changed(void) {
    apply_present_cadence();
    log_present_cadence();
}
