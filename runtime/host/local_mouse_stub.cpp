// Stands in for the mod-installed local mouse policy: no policy consumes events or moves the
// right stick.
#include "local_mouse.h"

int psx_local_mouse_event(const SDL_Event *) { return 0; }
void psx_local_mouse_reset(void) {}
void psx_local_mouse_pad(int, int, uint16_t, uint8_t *, uint8_t *) {}
