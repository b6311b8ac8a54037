// Reading the settings menu's image back in tests: pixels by position and the text of a line
// of glyph cells, decoded with the font table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zorvek_ui_font.h"

struct UiImage {
    int width, height;
    std::vector<uint32_t> px;
    UiImage(int w, int h, uint32_t fill = 0xFF000000u) : width(w), height(h), px((size_t)w * h, fill) {}
    uint32_t at(int x, int y) const { return px[(size_t)y * width + x]; }
    uint32_t rgb(int x, int y) const { return at(x, y) & 0xFFFFFFu; }
};

// The text a string draws as: letters in upper case, codes without a glyph of their own as "?",
// bytes of 128 and above dropped.
inline std::string ui_drawn_text(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 128) continue;
        const uint64_t g = zorvek_ui_glyph(c);
        char shown = '?';
        for (int code = 32; code < 96; code++)
            if (zorvek_ui_font_table(code) == g) {
                shown = (char)code;
                break;
            }
        out += shown;
    }
    return out;
}

// The glyph in the cell at (x, y) drawn in rgb at scale s, as its code; 0 when no glyph matches.
inline char ui_read_cell(const UiImage &img, int x, int y, int s, uint32_t rgb) {
    uint64_t word = 0;
    for (int row = 0; row < 7; row++)
        for (int col = 0; col < 5; col++) {
            const int px = x + col * s, py = y + row * s;
            if (px < 0 || py < 0 || px >= img.width || py >= img.height) return 0;
            // Every pixel of a glyph's square is the colour; a cell of another colour is empty.
            bool lit = true;
            for (int dy = 0; dy < s && lit; dy++)
                for (int dx = 0; dx < s && lit; dx++) lit = img.rgb(px + dx, py + dy) == rgb;
            if (lit) word |= 1ull << (row * 5 + 4 - col);
        }
    for (int code = 32; code < 96; code++)
        if (zorvek_ui_font_table(code) == word) return (char)code;
    return 0;
}

// n cells from (x, y), 6s apart.
inline std::string ui_read_text(const UiImage &img, int x, int y, int s, uint32_t rgb, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
        const char c = ui_read_cell(img, x + (int)i * 6 * s, y, s, rgb);
        if (!c) break;
        out += c;
    }
    return out;
}
