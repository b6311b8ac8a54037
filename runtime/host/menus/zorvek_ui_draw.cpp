#include "zorvek_ui_draw.h"

#include <cstring>

#include "zorvek_ui_font.h"

namespace {

// Two channels at once: the red and blue lanes of a pixel, then green. Every lane sum is at
// most 255 x 255, and (v + 1 + (v >> 8)) >> 8 is v / 255 for all of them.
inline uint32_t blend_pixel(uint32_t old, uint32_t rb_part, uint32_t g_part, uint32_t keep) {
    uint32_t rb = (old & 0x00FF00FFu) * keep + rb_part;
    uint32_t g = ((old >> 8) & 0xFFu) * keep + g_part;
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    g = ((g + 1u + (g >> 8)) >> 8) & 0xFFu;
    return 0xFF000000u | rb | (g << 8);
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
    const uint32_t a = (uint32_t)alpha, keep = 255u - a;
    const uint32_t rb_part = (((rgb >> 16) & 0xFFu) * a) << 16 | (rgb & 0xFFu) * a;
    const uint32_t g_part = ((rgb >> 8) & 0xFFu) * a;
    for (int64_t row = y0; row < y1; row++) {
        uint32_t *p = c.pixels + (size_t)row * c.stride_words + x0;
        for (size_t i = 0; i < n; i++) p[i] = blend_pixel(p[i], rb_part, g_part, keep);
    }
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
