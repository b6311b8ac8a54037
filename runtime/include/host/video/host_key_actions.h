// The DisplayPerf, Scanlines and Fullscreen key actions of the event pump, with their messages.
#pragma once

void host_key_display_perf(void);
// Toggles the scanline filter at the configured strength.
void host_key_scanlines(void);
// Windowed when fullscreen, else the configured fullscreen mode (1 when none is configured).
void host_key_fullscreen(void);
