// The local mouse policy's entry points that the pad path calls.
#pragma once
#include <cstdint>

union SDL_Event;

int psx_local_mouse_event(const SDL_Event *e);
void psx_local_mouse_reset(void);
void psx_local_mouse_pad(int valid, int typed, uint16_t buttons, uint8_t *rx, uint8_t *ry);
