// The present shots of the OpenGL window (present_shot_gl.cpp). Main thread.
#pragma once
#include <cstdint>

// Reads the window as top-down RGBA rows (window width x 4 bytes each); 1 when read.
typedef int (*PresentShotReadFn)(uint8_t *rgba);
// The shot step of one present of a W x H window: a pending request is written as one PNG, or
// with a burst length (PSX_PRESENT_SHOT_BURST) starts a burst of that many presents written
// as PREFIX_TT_K_fFLIP.png once the last is captured. Results go to present_shot_done.
void present_shot_step(int window_w, int window_h, PresentShotReadFn read);
// A burst length as the switch gives it: decimal, 0 below 1 or unset, at most 240.
int present_shot_burst_parse(const char *text);
// Drops a burst in progress, sets the burst length and reads PSX_PRESENT_SHOT_GENERATED again
// on next use (switches otherwise read once).
void present_shot_gl_reset_for_test(int burst_len);
