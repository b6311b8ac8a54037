// The runtime disc menu: the host's own "Game menu" for multi-disc games, used while no menu
// provider is attached. The player picks a disc and inserts it while the game keeps its state,
// or resumes; the loop that holds the guest while it is open is runtime_menu_host_loop
// (psx_menu_host.h). A game with fewer than two discs has no menu. Main thread.
#pragma once
#include <cstdint>

struct ZorvekRuntimeUi;

// At every session start: a fresh model for two or more discs, none otherwise; the fallback on.
void psx_runtime_menu_init(void);
// 1 when opened: never without a model, with the fallback off or under netplay. Preselects the
// mounted disc (1 when none) and names it in the subtitle.
int psx_runtime_menu_open(void);
int psx_runtime_menu_is_open(void);
void psx_runtime_menu_close(void);
// Menu input codes: 0 menu, 1 back, 2 up, 3 down, 4 left, 5 right, 6 accept; others are ignored.
void psx_runtime_menu_input(int code, int repeat);
// 1 when accepted: the menu open, n within 1..disc count, netplay off.
int psx_runtime_menu_select_disc(int n);
// Inserts the selected disc (tray origin "menu"): 1 when it was inserted and the menu closed;
// otherwise the menu stays open with the reason in its status line.
int psx_runtime_menu_insert(void);
int psx_runtime_menu_selected_disc(void);
ZorvekRuntimeUi *psx_runtime_menu_model(void);
// The last failure shown in the status line ("" after opening).
const char *psx_runtime_menu_status(void);
// Off closes the menu; a provider that attaches turns it off.
void psx_runtime_menu_set_fallback_enabled(int on);
int psx_runtime_menu_fallback_enabled(void);
// The menu's 640 x 480 image while open (overlay-image convention).
int psx_runtime_menu_overlay_image(const uint32_t **pixels, int *w, int *h);
// The host menus' one image for the presenters: the runtime menu's while it is open, else the
// save-state menu's.
int psx_host_menu_overlay_image(const uint32_t **pixels, int *w, int *h);
