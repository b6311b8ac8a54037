// Process-wide hooks where the runtime, the in-game menus, mods, the debug server and the
// presenters meet: the host pause stack, the overlay and HUD draw callbacks (replaceable while a
// presenter on another thread calls them), the input sink and UI capture flag, and the
// registration slots of the menu provider and the disc operations.
#pragma once
#include <cstdint>

union SDL_Event;
struct SDL_Window;
struct PsxMenuHost;

// The in-game menu's entry points; version must be 1.
struct PsxMenuProvider {
    uint32_t version;
    const char *name;
    void *user;
    int (*attach)(void *user, SDL_Window *window, void *gl_context, const PsxMenuHost *host);
    int (*event)(void *user, const SDL_Event *event);
    int (*is_open)(void *user);
    void (*set_open)(void *user, int open);
    void (*draw)(void *user, int width, int height);
    void (*detach)(void *user);
};

// Pause stack: up to 8 reasons (static strings, never copied; null reads as "host"). Push
// returns 0 when the refuse probe refuses the reason or 8 are held.
int psx_host_pause_push(const char *reason);
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
const char *psx_host_pause_reason(void);
void psx_host_pause_set_refuse_probe(int (*probe)(const char *reason));

// The overlay draw callback (null removes it). Waits until no draw is in flight before freeing
// the old record, except when called from inside a draw, which returns at once (that record
// is freed by the next call from outside a draw).
void psx_host_overlay_set_draw_cb(void (*cb)(int w, int h, void *user), void *user);
int psx_host_overlay_has_draw(void);
void psx_host_overlay_draw(int w, int h);
// The mod HUD callback: 1 when called from inside a HUD draw (no wait), else 0 after the draws
// in flight ended.
int psx_host_set_hud_draw_cb(void (*cb)(int w, int h, void *user), void *user);
void psx_host_hud_draw(int w, int h);

void psx_host_set_input_sink(int (*sink)(const SDL_Event *event, void *user), void *user);
// 1 when the sink consumed the event.
int psx_host_input_sink_dispatch(const SDL_Event *event);
// While set, the pads and the local mouse are held neutral.
void psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active(void);

// 0 for a record whose version is not 1 (the stored one stays); null clears.
int psx_menu_set_provider(const PsxMenuProvider *p);
const PsxMenuProvider *psx_menu_provider(void);
void psx_menu_set_disc_ops(const void *ops);
const void *psx_menu_disc_ops(void);

// Tests only: every hook and slot cleared, the stack emptied.
void host_overlay_reset_for_test(void);
