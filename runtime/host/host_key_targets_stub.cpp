// Stands in for the game window's fullscreen switch and present cadence until the session
// provides them: there is no window, so a fullscreen change fails. The frame-rate readout is
// the frame diagnostics' (frame_diag.cpp), the scanline filter the OpenGL renderer's stand-in.
#include "frame_diag.h"
#include "host_key_targets.h"

int host_key_window_fullscreen_mode(void) { return -1; }
int host_key_window_set_fullscreen(int) { return -1; }
void host_key_present_cadence_changed(void) {}

void host_key_targets_test_reset(void) { frame_diag_reset_for_test(); }

