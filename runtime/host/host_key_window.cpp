// The game window as the Fullscreen key sees it.
#include "host_game_window.h"
#include "host_key_targets.h"
#include "host_present_cadence.h"

int host_key_window_fullscreen_mode(void) { return sdl_window ? s_window_fullscreen.mode : -1; }

int host_key_window_set_fullscreen(int mode) {
    return sdl_window ? psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, mode) : -1;
}

void host_key_present_cadence_changed(void) {
    apply_present_cadence();
    log_present_cadence();
}
