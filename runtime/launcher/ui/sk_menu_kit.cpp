/*
 * Draws a device-like menu by turning logical coordinates into ImGui draw-list geometry, each call
 * painting over what came before. The bezel goes down first, with its static already clipped
 * inside the screen, so rows, plates and hints have to follow it. Simple shapes and text use
 * ImGui's own calls, while the static and the repeated bezel parts fill reserved vertex and index
 * space directly and must advance the draw list's write pointers and vertex counter themselves.
 * The note text and its expiry are the state kept between frames: note sets them and hints reads
 * them.
 */
#include "sk_menu_kit.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sk_menu {

namespace {

// An empty string means there is no note, so the expiry is not consulted then.
char s_note[256];
double s_note_expiry;

// Logical to pixel position: with scale 2 and origin (100, 0), logical (10, 20) lands on pixel
// (120, 40).
ImVec2 px(const Gfx &g, float x, float y) { return ImVec2(g.origin.x + x * g.scale, g.origin.y + y * g.scale); }

void fill(const Gfx &g, float x0, float y0, float x1, float y1, ImU32 c, float rounding) {
    g.draw_list->AddRectFilled(px(g, x0, y0), px(g, x1, y1), c, rounding * g.scale);
}

// The brass disc sits half a unit up and left of the dark one, which thickens the rim at the lower
// right. Its far edge reaches about 1.8 + 0.71 = 2.51 units, still inside the 2.6 outline.
void screw(const Gfx &g, float x, float y) {
    g.draw_list->AddCircleFilled(px(g, x, y), 2.6f * g.scale, kOutline);
    g.draw_list->AddCircleFilled(px(g, x - 0.5f, y - 0.5f), 1.8f * g.scale, kBrass);
}

// One speck's three LCG steps, each taken straight from the run's seed (a^k s + c (a^(k-1) + ... +
// 1) modulo 2^32, so the next speck's seed waits for one multiply, not three): its cell 0..9999 on
// each axis and its grey level.
void speck_cells(SpeckRun *r, int cells[2], int *grey) {
    constexpr uint32_t a = 1664525u, c = 1013904223u;
    constexpr uint32_t a2 = a * a, c2 = a * c + c, a3 = a2 * a, c3 = a * c2 + c;
    const uint32_t s = r->seed, s1 = s * a + c, s2 = s * a2 + c2, s3 = s * a3 + c3;
    // Keeping the third step as the seed makes the next call continue the same sequence, so noise
    // and next_speck give the same specks for equal runs.
    r->seed = s3;
    // The low 8 bits are dropped because the low bits of a power-of-two LCG have short periods;
    // the lowest one just alternates.
    cells[0] = (int)((s1 >> 8) % 10000);
    cells[1] = (int)((s2 >> 8) % 10000);
    *grey = (int)((s3 >> 8) % 110) + 70;
}

// The specks as plain quads written straight into the draw list (thousands per frame): the
// vertices from the run, then the indices, which follow one pattern (two triangles a quad). A
// speck's x and y go through the same float steps as next_speck's and px's, two lanes at a time.
void noise(const Gfx &g, uint32_t use, ImVec2 min, ImVec2 span, int n, int alpha) {
    // The frame count in the seed makes the static flicker, and a different use value gives
    // another area its own pattern in the same frame.
    SpeckRun run = speck_run((uint32_t)ImGui::GetFrameCount(), use, min, span);
    const float side = 1.1f * g.scale;
    ImDrawList *dl = g.draw_list;
    dl->PrimReserve(n * 6, n * 4);
    // The white pixel of the font texture lets these quads show their plain vertex colour without
    // a texture change.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const __m128 tenth_mille = _mm_set1_ps(0.0001f), spans = _mm_setr_ps(span.x, span.y, 0, 0),
                 mins = _mm_setr_ps(min.x, min.y, 0, 0), scale = _mm_set1_ps(g.scale),
                 origin = _mm_setr_ps(g.origin.x, g.origin.y, 0, 0), uvs = _mm_setr_ps(uv.x, uv.y, 0, 0),
                 right = _mm_setr_ps(side, 0, 0, 0), corner = _mm_setr_ps(side, side, 0, 0),
                 down = _mm_setr_ps(0, side, 0, 0);
    const ImU32 opaque = (ImU32)alpha << IM_COL32_A_SHIFT;
    ImDrawVert *v = dl->_VtxWritePtr;
    for (int i = 0; i < n; ++i, v += 4) {
        int cells[2], grey;
        speck_cells(&run, cells, &grey);
        const __m128i cell = _mm_unpacklo_epi32(_mm_cvtsi32_si128(cells[0]), _mm_cvtsi32_si128(cells[1]));
        const __m128 logical = _mm_add_ps(mins, _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(cell), tenth_mille), spans));
        const __m128 p = _mm_add_ps(origin, _mm_mul_ps(logical, scale));
        // The multiply copies the grey into three bytes, 100 (0x64) becoming 0x646464. Grey stays
        // below 256, so no byte carries into the next, and equal channels make red and blue order
        // irrelevant.
        const ImU32 c = (ImU32)grey * 0x010101u | opaque;
        // One 16-byte store fills pos and uv together, so ImDrawVert must keep these four floats
        // adjacent and in this order. The corners run clockwise from the top left, as the index
        // pattern expects.
        _mm_storeu_ps(&v[0].pos.x, _mm_movelh_ps(p, uvs));
        _mm_storeu_ps(&v[1].pos.x, _mm_movelh_ps(_mm_add_ps(p, right), uvs));
        _mm_storeu_ps(&v[2].pos.x, _mm_movelh_ps(_mm_add_ps(p, corner), uvs));
        _mm_storeu_ps(&v[3].pos.x, _mm_movelh_ps(_mm_add_ps(p, down), uvs));
        v[0].col = v[1].col = v[2].col = v[3].col = c;
    }
    ImDrawIdx *ix = dl->_IdxWritePtr;
    // Read after PrimReserve, which may start a new draw command and restart the vertex numbering.
    const unsigned base = dl->_VtxCurrentIdx;
    int i = 0;
    if constexpr (sizeof(ImDrawIdx) == 2) {
        // Two quads are twelve indices, three words of four; each pair moves the next on by 8.
        const uint64_t lanes = 0x0001000100010001ull, step = lanes * 8;
        // Lowest lane first, the words hold 0 1 2 0, 2 3 4 5 and 6 4 6 7, which read on as quads 0
        // 1 2 0 2 3 and 4 5 6 4 6 7. The additions work per lane as long as each index fits 16
        // bits; a larger one would carry into its neighbour.
        uint64_t w0 = 0x0000000200010000ull + lanes * base, w1 = 0x0005000400030002ull + lanes * base,
                 w2 = 0x0007000600040006ull + lanes * base;
        for (; i + 2 <= n; i += 2, ix += 12) {
            std::memcpy(ix, &w0, 8);
            std::memcpy(ix + 4, &w1, 8);
            std::memcpy(ix + 8, &w2, 8);
            w0 += step;
            w1 += step;
            w2 += step;
        }
    }
    // Takes the last quad of an odd count, or the whole run when indices are 32 bits wide.
    for (; i < n; ++i, ix += 6) {
        const ImDrawIdx b = (ImDrawIdx)(base + 4u * (unsigned)i);
        ix[0] = b;
        ix[1] = (ImDrawIdx)(b + 1);
        ix[2] = (ImDrawIdx)(b + 2);
        ix[3] = b;
        ix[4] = (ImDrawIdx)(b + 2);
        ix[5] = (ImDrawIdx)(b + 3);
    }
    // PrimReserve has already grown the buffers, but the next primitive starts where these three
    // say, so without them it would overwrite the specks.
    dl->_VtxWritePtr = v;
    dl->_IdxWritePtr = ix;
    dl->_VtxCurrentIdx += (unsigned)n * 4;
}

