// The flag sheet: a 26 x 26 grid of country flags (row by the code's first letter, column by its
// second), scaled to a pixel height with a box filter that weights colour by alpha so that
// transparent edges do not darken the flag.
#include <stb/stb_image.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher_emoji.h"

namespace {

// Cuts one image into 26 x 26 equal cells and renders single cells at a requested height. Loading
// decodes the file, notes which cells hold a visible pixel and then replaces the shared sheet;
// lookups and rendering read that sheet and refuse until a load has succeeded. A text sequence is
// first turned into two letters, which then select the row and column. Rendered pixels are a fresh
// heap block that passes to the caller, so unloading the sheet does not affect them.
struct FlagSheet {
    std::vector<uint8_t> rgba;
    int width = 0, cell_w = 0, cell_h = 0;
    bool present[26 * 26] = {};
    bool loaded = false;
};
FlagSheet s_sheet;

int letter(char c) {
    const int u = std::toupper((unsigned char)c);
    return u >= 'A' && u <= 'Z' ? u - 'A' : -1;
}

}  // namespace

int zorvek_emoji_flags_load(const char *path) {
    if (!path || !path[0]) return 0;
    int w = 0, h = 0, n = 0;
    // The final 4 forces RGBA whatever the file holds, so alpha is at offset 3 of each pixel.
    stbi_uc *px = stbi_load(path, &w, &h, &n, 4);
    if (!px) return 0;
    // Both sides must divide evenly by 26, or the cells would drift across the sheet: 2080 x 1560
    // gives cells of 80 x 60.
    if (w <= 25 || h <= 25 || w % 26 || h % 26) {
        stbi_image_free(px);
        return 0;
    }
    FlagSheet s;
    s.rgba.assign(px, px + (size_t)w * (size_t)h * 4);
    stbi_image_free(px);
    s.width = w;
    s.cell_w = w / 26;
    s.cell_h = h / 26;
    for (int row = 0; row < 26; ++row)
        for (int col = 0; col < 26; ++col) {
            bool any = false;
            // Stops at the first pixel that is not fully transparent; a cell without one counts as
            // a missing flag.
            for (int y = 0; y < s.cell_h && !any; ++y)
                for (int x = 0; x < s.cell_w && !any; ++x)
                    any = s.rgba[(((size_t)(row * s.cell_h + y) * (size_t)w) + (size_t)(col * s.cell_w + x)) * 4 + 3] > 0;
            s.present[row * 26 + col] = any;
        }
    s.loaded = true;
    // The sheet is built aside and swapped in last, so a failed load leaves the previous one
    // usable.
    s_sheet = std::move(s);
    return 1;
}

bool zorvek_emoji_flags_available(void) { return s_sheet.loaded; }

bool zorvek_emoji_flags_has(char a, char b) {
    const int r = letter(a), c = letter(b);
    return s_sheet.loaded && r >= 0 && c >= 0 && s_sheet.present[r * 26 + c];
}

int zorvek_emoji_flags_code(const char *seq, size_t len, char *a, char *b) {
    if (!seq || len != 8) return 0;
    const unsigned char *s = (const unsigned char *)seq;
    // Each half must be a regional indicator, F0 9F 87 followed by A6 to BF. The last byte gives
    // the letter: A9 - A6 = 3 is D, AA - A6 = 4 is E.
    for (int i = 0; i < 8; i += 4)
        if (s[i] != 0xF0 || s[i + 1] != 0x9F || s[i + 2] != 0x87 || s[i + 3] < 0xA6 || s[i + 3] > 0xBF) return 0;
    if (a) *a = (char)('A' + (s[3] - 0xA6));
    if (b) *b = (char)('A' + (s[7] - 0xA6));
    return 1;
}

int zorvek_emoji_flags_render(char a, char b, int px, EmojiImage *out) {
    // Cleared before the checks, so a failed call leaves an empty image.
    if (out) *out = EmojiImage{};
    if (!out || px <= 0 || px > ZORVEK_EMOJI_MAX_SIDE || !zorvek_emoji_flags_has(a, b)) return 0;
    const int row = letter(a), col = letter(b);
    const int cw = s_sheet.cell_w, ch = s_sheet.cell_h, H = px;
    // Keeps the cell's proportions, rounded: an 80 x 60 cell at height 30 becomes 40 wide.
    const int W = (int)((float)cw * (float)H / (float)ch + 0.5f);
    if (W <= 0 || W > ZORVEK_EMOJI_MAX_SIDE) return 0;
    uint8_t *pixels = (uint8_t *)std::calloc((size_t)W * (size_t)H, 4);
    if (!pixels) return 0;
    const float ry = (float)ch / (float)H, rx = (float)cw / (float)W;
    for (int y = 0; y < H; ++y) {
        const int y0 = (int)((float)y * ry);
        int y1 = (int)((float)(y + 1) * ry);
        // When enlarging, both bounds can land on the same source row; taking at least one keeps
        // the box from being empty.
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > ch) y1 = ch;
        for (int x = 0; x < W; ++x) {
            const int x0 = (int)((float)x * rx);
            int x1 = (int)((float)(x + 1) * rx);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > cw) x1 = cw;
            double sw = 0, sc[3] = {0, 0, 0};
            int n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx, ++n) {
                    const uint8_t *p = &s_sheet.rgba[(((size_t)(row * ch + sy) * (size_t)s_sheet.width) +
                                                      (size_t)(col * cw + sx)) * 4];
                    const double w = p[3] / 255.0;
                    sw += w;
                    for (int k = 0; k < 3; ++k) sc[k] += p[k] * w;
                }
            uint8_t *d = pixels + ((size_t)y * (size_t)W + (size_t)x) * 4;
            // A fully transparent box keeps calloc's zeros and avoids dividing by zero.
            if (n == 0 || sw <= 0) continue;
            // Colour is divided by the summed alpha, coverage by the pixel count. One opaque red
            // and one transparent pixel give full red 255 at alpha 128.
            for (int k = 0; k < 3; ++k) d[k] = (uint8_t)(sc[k] / sw + 0.5);
            d[3] = (uint8_t)(sw / n * 255.0 + 0.5);
        }
    }
    out->width = W;
    out->height = H;
    out->pixels = pixels;
    return 1;
}

void zorvek_emoji_flags_unload(void) { s_sheet = FlagSheet{}; }
