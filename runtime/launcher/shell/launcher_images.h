// Launcher pictures (artwork, glyphs, pad pictures, the window icon) as 8-bit RGBA rows, top row
// first, from JPEG, PNG and TGA files. The header is probed before any pixel is decoded: a side
// under 1, more than 4096 x 4096 pixels or a side above the caller's limit is refused.
#pragma once
#include <cstdint>

constexpr int64_t kLauncherImageMaxPixels = 4096 * 4096;

extern "C" {
// The whole image, or null (empty path, unreadable, another format, out of limits). Free it
// with launcher_image_free.
uint8_t *launcher_image_load_rgba(const char *path, int32_t *out_width, int32_t *out_height);
void launcher_image_free(uint8_t *pixels);
}
// The same with a largest side (0: none) and a colour key: with tolerance >= 0, every pixel
// whose red, green and blue each lie within tolerance of the top-left pixel's gets alpha 0.
uint8_t *launcher_image_load_keyed(const char *path, int tolerance, int max_side, int32_t *out_width,
                                   int32_t *out_height);
