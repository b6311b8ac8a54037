// The runtime disc menu: the host's own "Game menu" for multi-disc games, used while no menu
// provider is attached. The loop that holds the guest while it is open is runtime_menu_loop.h's.
// psx_runtime_menu_open is declared with the session services. Main thread.
#pragma once
#include <cstdint>

int psx_runtime_menu_is_open(void);
void psx_runtime_menu_close(void);
// Menu input codes: 0 menu, 1 back, 2 up, 3 down, 4 left, 5 right, 6 accept.
void psx_runtime_menu_input(int code, int repeat);
// Off closes the menu; a provider that attaches turns it off.
void psx_runtime_menu_set_fallback_enabled(int on);
int psx_runtime_menu_fallback_enabled(void);
// The menu's 640 x 480 image while open (overlay-image convention).
int psx_runtime_menu_overlay_image(const uint32_t **pixels, int *w, int *h);
// The host menus' one image for the presenters: the runtime menu's while it is open, else the
// save-state menu's.
int psx_host_menu_overlay_image(const uint32_t **pixels, int *w, int *h);
