// Stands in for the runtime disc menu until it is built: the model is never created, so the
// menu never opens and has no image (its open entry answers 0 in the session services' stand-in).
// Only the fallback flag is kept, which the menu host installation turns off.
#include "psx_runtime_menu.h"

namespace {
int s_fallback_enabled = 1;
}

int psx_runtime_menu_is_open(void) { return 0; }
void psx_runtime_menu_close(void) {}
void psx_runtime_menu_input(int, int) {}
void psx_runtime_menu_set_fallback_enabled(int on) { s_fallback_enabled = on ? 1 : 0; }
int psx_runtime_menu_fallback_enabled(void) { return s_fallback_enabled; }

int psx_runtime_menu_overlay_image(const uint32_t **pixels, int *w, int *h) {
    if (pixels) *pixels = nullptr;
    if (w) *w = 0;
    if (h) *h = 0;
    return 0;
}
