// Stands in for the game window (fullscreen switch, present cadence, window title) and the
// OpenGL renderer's scanline filter until the session and the renderer exist: there is no
// window, so a fullscreen change fails; the title and the filter have nothing to change.
#include "host_key_targets.h"

int host_key_window_fullscreen_mode(void) { return -1; }
int host_key_window_set_fullscreen(int) { return -1; }
void host_key_present_cadence_changed(void) {}
void host_key_fps_readout_restore(void) {}
void gl_renderer_set_scanlines(int, float) {}
