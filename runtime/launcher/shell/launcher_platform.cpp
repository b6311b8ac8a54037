/*
 * Opens, measures and closes the launcher's SDL window with its OpenGL 3.3 core context.
 * launcher_platform_open makes a first size guess from the primary display, creates the window and
 * context, then measures the real window and lets fit_to_desktop settle size and position.
 * launcher_platform_refresh_metrics turns SDL's sizes into the logical size, pixel size and scale
 * kept in LauncherPlatform, and it runs again after a resize done here. Environment variables can
 * replace the usable area and the scale.
 */
#include "launcher_platform.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_images.h"
#include "launcher_shell.h"
#include "launcher_window_sizing.h"

namespace {

// Starts at 0, which leaves SDL running. SDL_Quit ends every subsystem regardless of who started
// it, so set this only when nothing else in the process still needs SDL.
int s_quit_sdl;

void quit_sdl_if_asked() {
    if (s_quit_sdl) SDL_Quit();
}

// ZEZ_FORCE_USABLE_BOUNDS, else the display's usable area; 0 without one.
int usable_area(SDL_DisplayID display, SDL_Rect *out) {
    int w = 0, h = 0;
    if (launcher_window_parse_bounds(std::getenv("ZEZ_FORCE_USABLE_BOUNDS"), &w, &h)) {
        *out = SDL_Rect{0, 0, w, h};
        return 1;
    }
    SDL_Rect r{};
    if (display && SDL_GetDisplayUsableBounds(display, &r) && r.w > 0 && r.h > 0) {
        *out = r;
        return 1;
    }
    return 0;
}

// SDL positions the client area, so the top and left borders are added by hand. With a 1920x1080
// area at 0,0, a top border of 30, no left border and an 1100x1018 window, x is 820 / 2 = 410 and
// y is 30 + 32 / 2 = 46. A window larger than the area is held to its top-left corner instead of
// starting outside it.
void place_centred(SDL_Window *w, const SDL_Rect &u, int top, int left, int width, int height) {
    int x = u.x + left + (u.w - left - width) / 2, y = u.y + top + (u.h - top - height) / 2;
    if (x < u.x + left) x = u.x + left;
    if (y < u.y + top) y = u.y + top;
    SDL_SetWindowPosition(w, x, y);
}

// The final size: the wanted logical size in window units, limited to the desktop.
void fit_to_desktop(LauncherPlatform *p, int width, int height) {
    // Meaningful only after a metrics refresh; with 2 units per point a wanted 1100x880 becomes a
    // 2200x1760 window.
    float r = p->window_units_per_point;
    if (r <= 0.0f) r = 1.0f;
    const int tw = (int)((float)width * r), th = (int)((float)height * r);
    SDL_Rect u{};
    if (!usable_area(SDL_GetDisplayForWindow(p->window), &u)) {
        if (r != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        launcher_platform_refresh_metrics(p);
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // 16 points on each side: 32 window units in total at r = 1, 64 at r = 2.
    const int margin = (int)(r * 16.0f) * 2;
    const int aw = u.w - left - right - margin, ah = u.h - top - bottom - margin;
    // One side too large is enough: each side is then clamped by itself, without keeping the
    // proportions, and the window is maximized.
    if (aw > 0 && ah > 0 && (tw > aw || th > ah)) {
        const int w = tw < aw ? tw : aw, h = th < ah ? th : ah;
        SDL_SetWindowSize(p->window, w, h);
        place_centred(p->window, u, top, left, w, h);
        SDL_MaximizeWindow(p->window);
    } else {
        SDL_SetWindowSize(p->window, tw, th);
        place_centred(p->window, u, top, left, tw, th);
    }
    launcher_platform_refresh_metrics(p);
}

}  // namespace

void launcher_platform_set_quit_sdl(int32_t quit) { s_quit_sdl = quit ? 1 : 0; }

int32_t launcher_platform_open(LauncherPlatform *p, const char *title, int32_t width, int32_t height) {
    *p = LauncherPlatform{};
    launcher_shell_boot_timing_mark("zui:platform_open:begin");
    SDL_SetMainReady();
    // Joystick drivers look at their hints when the subsystem starts, so this comes before
    // SDL_Init.
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    const int v = SDL_GetVersion();
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v / 1000000, v / 1000 % 1000, v % 1000,
                 SDL_GetRevision());
    // SDL uses these attributes while creating the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    // Both variables must exist; their values, even empty ones, do not matter.
    if (std::getenv("ZEZ_SCRIPT") && std::getenv("ZEZ_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;
    int w = width, h = height;
    if (width > 0 && height > 0) {
        SDL_Rect u{};
        if (usable_area(SDL_GetPrimaryDisplay(), &u)) launcher_window_fit_size(width, height, u.w, u.h, &w, &h);
    }
    p->window = SDL_CreateWindow(title ? title : "Launcher", w > 0 ? w : 0, h > 0 ? h : 0, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_asked();
        return 0;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_asked();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    launcher_platform_refresh_metrics(p);
    // The second fit uses the scale, display and borders that are known only once the window
    // exists.
    if (width > 0 && height > 0) fit_to_desktop(p, width, height);
    launcher_shell_boot_timing_mark("zui:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_set_icon(LauncherPlatform *p, const char *image_path) {
    if (!p || !p->window || !image_path || !image_path[0]) return;
    int32_t w = 0, h = 0;
    uint8_t *pixels = launcher_image_load_rgba(image_path, &w, &h);
    if (!pixels) return;
    // The surface borrows the pixels, so they are freed only after it is destroyed.
    if (SDL_Surface *s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, pixels, w * 4)) {
        SDL_SetWindowIcon(p->window, s);
        SDL_DestroySurface(s);
    }
    launcher_image_free(pixels);
}

void launcher_platform_refresh_metrics(LauncherPlatform *p) {
    if (!p || !p->window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GetWindowSizeInPixels(p->window, &p->pixel_width, &p->pixel_height);
    const LauncherWindowMetrics m = launcher_window_metrics(
        w, h, p->pixel_width, p->pixel_height, SDL_GetDisplayContentScale(SDL_GetDisplayForWindow(p->window)),
        std::getenv("ZEZ_FORCE_SCALE"));
    p->width = m.width;
    p->height = m.height;
    p->display_scale = m.display_scale;
    p->window_units_per_point = m.window_units_per_point;
}

void launcher_platform_present(LauncherPlatform *p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform *p) {
    if (!p) return;
    // The context goes before its window, and the cleared fields keep a second close from
    // destroying either twice.
    if (p->gl_context) SDL_GL_DestroyContext(p->gl_context);
    p->gl_context = nullptr;
    if (p->window) SDL_DestroyWindow(p->window);
    p->window = nullptr;
    quit_sdl_if_asked();
}
