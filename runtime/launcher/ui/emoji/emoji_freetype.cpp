// The colour emoji font through HarfBuzz (shaping: flags, keycaps, skin tones and ZWJ families
// become one glyph) and FreeType (its colour bitmaps), scaled to the requested height with a box
// filter on premultiplied pixels, then handed out with straight alpha.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_emoji.h"

namespace {

// Turns a UTF-8 sequence into one RGBA picture of a given height. The face is opened on first use,
// HarfBuzz picks and places the glyphs, FreeType's bitmaps are blended onto a canvas at the face's
// own size, and that canvas is scaled down or up into a buffer handed to the caller. Library, face
// and shaping font live in one shared state that is reused between calls. Changing the path closes
// the face, so the next render opens the new one.
const char kDefaultFont[] = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

struct FreeTypeState {
    // tried records that opening was attempted, ready that it succeeded; together they keep a
    // failing font from being opened again at each call.
    bool tried = false, ready = false;
    std::string path = kDefaultFont;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    hb_font_t *font = nullptr;
};
FreeTypeState s_ft;

void close_face(void) {
    // The HarfBuzz font holds its own reference to the face and is released with it. The library
    // stays open for the next face.
    if (s_ft.font) hb_font_destroy(s_ft.font);
    if (s_ft.face) FT_Done_Face(s_ft.face);
    s_ft.font = nullptr;
    s_ft.face = nullptr;
    s_ft.ready = false;
    s_ft.tried = false;
}

// Opens the face once: a bitmap strike (the largest) or, for an outline colour font, 128 pixels.
bool ready(void) {
    if (s_ft.tried) return s_ft.ready;
    s_ft.tried = true;
    if (!s_ft.lib && FT_Init_FreeType(&s_ft.lib) != 0) return false;
    if (FT_New_Face(s_ft.lib, s_ft.path.c_str(), 0, &s_ft.face) != 0) {
        s_ft.face = nullptr;
        return false;
    }
    if (!FT_HAS_COLOR(s_ft.face)) {
        close_face();
        // close_face clears tried, so it is set again to remember the failure.
        s_ft.tried = true;
        return false;
    }
    FT_Error e;
    if (s_ft.face->num_fixed_sizes > 0) {
        int best = 0;
        // The largest strike leaves the most detail for scaling down.
        for (int i = 1; i < s_ft.face->num_fixed_sizes; ++i)
            if (s_ft.face->available_sizes[i].height > s_ft.face->available_sizes[best].height) best = i;
        e = FT_Select_Size(s_ft.face, best);
    } else {
        e = FT_Set_Pixel_Sizes(s_ft.face, 0, 128);
    }
    if (e != 0) {
        close_face();
        s_ft.tried = true;
        return false;
    }
    // Created after the size is chosen, because HarfBuzz takes its scale from the face's current
    // size.
    s_ft.font = hb_ft_font_create_referenced(s_ft.face);
    hb_ft_font_set_load_flags(s_ft.font, FT_LOAD_COLOR);
    s_ft.ready = true;
    return true;
}

// The shaped sequence drawn at the face's size: premultiplied RGBA, one line box high.
struct Canvas {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // premultiplied R, G, B, A
};

bool draw_line(const char *seq, size_t len, Canvas *c) {
    hb_buffer_t *buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, seq, (int)len, 0, (int)len);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(s_ft.font, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &count);
    const FT_Size_Metrics &m = s_ft.face->size->metrics;
    // FreeType metrics are in 1/64 pixel and the descender is negative below the baseline: -1280
    // >> 6 is -20, so descent is 20.
    const long ascent = m.ascender >> 6, descent = -(m.descender >> 6);
    long advance = 0;
    bool ok = count > 0;
    for (unsigned i = 0; i < count && ok; ++i) {
        if (info[i].codepoint == 0) ok = false;  // a character the font lacks: the text stays text
        advance += pos[i].x_advance;
    }
    // Rounds the width up to whole pixels: an advance of 130 units gives 193 >> 6 = 3.
    c->w = (int)((advance + 63) >> 6);
    c->h = (int)(ascent + descent);
    // The width limit is applied before the allocation, so a long sequence cannot demand a huge
    // canvas.
    if (!ok || c->w <= 0 || c->h <= 0 || c->w > 16 * ZORVEK_EMOJI_MAX_SIDE) {
        hb_buffer_destroy(buf);
        return false;
    }
    c->px.assign((size_t)c->w * (size_t)c->h * 4, 0);
    long pen = 0;
    for (unsigned i = 0; i < count && ok; ++i) {
        if (FT_Load_Glyph(s_ft.face, info[i].codepoint, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) {
            ok = false;
            break;
        }
        const FT_GlyphSlot g = s_ft.face->glyph;
        const FT_Bitmap &bm = g->bitmap;
        // The pen stays in 1/64 pixel and is cut to whole pixels per glyph, so rounding does not
        // add up along the line.
        const long x0 = ((pen + pos[i].x_offset) >> 6) + g->bitmap_left;
        // Font offsets grow upward while canvas rows grow downward, hence the subtractions from
        // the ascent.
        const long y0 = ascent - ((pos[i].y_offset) >> 6) - g->bitmap_top;
        for (unsigned y = 0; y < bm.rows; ++y) {
            const long ty = y0 + (long)y;
            // Glyphs may reach beyond the line box; the parts outside are clipped rather than
            // written out of bounds.
            if (ty < 0 || ty >= c->h) continue;
            const uint8_t *row = bm.buffer + (long)y * bm.pitch;
            for (unsigned x = 0; x < bm.width; ++x) {
                const long tx = x0 + (long)x;
                if (tx < 0 || tx >= c->w) continue;
                uint8_t *d = &c->px[((size_t)ty * (size_t)c->w + (size_t)tx) * 4];
                uint8_t b, gr, r, a;
                if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
                    b = row[x * 4], gr = row[x * 4 + 1], r = row[x * 4 + 2], a = row[x * 4 + 3];
                } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    // Plain coverage in all four channels is white in premultiplied form.
                    r = gr = b = a = row[x];
                } else {
                    continue;
                }
                // Source over, premultiplied.
                const unsigned inv = 255u - a;
                // The colour is already multiplied by its alpha, so just the pixel beneath is
                // weighted: alpha 128 over an opaque pixel gives 128 + 255 * 127 / 255 = 255.
                d[0] = (uint8_t)(r + d[0] * inv / 255u);
                d[1] = (uint8_t)(gr + d[1] * inv / 255u);
                d[2] = (uint8_t)(b + d[2] * inv / 255u);
                d[3] = (uint8_t)(a + d[3] * inv / 255u);
            }
        }
        pen += pos[i].x_advance;
    }
    hb_buffer_destroy(buf);
    return ok;
}

