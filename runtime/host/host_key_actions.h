// The DisplayPerf, Scanlines and Fullscreen key actions of the event pump, with their messages.
#pragma once

// Toggles the frame-rate readout; before the first toggle its state comes from PSX_FPS_TELEMETRY.
void host_key_display_perf(void);
bool host_fps_readout_enabled(void);
// Toggles the scanline filter at the configured strength.
void host_key_scanlines(void);
// Windowed when fullscreen, else the configured fullscreen mode (1 when none is configured).
void host_key_fullscreen(void);

// Tests: the readout undecided again.
void host_key_actions_test_reset(void);
