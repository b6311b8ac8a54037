// The game window's switch between windowed (0), borderless fullscreen on its display (1) and
// exclusive fullscreen (2), keeping what the windowed state was so that leaving fullscreen puts
// back its size, position, borders, resizability, maximised state and cursor. The window calls
// go through a seam so that tests can run the state machine over a fake display.
#pragma once
#include <SDL3/SDL.h>

struct PsxWindowFullscreen {
    int mode;
    int x, y, w, h;  // saved windowed placement
    unsigned char maximized, bordered, resizable, cursor_visible;
};
extern PsxWindowFullscreen s_window_fullscreen;

struct PsxWindowSystem {
    SDL_WindowFlags (*flags)(SDL_Window *w);
    bool (*restore)(SDL_Window *w);
    bool (*maximize)(SDL_Window *w);
    bool (*sync)(SDL_Window *w);
    bool (*set_bordered)(SDL_Window *w, bool on);
    bool (*set_resizable)(SDL_Window *w, bool on);
    bool (*get_position)(SDL_Window *w, int *x, int *y);
    bool (*get_size)(SDL_Window *w, int *width, int *height);
    bool (*set_position)(SDL_Window *w, int x, int y);
    bool (*set_size)(SDL_Window *w, int width, int height);
    bool (*set_fullscreen)(SDL_Window *w, bool on);
    bool (*set_fullscreen_mode)(SDL_Window *w, const SDL_DisplayMode *mode);
    SDL_DisplayID (*display_for_window)(SDL_Window *w);
    bool (*display_bounds)(SDL_DisplayID id, SDL_Rect *out);
    const SDL_DisplayMode *(*desktop_mode)(SDL_DisplayID id);
    bool (*closest_mode)(SDL_DisplayID id, int w, int h, float hz, bool high_density, SDL_DisplayMode *out);
    bool (*cursor_visible)(void);
    void (*show_cursor)(bool on);
};
// Tests install a fake; null puts SDL's calls back.
void psx_window_system_set(const PsxWindowSystem *sys);

// A new window: windowed, no saved placement, bordered, resizable, cursor shown.
void psx_window_fullscreen_reset(PsxWindowFullscreen *state);
// 0 on success (also when the mode is current), -1 for a mode above 2, no window or a failed call.
int psx_window_fullscreen_set(SDL_Window *window, PsxWindowFullscreen *state, int mode);
int psx_window_fullscreen_mode(void);
