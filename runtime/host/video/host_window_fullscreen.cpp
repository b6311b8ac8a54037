#include "host_window_fullscreen.h"

#include <cmath>
#include <cstdlib>

PsxWindowFullscreen s_window_fullscreen;

namespace {

bool sdl_closest_mode(SDL_DisplayID id, int w, int h, float hz, bool hd, SDL_DisplayMode *out) {
    return SDL_GetClosestFullscreenDisplayMode(id, w, h, hz, hd, out);
}

void sdl_show_cursor(bool on) {
    if (on) SDL_ShowCursor();
    else SDL_HideCursor();
}

const PsxWindowSystem kSdl = {
    SDL_GetWindowFlags,     SDL_RestoreWindow,         SDL_MaximizeWindow,        SDL_SyncWindow,
    SDL_SetWindowBordered,  SDL_SetWindowResizable,    SDL_GetWindowPosition,     SDL_GetWindowSize,
    SDL_SetWindowPosition,  SDL_SetWindowSize,         SDL_SetWindowFullscreen,   SDL_SetWindowFullscreenMode,
    SDL_GetDisplayForWindow, SDL_GetDisplayBounds,     SDL_GetDesktopDisplayMode, sdl_closest_mode,
    SDL_CursorVisible,      sdl_show_cursor,
};

const PsxWindowSystem *s_sys = &kSdl;

// The exclusive mode: the closest to the desktop, or to PSX_EXCLUSIVE_REFRESH_HZ (30..1000) when
// a mode of the desktop's size lies within 0.2 % of that rate.
bool exclusive_mode(SDL_DisplayID id, SDL_DisplayMode *out) {
    const SDL_DisplayMode *desk = s_sys->desktop_mode(id);
    if (!desk) return false;
    if (!s_sys->closest_mode(id, desk->w, desk->h, desk->refresh_rate, true, out)) return false;
    if (const char *v = std::getenv("PSX_EXCLUSIVE_REFRESH_HZ")) {
        const double hz = std::strtod(v, nullptr);
        SDL_DisplayMode asked;
        if (hz >= 30.0 && hz <= 1000.0 && s_sys->closest_mode(id, desk->w, desk->h, (float)hz, true, &asked) &&
            asked.w == desk->w && asked.h == desk->h && std::fabs(asked.refresh_rate - hz) <= 0.002 * hz)
            *out = asked;
    }
    return true;
}

}  // namespace

void psx_window_system_set(const PsxWindowSystem *sys) { s_sys = sys ? sys : &kSdl; }

void psx_window_fullscreen_reset(PsxWindowFullscreen *state) {
    *state = PsxWindowFullscreen{};
    state->bordered = state->resizable = state->cursor_visible = 1;
}

int psx_window_fullscreen_mode(void) { return s_window_fullscreen.mode; }

int psx_window_fullscreen_set(SDL_Window *window, PsxWindowFullscreen *st, int mode) {
    if (mode < 0 || mode > 2 || !window || !st) return -1;
    if (mode == st->mode) return 0;
    if (st->mode == 0) {
        const SDL_WindowFlags f = s_sys->flags(window);
        st->maximized = (f & SDL_WINDOW_MAXIMIZED) != 0;
        st->bordered = (f & SDL_WINDOW_BORDERLESS) == 0;
        st->resizable = (f & SDL_WINDOW_RESIZABLE) != 0;
        if (st->maximized) {
            s_sys->restore(window);
            s_sys->sync(window);
        }
        s_sys->get_position(window, &st->x, &st->y);
        s_sys->get_size(window, &st->w, &st->h);
        st->cursor_visible = s_sys->cursor_visible();
    }
    const SDL_DisplayID display = s_sys->display_for_window(window);
    if (mode == 1) {
        SDL_Rect b;
        if (!display || !s_sys->display_bounds(display, &b)) return -1;
        s_sys->set_fullscreen(window, false);
        s_sys->set_fullscreen_mode(window, nullptr);
        s_sys->restore(window);
        s_sys->sync(window);
        s_sys->set_bordered(window, false);
        s_sys->set_resizable(window, false);
        s_sys->set_position(window, b.x, b.y);
        s_sys->set_size(window, b.w, b.h);
        s_sys->sync(window);
        st->mode = 1;
        s_sys->show_cursor(false);
        return 0;
    }
    SDL_DisplayMode chosen{};
    if (mode == 2 && !exclusive_mode(display, &chosen)) return -1;
    if (!s_sys->set_fullscreen(window, false)) return -1;
    if (!s_sys->set_fullscreen_mode(window, mode == 2 ? &chosen : nullptr)) return -1;
    s_sys->restore(window);
    s_sys->sync(window);
    s_sys->set_bordered(window, st->bordered != 0);
    s_sys->set_resizable(window, st->resizable != 0);
    s_sys->set_size(window, st->w, st->h);
    s_sys->set_position(window, st->x, st->y);
    if (mode == 0) {
        if (st->maximized) s_sys->maximize(window);
        st->mode = 0;
        s_sys->show_cursor(st->cursor_visible != 0);
        return 0;
    }
    if (!s_sys->set_fullscreen(window, true)) return -1;
    st->mode = 2;
    s_sys->show_cursor(false);
    return 0;
}
