// PNG images of the whole VRAM and of the displayed area, published atomically.
#include <vector>

#include <stb/stb_image_write.h>

#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_vram.h"
#include "psx_atomic_file.h"
#include "psx_log.h"
#include "ws_engine.h"

namespace {
// Red sits in the lowest five bits and comes out first. Bit 15 is ignored, and repeating the top
// bits makes 31 reach 255.
void widen555(uint16_t p, uint8_t *rgb) {
    for (int ch = 0; ch < 3; ch++) {
        const uint8_t c = (uint8_t)((p >> (5 * ch)) & 31);
        rgb[ch] = (uint8_t)(c << 3 | c >> 2);
    }
}

// Encodes entirely in memory and writes the file last, so a failed encoding leaves an existing
// file as it was. rgb must hold w * h * 3 bytes, with no padding between rows.
int publish_png(const char *path, const std::vector<uint8_t> &rgb, int w, int h, char *err, size_t err_size) {
    if (!path || !*path) return psx_fail(err, err_size, "gpu: no PNG file name");
    std::vector<uint8_t> png;
    // The encoder hands its output to this callback; appending keeps the result right however many
    // pieces arrive.
    auto append = [](void *ctx, void *data, int size) {
        auto *out = static_cast<std::vector<uint8_t> *>(ctx);
        out->insert(out->end(), (const uint8_t *)data, (const uint8_t *)data + size);
    };
    if (!stbi_write_png_to_func(append, &png, w, h, 3, rgb.data(), w * 3) || png.empty())
        return psx_fail(err, err_size, "gpu: PNG encoding of %dx%d failed", w, h);
    return psx_atomic_write_file(path, png.data(), png.size(), err, err_size);
}
}  // namespace

// Each is read through the back end, so a renderer that draws elsewhere gives its VRAM back first.
int gpu_write_png_vram(const char *path, char *err, size_t err_size) {
    std::vector<uint16_t> words((size_t)PSX_VRAM_WIDTH * PSX_VRAM_HEIGHT);
    gr_vram_transfer_out(0, 0, PSX_VRAM_WIDTH, PSX_VRAM_HEIGHT, words.data());
    std::vector<uint8_t> rgb((size_t)PSX_VRAM_WIDTH * PSX_VRAM_HEIGHT * 3);
    for (size_t i = 0; i < words.size(); i++) widen555(words[i], &rgb[3 * i]);
    return publish_png(path, rgb, PSX_VRAM_WIDTH, PSX_VRAM_HEIGHT, err, err_size);
}

int gpu_write_vram_dump(const char *path, char *err, size_t err_size) {
    // Tested here as well, before VRAM is fetched, because this path does not go through
    // publish_png.
    if (!path || !*path) return psx_fail(err, err_size, "gpu: no VRAM dump file name");
    std::vector<uint16_t> words((size_t)PSX_VRAM_WIDTH * PSX_VRAM_HEIGHT);
    gr_vram_transfer_out(0, 0, PSX_VRAM_WIDTH, PSX_VRAM_HEIGHT, words.data());
    std::vector<uint8_t> bytes(words.size() * 2);
    for (size_t i = 0; i < words.size(); i++) {
        // Written low byte first whatever the host's byte order, so the pixel 0x7C1F is stored as
        // 1F 7C.
        bytes[2 * i] = (uint8_t)words[i];
        bytes[2 * i + 1] = (uint8_t)(words[i] >> 8);
    }
    return psx_atomic_write_file(path, bytes.data(), bytes.size(), err, err_size);
}

int gpu_write_png_hires(const char *path, char *err, size_t err_size) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // A reported scale below 1 counts as 1, so the buffer is at least the native picture.
    const int w = (int)info.width, h = (int)info.visible_height, s = gr_scale() < 1 ? 1 : gr_scale();
    if (!w || !h) return psx_fail(err, err_size, "gpu: the display area is empty (%dx%d)", w, h);
    // Sized for the full scaled picture. The pitch passed below is in bytes, four for each pixel.
    std::vector<uint32_t> px((size_t)w * s * h * s);
    const int n = gr_render_display_hires(px.data(), w * s * 4, (int)info.x, (int)info.y, w, h);
    // The pixel count tells which size the renderer delivered. For 320x240 at scale 4, 76800
    // pixels mean the native picture, while 1228800 mean 1280x960.
    const int ow = n == w * h ? w : w * s, oh = n == w * h ? h : h * s;
    // Any count that fits neither size is an error, which also catches a renderer that drew
    // nothing.
    if (n != ow * oh) return psx_fail(err, err_size, "gpu: the renderer gave %d pixels of the %dx%d picture", n, ow, oh);
    std::vector<uint8_t> rgb((size_t)ow * oh * 3);
    for (int y = 0; y < oh; y++)
        for (int x = 0; x < ow; x++) {
            // The source row length stays w * s even when a native-size picture came back, because
            // that was the pitch given to the renderer. Only the output uses ow.
            const uint32_t p = px[(size_t)y * w * s + x];
            uint8_t *o = &rgb[3 * ((size_t)y * ow + x)];
            // Pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte
            // is dropped.
            o[0] = (uint8_t)(p >> 16), o[1] = (uint8_t)(p >> 8), o[2] = (uint8_t)p;
        }
    return publish_png(path, rgb, ow, oh, err, err_size);
}

int gpu_write_png_display(const char *path, char *err, size_t err_size) {
    // Has to come before the pixel loop, which fetches single pixels through gpu_display_pixel_rgb
    // and makes no bulk transfer from the back end.
    gr_make_vram_current();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // A 24-bit picture that starts above the first visible scanline skips its first source lines.
    const uint32_t w = info.width, h = info.visible_height, first = info.first_source_line;
    if (!w || !h) return psx_fail(err, err_size, "gpu: the display area is empty (%ux%u)", w, h);
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint8_t *p = &rgb[3 * ((size_t)y * w + x)];
            gpu_display_pixel_rgb(&info, x, first + y, &p[0], &p[1], &p[2]);
        }
    return publish_png(path, rgb, (int)w, (int)h, err, err_size);
}

// The native-wide picture of the last frame, read from the back end's wide surface: 0 with the
// reason when native-wide is not engaged or no surface was drawn.
int gpu_write_png_wide(const char *path, char *err, size_t err_size) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int extra = ws_nw_extra(), w = ws_nw_present_width(), h = (int)info.visible_height;
    // Checked before the size, so a caller without native-wide gets that reason and not a
    // complaint about an empty area.
    if (extra <= 0) return psx_fail(err, err_size, "native-wide not engaged (extra=%d; need a wide game frame)", extra);
    if (w <= 0 || h <= 0) return psx_fail(err, err_size, "gpu: the display area is empty (%dx%d)", w, h);
    std::vector<uint32_t> px((size_t)w * h);
    // The split-screen local view is drawn into the wide surface of its own half.
    const int base = gpu_ws_netplay_local_viewport_width() ? gpu_ws_netplay_local_viewport_base_x() : (int)info.x;
    const int n = gr_render_wide_display(px.data(), w * 4, base, (int)info.y, h);
    // Only the exact native-wide count is accepted here; there is no scaled alternative as in the
    // hires picture.
    if (n != w * h) return psx_fail(err, err_size, "gpu: the wide surface gave %d pixels of the %dx%d picture", n, w, h);
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < px.size(); i++) {
        rgb[3 * i] = (uint8_t)(px[i] >> 16), rgb[3 * i + 1] = (uint8_t)(px[i] >> 8), rgb[3 * i + 2] = (uint8_t)px[i];
    }
    return publish_png(path, rgb, w, h, err, err_size);
}
