#include "host_bezel.h"

#include <cstdio>
#include <filesystem>

#include "gpu_renderer_contexts.h"
#include "host_image_file.h"
#include "host_paths.h"
#include "host_renderer_choice.h"
#include "mod_host_functions.h"

namespace {

std::filesystem::path resolved(const char *argv0, const std::string &path) {
    return PSXZorvekV4::host_resolve(exe_dir_from_argv(argv0), path);
}

}  // namespace

bool host_bezel_decode(const char *argv0, const std::string &path, std::vector<uint8_t> *rgba, int *width,
                       int *height) {
    if (path.empty()) return false;
    return host_image_decode_file(resolved(argv0, path).c_str(), kHostBezelMaxBytes, kHostBezelMaxSide, rgba, width,
                                  height);
}

int host_bezel_apply(const char *argv0) {
    if (g_mod_presentation.bezel_path.empty() || !g_video_session.gl_active) return 0;
    const std::filesystem::path file = resolved(argv0, g_mod_presentation.bezel_path);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!host_image_decode_file(file.c_str(), kHostBezelMaxBytes, kHostBezelMaxSide, &rgba, &w, &h)) {
        std::printf("psxzorvek: bezel artwork not loaded: %s\n", file.c_str());
        return 0;
    }
    if (!gl_renderer_set_bezel(rgba.data(), w, h)) {
        std::printf("psxzorvek: bezel artwork not loaded: %s\n", file.c_str());
        return 0;
    }
    std::printf("psxzorvek: bezel artwork %dx%d from %s\n", w, h, file.c_str());
    return 1;
}
