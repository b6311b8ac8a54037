#include "psx_window_icon.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_video.h>

#include "host_image_file.h"
#include "host_paths.h"

namespace fs = std::filesystem;

std::string psx_window_icon_find(const char *argv0) {
    const fs::path dir = exe_dir_from_argv(argv0);
    const fs::path candidates[] = {dir / "assets" / "psxzorvek.png", dir / "psxzorvek.png",
                                   dir / ".." / "assets" / "psxzorvek.png"};
    for (const fs::path &c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c.string();
    }
    return std::string();
}

const char *psx_window_icon_path(const char *argv0) {
    static const std::string path = psx_window_icon_find(argv0);
    return path.c_str();
}

static bool psx_window_icon_load(const char *argv0, std::vector<uint8_t> *rgba, int *width, int *height) {
    const char *path = psx_window_icon_path(argv0);
    return *path && psx_window_icon_decode_file(path, rgba, width, height);
}

bool psx_window_icon_decode_file(const char *path, std::vector<uint8_t> *rgba, int *width, int *height) {
    return host_image_decode_file(path, kPsxWindowIconMaxBytes, kPsxWindowIconMaxSide, rgba, width, height);
}

void psx_apply_window_icon(SDL_Window *window, const char *argv0) {
    if (!window) return;
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!psx_window_icon_load(argv0, &rgba, &w, &h)) return;
    SDL_Surface *surface = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, rgba.data(), w * 4);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_DestroySurface(surface);
}