// Geometry the draw list took between shape_begin and shape_end, repeated elsewhere in the same
// frame by shape_copy: the bezel's side plates and vent slots are one shape each, built once and
// moved for the others. A shape whose indices restarted (16-bit indices past 64K vertices) is not
// copied; its places are drawn again instead.
struct Shape {
    // Offsets rather than pointers, since the buffers can move as they grow. first is the number
    // the shape's indices count from, which differs from vtx0 once the numbering has restarted.
    int vtx0, idx0, vtx_n, idx_n;
    unsigned first;
    bool copyable;
};

Shape shape_begin(const ImDrawList *dl) {
    return Shape{dl->VtxBuffer.Size, dl->IdxBuffer.Size, 0, 0, dl->_VtxCurrentIdx, false};
}

void shape_end(const ImDrawList *dl, Shape *s) {
    s->vtx_n = dl->VtxBuffer.Size - s->vtx0;
    s->idx_n = dl->IdxBuffer.Size - s->idx0;
    // Without a restart the counter has grown by exactly the vertices added. Starting at 65530 and
    // adding 20 should give 65550; a restart in between leaves a small number instead, and the
    // shape is refused.
    s->copyable = dl->_VtxCurrentIdx == s->first + (unsigned)s->vtx_n;
}

// d is in pixels, unlike most coordinates here. The caller must have checked copyable first.
void shape_copy(ImDrawList *dl, const Shape &s, ImVec2 d) {
    const int vtx_n = s.vtx_n, idx_n = s.idx_n;
    // Reserve before taking the source pointers: growing the buffers can reallocate them and leave
    // earlier pointers dangling.
    dl->PrimReserve(idx_n, vtx_n);
    const ImDrawVert *from = dl->VtxBuffer.Data + s.vtx0;
    ImDrawVert *v = dl->_VtxWritePtr;
    const __m128 move = _mm_setr_ps(d.x, d.y, 0, 0);
    for (int i = 0; i < vtx_n; ++i) {
        // The two zero lanes of move leave uv as it was.
        _mm_storeu_ps(&v[i].pos.x, _mm_add_ps(_mm_loadu_ps(&from[i].pos.x), move));
        v[i].col = from[i].col;
    }
    // Each index moves from the shape's first vertex to the copy's, eight 16-bit lanes at a time.
    const ImDrawIdx *from_idx = dl->IdxBuffer.Data + s.idx0;
    ImDrawIdx *to = dl->_IdxWritePtr;
    const unsigned base = dl->_VtxCurrentIdx;
    int i = 0;
    if constexpr (sizeof(ImDrawIdx) == 2) {
        // With first 40 and base 100, index 42 becomes 102. Both steps wrap modulo 65536, so the
        // result holds even when base is below first.
        const __m128i first = _mm_set1_epi16((short)s.first), now = _mm_set1_epi16((short)base);
        for (; i + 8 <= idx_n; i += 8) {
            const __m128i w = _mm_loadu_si128((const __m128i *)(from_idx + i));
            _mm_storeu_si128((__m128i *)(to + i), _mm_add_epi16(_mm_sub_epi16(w, first), now));
        }
    }
    for (; i < idx_n; ++i) to[i] = (ImDrawIdx)(from_idx[i] - s.first + base);
    dl->_VtxWritePtr += vtx_n;
    dl->_IdxWritePtr += idx_n;
    dl->_VtxCurrentIdx += (unsigned)vtx_n;
}

