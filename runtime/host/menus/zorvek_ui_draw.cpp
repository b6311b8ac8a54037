#include "zorvek_ui_draw.h"

#include <cstring>

#include "zorvek_ui_font.h"

namespace {

// Four pixels at a time: their 16 bytes widened to 16-bit lanes, so that every channel's
// colour x alpha + old x (255 - alpha) (at most 255 x 255) fits its lane, and
// (v + 1 + (v >> 8)) >> 8, which is v / 255 for all of them, is taken lane by lane.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint16_t Lanes16 __attribute__((vector_size(32)));

constexpr Bytes16 kOpaque = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};

inline uint16_t div255(uint32_t v) { return (uint16_t)((v + 1 + (v >> 8)) >> 8); }

inline uint32_t blend_pixel(uint32_t old, const uint16_t part[4], uint16_t keep) {
    uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; c++) out |= (uint32_t)div255(((old >> (8 * c)) & 0xFFu) * keep + part[c]) << (8 * c);
    return out;
}

void blend_row(uint32_t *p, size_t n, const uint16_t part[4], uint16_t keep) {
    Lanes16 parts;
    for (int i = 0; i < 16; i++) parts[i] = part[i % 4];
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Bytes16 bytes;
        std::memcpy(&bytes, p + i, sizeof bytes);
        Lanes16 v = __builtin_convertvector(bytes, Lanes16) * keep + parts;
        v = (v + 1 + (v >> 8)) >> 8;
        const Bytes16 out = __builtin_convertvector(v, Bytes16) | kOpaque;
        std::memcpy(p + i, &out, sizeof out);
    }
    for (; i < n; i++) p[i] = blend_pixel(p[i], part, keep);
}

}  // namespace

void zorvek_ui_rect(const ZorvekCanvas &c, int x, int y, int w, int h, uint32_t rgb, int alpha) {
    if (alpha <= 0 || w <= 0 || h <= 0) return;
    const int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int64_t x1 = (int64_t)x + w > c.width ? c.width : (int64_t)x + w;
    const int64_t y1 = (int64_t)y + h > c.height ? c.height : (int64_t)y + h;
    if (x0 >= x1 || y0 >= y1) return;
    const size_t n = (size_t)(x1 - x0);
    if (alpha >= 255) {
        const uint32_t v = 0xFF000000u | rgb;
        for (int64_t row = y0; row < y1; row++) {
            uint32_t *p = c.pixels + (size_t)row * c.stride_words + x0;
            for (size_t i = 0; i < n; i++) p[i] = v;
        }
        return;
    }
    // Colour x alpha per channel in memory order (blue, green, red; alpha is forced opaque).
    const uint32_t a = (uint32_t)alpha;
    const uint16_t part[4] = {(uint16_t)((rgb & 0xFFu) * a), (uint16_t)(((rgb >> 8) & 0xFFu) * a),
                              (uint16_t)(((rgb >> 16) & 0xFFu) * a), 0};
    for (int64_t row = y0; row < y1; row++)
        blend_row(c.pixels + (size_t)row * c.stride_words + x0, n, part, (uint16_t)(255u - a));
}

void zorvek_ui_outline(const ZorvekCanvas &c, int x, int y, int w, int h, int t, uint32_t rgb) {
    if (t <= 0 || w <= 0 || h <= 0) return;
    const int tw = t < w ? t : w, th = t < h ? t : h;
    zorvek_ui_rect(c, x, y, w, th, rgb, 255);
    zorvek_ui_rect(c, x, y + h - th, w, th, rgb, 255);
    zorvek_ui_rect(c, x, y + th, tw, h - 2 * th, rgb, 255);
    zorvek_ui_rect(c, x + w - tw, y + th, tw, h - 2 * th, rgb, 255);
}

int zorvek_ui_text_width_n(const char *text, size_t n, int s) {
    int width = 0;
    for (size_t i = 0; text && i < n && text[i]; i++)
        if ((unsigned char)text[i] < 128) width += 6 * s;
    return width;
}

int zorvek_ui_text_width(const char *text, int s) { return zorvek_ui_text_width_n(text, text ? std::strlen(text) : 0, s); }

void zorvek_ui_text_n(const ZorvekCanvas &c, int x, int y, const char *text, size_t n, uint32_t rgb, int right,
                      int s) {
    for (size_t i = 0; text && i < n && text[i]; i++) {
        const unsigned char ch = (unsigned char)text[i];
        if (ch >= 128) continue;
        if ((int64_t)x + 5 * s > right) return;
        const uint64_t g = zorvek_ui_glyph(ch);
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (g >> (row * 5 + 4 - col) & 1) zorvek_ui_rect(c, x + col * s, y + row * s, s, s, rgb, 255);
        x += 6 * s;
    }
}

void zorvek_ui_text(const ZorvekCanvas &c, int x, int y, const char *text, uint32_t rgb, int right, int s) {
    zorvek_ui_text_n(c, x, y, text, text ? std::strlen(text) : 0, rgb, right, s);
}
