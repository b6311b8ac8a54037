// The launcher window: one SDL3 window with an OpenGL 3.3 core context, opened at a size that
// fits the desktop, with the logical size and scales the pages draw with. Launcher thread; the
// context is current on it. SDL stays initialised after close unless quit_sdl was set.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

struct LauncherPlatform {
    SDL_Window *window;            // null when closed
    SDL_GLContext gl_context;
    int32_t width, height;         // logical size the pages lay out in
    int32_t pixel_width, pixel_height;
    float display_scale;           // 1 when SDL reports none
    float window_units_per_point;  // window width / logical width
};

void launcher_platform_set_quit_sdl(int32_t quit);
// 1 when window and context exist (title null: "Launcher"; a size of 0 or less is SDL's).
int32_t launcher_platform_open(LauncherPlatform *p, const char *title, int32_t width, int32_t height);
// The window icon from a picture file (nothing when it cannot be loaded).
void launcher_platform_set_icon(LauncherPlatform *p, const char *image_path);
void launcher_platform_refresh_metrics(LauncherPlatform *p);
void launcher_platform_present(LauncherPlatform *p);
void launcher_platform_close(LauncherPlatform *p);