// A side plate with its two screws, its top-left corner at (x, y).
void side_plate(const Gfx &g, float x, float y) {
    // Everything is placed relative to (x, y), which is what allows bezel to shift one finished
    // plate to the other places.
    brass_rect(g, x, y, x + 14, y + 30, 2);
    screw(g, x + 7, y + 7);
    screw(g, x + 7, y + 23);
}

void vent(const Gfx &g, float x) { fill(g, x, 458, x + 9, 472, kOutline, 1.5f); }

// Intersects with the clip rectangle already in force; each call needs its own PopClipRect.
void clip(const Gfx &g, float x0, float y0, float x1, float y1) {
    g.draw_list->PushClipRect(px(g, x0, y0), px(g, x1, y1), true);
}

}  // namespace

void fit(ImVec2 pos, ImVec2 size, float *scale, ImVec2 *origin) {
    // The tighter axis decides: 1920 x 1080 gives min(2.25, 3) = 2.25, a 1440 pixel wide screen
    // with 240 pixels left on each side.
    float s = std::min(size.y / 480.0f, size.x / 640.0f);
    // Written as a negated test so that NaN falls back to 1 along with zero and negative sizes.
    if (!(s > 0.0f)) s = 1.0f;
    *scale = s;
    *origin = ImVec2(pos.x + (size.x - s * 640.0f) * 0.5f, pos.y + (size.y - s * 480.0f) * 0.5f);
}

SpeckRun speck_run(uint32_t frame, uint32_t use, ImVec2 min, ImVec2 span) {
    return SpeckRun{frame * 2654435761u ^ use, min, span};
}

