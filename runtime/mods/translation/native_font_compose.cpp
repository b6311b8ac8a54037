// Accented letters for the game's 4-bit font: an existing glyph copied into a blank cell with a
// mark drawn above it (or a cedilla below, or the glyph turned over).
#include <algorithm>
#include <array>
#include <utility>

#include "native_text.h"

namespace PSXZorvekV4 {
namespace {

struct Cell {
    uint32_t w, h;
    std::vector<uint8_t> px;   // one pixel a byte, row-major
    uint8_t &at(int row, int col) { return px[(size_t)row * w + (size_t)col]; }
};

bool atlas_valid(const NativeFontAtlas &a) {
    return a.width > 0 && a.height > 0 && (a.width & 1) == 0 && a.cell_width >= 1 && a.cell_width <= 64 &&
           a.cell_height >= 1 && a.cell_height <= 64 && a.width % a.cell_width == 0 && a.height % a.cell_height == 0 &&
           a.pixels.size() == (size_t)a.width * a.height / 2;
}

uint8_t pixel(const NativeFontAtlas &a, uint32_t x, uint32_t y) {
    const uint8_t b = a.pixels[((size_t)y * a.width + x) / 2];
    return (x & 1) ? b >> 4 : b & 15;
}
void set_pixel(NativeFontAtlas &a, uint32_t x, uint32_t y, uint8_t v) {
    uint8_t &b = a.pixels[((size_t)y * a.width + x) / 2];
    b = (x & 1) ? (uint8_t)((b & 0x0F) | v << 4) : (uint8_t)((b & 0xF0) | v);
}

// The first and last rows holding a pixel; false when none does.
bool extent(Cell &c, int *top, int *bottom) {
    *top = -1;
    for (int r = 0; r < (int)c.h; r++)
        for (int col = 0; col < (int)c.w; col++)
            if (c.at(r, col)) {
                if (*top < 0) *top = r;
                *bottom = r;
            }
    return *top >= 0;
}

}  // namespace

bool native_font_compose(NativeFontAtlas &atlas, uint16_t source, uint16_t destination, NativeGlyphMark mark,
                         std::string &error, uint32_t clear_rows) {
    error.clear();
    if (!atlas_valid(atlas) || clear_rows >= atlas.cell_height) return (error = "Invalid native font atlas", false);
    const uint32_t per_row = atlas.width / atlas.cell_width;
    const uint32_t cells = per_row * (atlas.height / atlas.cell_height);
    if (source >= cells || destination >= cells || source == destination)
        return (error = "Glyph cell outside native atlas", false);
    const uint32_t sx = source % per_row * atlas.cell_width, sy = source / per_row * atlas.cell_height;
    const uint32_t dx = destination % per_row * atlas.cell_width, dy = destination / per_row * atlas.cell_height;
    Cell work{atlas.cell_width, atlas.cell_height, std::vector<uint8_t>((size_t)atlas.cell_width * atlas.cell_height)};
    std::array<uint32_t, 16> uses{};
    for (uint32_t r = 0; r < work.h; r++)
        for (uint32_t c = 0; c < work.w; c++) {
            if (pixel(atlas, dx + c, dy + r)) return (error = "Destination glyph cell is occupied", false);
            const uint8_t v = pixel(atlas, sx + c, sy + r);
            work.at((int)r, (int)c) = v;
            uses[v]++;
        }
    for (uint32_t r = 0; r < clear_rows; r++)
        for (uint32_t c = 0; c < work.w; c++) work.at((int)r, (int)c) = 0;
    int top = 0, bottom = 0;
    if (!extent(work, &top, &bottom)) return (error = "Source font glyph is blank", false);
    uint8_t colour = 1;
    for (uint8_t v = 2; v < 16; v++)
        if (uses[v] > uses[colour]) colour = v;
    const int mid = (int)work.w / 2;
    std::vector<std::pair<int, int>> dots;
    if (mark == NATIVE_MARK_INVERTED) {
        std::reverse(work.px.begin(), work.px.end());
    } else if (mark == NATIVE_MARK_CEDILLA) {
        if (work.w < 8 || work.h < 12 || bottom + 3 >= (int)work.h)
            return (error = "No native-font room for cedilla", false);
        dots = {{bottom + 1, mid}, {bottom + 2, mid + 1}, {bottom + 3, mid}, {bottom + 3, mid - 1}};
    } else {
        if (work.w < 8 || work.h < 12) return (error = "Native cell too small for an accent", false);
        if (top <= 2) {
            if (bottom - top + 3 >= (int)work.h) return (error = "No native-font headroom for accent", false);
            const int shift = 3 - top;
            for (int r = (int)work.h - 1; r >= 0; r--)
                for (int c = 0; c < (int)work.w; c++) work.at(r, c) = r - shift >= 0 ? work.at(r - shift, c) : 0;
            top = 3;
        }
        const int r1 = top - 3, r2 = top - 2;
        switch (mark) {
        case NATIVE_MARK_ACUTE: dots = {{r1, mid}, {r1, mid + 1}, {r2, mid - 1}, {r2, mid}}; break;
        case NATIVE_MARK_TILDE:
            dots = {{r2, mid - 2}, {r1, mid - 1}, {r1, mid}, {r2, mid + 1}, {r2, mid + 2}, {r1, mid + 3}};
            break;
        case NATIVE_MARK_GRAVE: dots = {{r1, mid - 2}, {r1, mid - 1}, {r2, mid - 1}, {r2, mid}}; break;
        case NATIVE_MARK_CIRCUMFLEX: dots = {{r1, mid}, {r1, mid + 1}, {r2, mid - 1}, {r2, mid + 2}}; break;
        default: dots = {{r1, mid - 2}, {r1, mid - 1}, {r1, mid + 2}, {r1, mid + 3}}; break;
        }
    }
    for (const auto &d : dots) work.at(d.first, d.second) = colour;
    for (uint32_t r = 0; r < work.h; r++)
        for (uint32_t c = 0; c < work.w; c++) set_pixel(atlas, dx + c, dy + r, work.at((int)r, (int)c));
    return true;
}

}  // namespace PSXZorvekV4
