#include "launcher_images.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb/stb_image.h>

namespace {

// JPEG, PNG or TGA by the first bytes (TGA has no signature: whatever stb reads that is none
// of the other formats it knows).
bool accepted_format(FILE *f) {
    unsigned char head[12] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::rewind(f);
    if (n >= 8 && !std::memcmp(head, "\x89PNG\r\n\x1a\n", 8)) return true;
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return true;
    if (n < 3) return false;
    static const char *const others[] = {"BM", "GIF8", "8BPS", "S\x80\xf6\x34", "#?RADIANCE", "#?RGBE", "P5", "P6",
                                         "\x89PNG", "\xFF\xD8"};
    for (const char *sig : others)
        if (!std::memcmp(head, sig, std::strlen(sig))) return false;
    return true;
}

void color_key(uint8_t *px, int64_t count, int tolerance) {
    const int r = px[0], g = px[1], b = px[2];
    for (int64_t i = 0; i < count; ++i, px += 4)
        if (std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance && std::abs(px[2] - b) <= tolerance)
            px[3] = 0;
}

}  // namespace

uint8_t *launcher_image_load_keyed(const char *path, int tolerance, int max_side, int32_t *out_width,
                                   int32_t *out_height) {
    *out_width = *out_height = 0;
    FILE *f = path && path[0] ? std::fopen(path, "rb") : nullptr;
    if (!f) return nullptr;
    int w = 0, h = 0, channels = 0;
    stbi_uc *pixels = nullptr;
    if (accepted_format(f) && stbi_info_from_file(f, &w, &h, &channels) && w >= 1 && h >= 1 &&
        (int64_t)w * h <= kLauncherImageMaxPixels && (max_side <= 0 || (w <= max_side && h <= max_side))) {
        int dw = 0, dh = 0;
        pixels = stbi_load_from_file(f, &dw, &dh, &channels, 4);
        if (pixels && (dw != w || dh != h)) {
            stbi_image_free(pixels);
            pixels = nullptr;
        }
    }
    std::fclose(f);
    if (!pixels) return nullptr;
    if (tolerance >= 0) color_key(pixels, (int64_t)w * h, tolerance);
    *out_width = w;
    *out_height = h;
    return pixels;
}

extern "C" uint8_t *launcher_image_load_rgba(const char *path, int32_t *out_width, int32_t *out_height) {
    return launcher_image_load_keyed(path, -1, 0, out_width, out_height);
}

extern "C" void launcher_image_free(uint8_t *pixels) { stbi_image_free(pixels); }
