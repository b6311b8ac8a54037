// 60 FPS smoothing for games that draw each picture twice at 60 Hz: after a repeated frame the
// next new one is shown as the average of the two, so P P Q Q R R shows as P P PQ Q QR R. A
// scene cut is never blended. Only CPU images the SDL renderer presents wide are eligible.
#pragma once
#include <cstdint>

// Smooths the w x h ARGB frame in place (alpha forced to 0xFF where it blends).
void smooth_60_present(uint32_t *pixels, unsigned w, unsigned h, bool eligible);
// Sets the smoothing switch (the smooth_60fps setting); returns it as 0 or 1.
int psx_smooth_60fps_set(int on);
// Forgets the previous frame (a pause ended, a session started, a state was loaded).
void smooth_60_reset(void);