// Box filter from the canvas to w x h, premultiplied in, straight alpha out.
void scale_to(const Canvas &c, int w, int h, uint8_t *out) {
    for (int y = 0; y < h; ++y) {
        const int sy0 = (int)((long)y * c.h / h);
        // At least one source row is taken even when enlarging, which also keeps n above 0 for the
        // divisions below. From 4 rows to 2, output row 1 averages rows 2 and 3.
        const int sy1 = std::min(c.h, std::max(sy0 + 1, (int)((long)(y + 1) * c.h / h)));
        for (int x = 0; x < w; ++x) {
            const int sx0 = (int)((long)x * c.w / w);
            const int sx1 = std::min(c.w, std::max(sx0 + 1, (int)((long)(x + 1) * c.w / w)));
            unsigned long sum[4] = {0, 0, 0, 0}, n = 0;
            for (int sy = sy0; sy < sy1; ++sy)
                for (int sx = sx0; sx < sx1; ++sx, ++n) {
                    const uint8_t *p = &c.px[((size_t)sy * (size_t)c.w + (size_t)sx) * 4];
                    for (int k = 0; k < 4; ++k) sum[k] += p[k];
                }
            uint8_t *d = out + ((size_t)y * (size_t)w + (size_t)x) * 4;
            // Adding n / 2 rounds the average to nearest. Alpha comes first because the colour
            // channels are divided by it: an average of 64 at alpha 128 becomes 64 * 255 / 128 =
            // 127.
            const unsigned a = (unsigned)((sum[3] + n / 2) / n);
            for (int k = 0; k < 3; ++k) {
                const unsigned v = (unsigned)((sum[k] + n / 2) / n);
                // Premultiplied to straight: alpha 0 and 255 keep their channels.
                d[k] = (uint8_t)(a == 0 || a == 255 ? v : std::min(255u, v * 255u / a));
            }
            d[3] = (uint8_t)a;
        }
    }
}

}  // namespace

int zorvek_emoji_render_freetype(const char *seq, size_t len, int px, EmojiImage *out) {
    if (out) *out = EmojiImage{};
    // ready() is tested last, so invalid arguments do not open the font.
    if (!seq || !len || px <= 0 || !out || px > ZORVEK_EMOJI_MAX_SIDE || !ready()) return 0;
    Canvas c;
    if (!draw_line(seq, len, &c)) return 0;
    const int h = px;
    // Width follows the canvas proportions, rounded: 136 x 128 at height 32 gives 34. A wide
    // sequence can pass the height check and still be refused here.
    const int w = std::max(1, (int)(((long)c.w * h + c.h / 2) / c.h));
    if (w > ZORVEK_EMOJI_MAX_SIDE) return 0;
    // Left uninitialised, since scale_to writes each byte of it.
    uint8_t *pixels = (uint8_t *)std::malloc((size_t)w * (size_t)h * 4);
    if (!pixels) return 0;
    scale_to(c, w, h, pixels);
    out->width = w;
    out->height = h;
    out->pixels = pixels;
    return 1;
}

// Opens the font if that was not tried yet, so the answer reflects the current path.
const char *zorvek_emoji_freetype_name(void) { return ready() ? "freetype" : "none"; }

void zorvek_emoji_set_font_path(const char *path) {
    // The old face is closed first, which also clears tried; the probe is reset last, once the new
    // path is in place.
    close_face();
    s_ft.path = path ? path : "";
    zorvek_emoji_probe_reset();
}