Speck next_speck(SpeckRun *r) {
    int cells[2], grey;
    speck_cells(r, cells, &grey);
    return Speck{ImVec2(r->min.x + (float)cells[0] * 0.0001f * r->span.x,
                        r->min.y + (float)cells[1] * 0.0001f * r->span.y),
                 grey};
}

// The gradient fill has square corners; rounding applies to the outline alone.
void brass_rect(const Gfx &g, float x0, float y0, float x1, float y1, float rounding) {
    g.draw_list->AddRectFilledMultiColor(px(g, x0, y0), px(g, x1, y1), kBrass, kBrass, kBrassShadow, kBrassShadow);
    g.draw_list->AddRect(px(g, x0, y0), px(g, x1, y1), kOutline, rounding * g.scale, 0, 1.2f * g.scale);
}

void bezel(const Gfx &g, const char *title) {
    g.draw_list->AddRectFilledMultiColor(px(g, 4, 4), px(g, 636, 476), kBronze, kBronze, kBrassShadow, kBrassShadow);
    g.draw_list->AddRect(px(g, 4, 4), px(g, 636, 476), kOutline, 10.0f * g.scale, 0, 2.0f * g.scale);
    ImDrawList *dl = g.draw_list;
    Shape plate = shape_begin(dl);
    side_plate(g, 6, 70);
    shape_end(dl, &plate);
    // i = 1 gives (620, 70), i = 2 gives (6, 142) and i = 9 gives (620, 358).
    for (int i = 1; i < 10; ++i) {  // left and right of each of the five rows, the first drawn above
        const float x = i % 2 ? 620.0f : 6.0f, y = 70.0f + 72.0f * (float)(i / 2);
        if (plate.copyable) shape_copy(dl, plate, ImVec2((x - 6.0f) * g.scale, (y - 70.0f) * g.scale));
        else side_plate(g, x, y);
    }
    Shape slot = shape_begin(dl);
    vent(g, 40);
    shape_end(dl, &slot);
    for (int i = 1; i < 35; ++i) {
        if (slot.copyable) shape_copy(dl, slot, ImVec2(16.0f * (float)i * g.scale, 0.0f));
        else vent(g, 40.0f + 16.0f * (float)i);
    }
    fill(g, 21, 31, 619, 453, kOutline, 22);
    fill(g, 24, 34, 616, 450, kScreenBlack, 20);
    // The clip corner (30, 40) lies 19.8 units from the centre of the screen's 20-unit corner arc,
    // so the static stays just inside the rounding.
    clip(g, 30, 40, 610, 444);
    // The span is the 592 x 416 screen less the 1.1-unit speck side, so a speck at the far end
    // still ends within it.
    noise(g, 36362u, ImVec2(24, 34), ImVec2(590.9f, 414.9f), 2600, 0x2E);
    g.draw_list->PopClipRect();
    brass_rect(g, 190, 10, 450, 40, 4);
    screw(g, 197, 25);
    screw(g, 443, 25);
    fill(g, 206, 15, 434, 35, kInsetBlack, 3);
    if (title) text(g, 320.0f - text_width(g, 13, title) * 0.5f, 18, 13, kPhosphor, title);
}

void text(const Gfx &g, float x, float y, float size, ImU32 colour, const char *t) {
    if (!t || !t[0]) return;
    g.draw_list->AddText(g.font, size * g.scale, px(g, x, y), colour, t);
}

// Measured at the pixel size that text draws with, then divided back, so right-aligned and centred
// text lines up at any scale.
float text_width(const Gfx &g, float size, const char *t) {
    if (!t || !t[0] || !g.font) return 0.0f;
    return g.font->CalcTextSizeA(size * g.scale, FLT_MAX, 0.0f, t).x / g.scale;
}

std::string upper(const char *t) {
    std::string out(t ? t : "");
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return out;
}

