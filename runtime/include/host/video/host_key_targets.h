// What the DisplayPerf, Scanlines and Fullscreen keys act on: the game window's fullscreen
// mode and present cadence, the frame-rate readout, the OpenGL scanline filter
// (gl_renderer_set_scanlines).
#pragma once
#include "gpu_renderer_contexts.h"

// The window's current fullscreen mode (0 windowed, 1 borderless, 2 exclusive); -1 without a window.
int host_key_window_fullscreen_mode(void);
// 0 on success.
int host_key_window_set_fullscreen(int mode);
// Re-applies and logs the present cadence after a window-mode change.
void host_key_present_cadence_changed(void);
// Flips the frame-rate readout (before the first flip it follows PSX_FPS_TELEMETRY); turning it
// off puts the saved window title back and clears the on-screen status line. Returns 1 when on.
int host_key_fps_readout_toggle(void);
// Tests: the readout undecided again.
void host_key_targets_test_reset(void);