// Returns true on the frame of a left click on an enabled row. A disabled row still reports hover,
// and its dim colour wins over the selection colour. The hit test ignores the current clip
// rectangle.
bool row(const Gfx &g, float y, bool selected, bool enabled, const char *label, const char *value, bool *hovered) {
    const ImVec2 a = px(g, 48, y - 3), b = px(g, 590, y + 25);
    const bool hover = ImGui::IsMouseHoveringRect(a, b, false);
    if (hovered) *hovered = hover;
    if (selected) g.draw_list->AddRectFilled(a, b, kSelectFill, 3.0f * g.scale);
    text(g, 58, y, 19, !enabled ? kDimGreen : selected ? kSelectBlue : kPhosphor, label);
    if (value && value[0])
        text(g, 584.0f - text_width(g, 19, value), y, 19, !enabled ? kDimGreen : selected ? kSelectBlue : kPaperWhite,
             value);
    return enabled && hover && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

// Moves *y down 18 units, so successive calls stack.
void status_line(const Gfx &g, float *y, const char *label, const char *value, float label_x, float right) {
    text(g, label_x, *y, 11, kPhosphor, label);
    text(g, right - text_width(g, 11, value), *y, 11, kPaperWhite, value);
    *y += 18.0f;
}

void info_plate(const Gfx &g, float x, float y, float w, float h, const char *title, const char *body, ImU32 colour) {
    brass_rect(g, x, y, x + w, y + h, 4);
    const float cx = x + w * 0.5f;
    fill(g, cx - 18, y - 3, cx + 18, y + 4, kTabRed, 2);
    fill(g, cx - 18, y + h - 4, cx + 18, y + h + 3, kTabRed, 2);
    fill(g, x + 7, y + 7, x + w - 7, y + h - 7, kPlateScreen, 2);
    clip(g, x + 7, y + 7, x + w - 7, y + h - 7);
    // The plate's position picks the pattern: x 40 and y 60 give 131 * 47 + 977 * 67 = 71616. The
    // cast goes through int because converting a negative float straight to unsigned is undefined.
    noise(g, (uint32_t)(int)(131.0f * (x + 7) + 977.0f * (y + 7)), ImVec2(x + 7, y + 7),
          ImVec2(w - 14 - 1.1f, h - 14 - 1.1f), 160, 0x3C);
    g.draw_list->PopClipRect();
    text(g, x + 16, y + 12, 17, kSelectBlue, title);
    if (body && body[0]) {
        const float wrap = w - 32.0f;
        // The wrap width is in pixels and leaves 16 units at each side; 0 turns wrapping off for
        // plates of 32 units or less.
        g.draw_list->AddText(g.font, 10.0f * g.scale, px(g, x + 16, y + 36), colour, body, nullptr,
                             wrap > 0.0f ? wrap * g.scale : 0.0f);
    }
}

void scroll_marks(const Gfx &g, bool above, bool below) {
    if (above) g.draw_list->AddTriangleFilled(px(g, 593, 74), px(g, 603, 74), px(g, 598, 66), kAlertRed);
    if (below) g.draw_list->AddTriangleFilled(px(g, 593, 262), px(g, 603, 262), px(g, 598, 270), kAlertRed);
}

// Each piece starts where the previous one ended. A null back or extra drops its part, while a
// null confirm leaves the key name and colon.
void hints(const Gfx &g, const char *confirm, const char *back, const char *extra) {
    float x = 44.0f;
    auto piece = [&](ImU32 c, const std::string &t) {
        text(g, x, 426, 11, c, t.c_str());
        x += text_width(g, 11, t.c_str());
    };
    piece(kSelectBlue, "A / ENTER");
    piece(kPaperWhite, std::string(":") + (confirm ? confirm : "") + "   ");
    if (back) {
        piece(kPhosphor, "B / ESC");
        piece(kPaperWhite, std::string(":") + back + "   ");
    }
    if (extra) piece(kHintGrey, extra);
    // An expired note is merely hidden; its text stays in the buffer until clear_note or the next
    // note.
    if (s_note[0] && ImGui::GetTime() < s_note_expiry) text(g, 584.0f - text_width(g, 11, s_note), 408, 11, kNoteAmber, s_note);
}

// The "%s" format keeps percent signs in the message literal. Null stores an empty note, and each
// call restarts the 4 seconds.
void note(const char *message) {
    std::snprintf(s_note, sizeof s_note, "%s", message ? message : "");
    s_note_expiry = ImGui::GetTime() + 4.0;
}

void clear_note(void) { s_note[0] = 0; }

// Points into the shared buffer, so the text changes with the next note; it is returned even after
// expiry.
const char *note_text(void) { return s_note; }

}  // namespace sk_menu
