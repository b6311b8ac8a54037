// Triangle rasterisers: one edge walker for flat, Gouraud, textured and shaded textured kinds.
//
// Edges are walked in signed 32.32 fixed point; the span covers [left, right) of the two edge
// positions, rows [top, bottom), so triangles sharing an edge never draw a pixel twice.
// Attributes are interpolated in single precision, every step rounded, in a fixed order; the
// vector lanes of the span loops repeat the scalar operations exactly.
#include <utility>

#include "sw_pixel.h"
#include "sw_renderer.h"
#include "sw_state.h"
#include "sw_texel.h"
#include "sw_vec4.h"

namespace {

enum TriKind { TRI_FLAT, TRI_GOURAUD, TRI_TEXTURED, TRI_SHADED_TEXTURED };

struct TriVertex {
    int x, y;
    int u, v;
    int r, g, b;      // 5-bit components
    float q, uq, vq;  // perspective weight and u*q, v*q
};

struct TriPrim {
    TriVertex v[3];
    uint16_t colour;  // flat kind
    int clut_x, clut_y, texpage;
    int raw;          // write texels unmodulated
    int perspective;
};

// Values of one edge on one row.
struct EdgeAt {
    // A row fills only the fields that its kind and the perspective flag call for. The others stay
    // uninitialised, so a reader has to test the same conditions as edge_values.
    int x;
    int ir, ig, ib;          // Gouraud: truncated on the edge
    float fu, fv, fr, fg, fb;
    float q, uq, vq;
};

// Change in x per row, rounded away from zero by the bias: dx = 1, dy = 3 gives (4294967296 + 2) /
// 3 = 1431655766, a little over a third. dy must be positive; raster_triangle sorts the vertices
// and skips edges of no height.
inline int64_t edge_step(const TriVertex &a, const TriVertex &b) {
    int64_t dy = (int64_t)b.y - a.y, dx = (int64_t)b.x - a.x;
    int64_t bias = dx > 0 ? dy - 1 : dx < 0 ? -(dy - 1) : 0;
    return (dx * 4294967296ll + bias) / dy;
}

// Rounds the edge position up to a whole column by adding just under 1 and dropping the fraction.
// The 2048 units missing from 1 absorb the excess that edge_step adds on every row: with a.x = 10,
// dx = 1, dy = 3, rows 0..3 give 10, 11, 11, 11, whereas adding 0xFFFFFFFF would turn the last
// into 12. The position is computed from the vertex each time, so rows clipped away change
// nothing, and the unsigned arithmetic lets an overflow wrap.
inline int edge_x(const TriVertex &a, int64_t step, int y) {
    uint64_t pos = (uint64_t)((int64_t)a.x * 4294967296ll) + 0xFFFFF800ull +
                   (uint64_t)step * (uint64_t)((int64_t)y - a.y);
    return (int)((int64_t)pos >> 32);
}

// t = 0 returns a exactly. The difference is taken in integers here and in floats below;
// regrouping either expression changes the rounding and could move a texel.
inline float lerp_int(int a, int b, float t) { return (float)(b - a) * t + (float)a; }
inline float lerp_float(float a, float b, float t) { return (b - a) * t + a; }

// Needs a.y <= y < b.y, which keeps t in [0, 1) and the divisor above zero.
template <int K>
inline void edge_values(EdgeAt *e, const TriVertex &a, const TriVertex &b, int64_t step, int y,
                        int perspective) {
    e->x = edge_x(a, step, y);
    if (K == TRI_FLAT) return;
    float t = (float)(y - a.y) / (float)(b.y - a.y);
    if (K == TRI_GOURAUD) {
        // The change is truncated, not the sum, so the result leans toward vertex a: 31 to 0 at t
        // = 0.5 gives 31 - 15 = 16, while 0 to 31 gives 15.
        e->ir = a.r + sw_trunc((float)(b.r - a.r) * t);
        e->ig = a.g + sw_trunc((float)(b.g - a.g) * t);
        e->ib = a.b + sw_trunc((float)(b.b - a.b) * t);
        return;
    }
    // The affine coordinates are needed even with perspective on, because tex_chunk falls back to
    // them where q is too small to divide by.
    e->fu = lerp_int(a.u, b.u, t);
    e->fv = lerp_int(a.v, b.v, t);
    if (perspective) {
        e->q = lerp_float(a.q, b.q, t);
        e->uq = lerp_float(a.uq, b.uq, t);
        e->vq = lerp_float(a.vq, b.vq, t);
    }
    if (K == TRI_SHADED_TEXTURED) {
        e->fr = lerp_int(a.r, b.r, t);
        e->fg = lerp_int(a.g, b.g, t);
        e->fb = lerp_int(a.b, b.b, t);
    }
}

// Pixels handled per pass of a span: their attributes first, four lanes at a time, then the
// writes. When the primitive draws over its own texels the writes go one by one in column order
// (a texel read may see the pixel written just before it); otherwise eight at a time.
constexpr int kChunk = 64;

// Write rules of the current primitive, read once.
struct WriteRules {
    uint16_t check;   // 0x8000 when masked destinations are kept
    uint16_t set;     // 0x8000 when written pixels get bit 15
    int semi, mode;
};

inline WriteRules write_rules(void) {
    return WriteRules{(uint16_t)(g_sw.mask_check_bit ? 0x8000 : 0), (uint16_t)(g_sw.mask_set_bit ? 0x8000 : 0),
                      g_sw.semi_trans_enabled, g_sw.semi_trans_mode};
}

// Untextured pixels dst[0..n) from colours c (one colour for all when FIXED); 1 when any was written.
template <bool FIXED>
int put_plain_run(uint16_t *dst, const uint16_t *c, int n, const WriteRules &w) {
    if (!w.check && !w.semi) {
        for (int i = 0; i < n; i++) dst[i] = (uint16_t)(c[FIXED ? 0 : i] | w.set);
        return n > 0;
    }
    int wrote = 0;
    for (int i = 0; i < n; i++) {
        uint16_t d = dst[i], f = c[FIXED ? 0 : i];
        if (d & w.check) continue;
        // The mask bit is added after blending. Semi-transparency covers every pixel here, unlike
        // textured runs, where bit 15 of the texel decides.
        dst[i] = (uint16_t)((w.semi ? sw_blend(d, f, w.mode) : f) | w.set);
        wrote = 1;
    }
    return wrote;
}

// Texel sources: CLUT indices of 4 or 8 bits, direct colours, or the bilinear filter.
enum TexSrc { SRC_4BIT, SRC_8BIT, SRC_DIRECT, SRC_FILTERED };
// Modulation: raw texels, the fixed factors of the state, per-pixel factors.
enum TexMod { MOD_RAW, MOD_FIXED, MOD_PIXEL };

// Per-primitive texture addressing; texel_fetch split into a vector part (the word address and
// the index shift) and a scalar part (the reads).
struct TexAddr {
    const uint16_t *vram;
    const uint16_t *clut_row;
    int clut_x;
    int page_x, page_y;
    int u_keep, u_or, v_keep, v_or;   // texture window
    int texpage, clut_y;
};

// With a zero window mask u_keep is all ones and u_or is 0, so the window step changes nothing and
// the vector code needs no branch. With mask 1 and offset 1, bit 3 is forced on: 3 becomes 11 and
// 16 becomes 24. clut_x stays unwrapped because the wrap has to follow the addition of the index.
inline TexAddr tex_addr(const TriPrim &p) {
    TexAddr a;
    a.vram = g_sw.vram;
    a.clut_row = g_sw.vram + (p.clut_y & 511) * 1024;
    a.clut_x = p.clut_x;
    a.page_x = (p.texpage & 15) * 64;
    a.page_y = 256 * ((p.texpage >> 4) & 1);
    a.u_keep = ~(g_sw.tw_mask_x * 8);
    a.u_or = (g_sw.tw_off_x & g_sw.tw_mask_x) * 8;
    a.v_keep = ~(g_sw.tw_mask_y * 8);
    a.v_or = (g_sw.tw_off_y & g_sw.tw_mask_y) * 8;
    a.texpage = p.texpage;
    a.clut_y = p.clut_y;
    return a;
}

// Per-span interpolation: left values and right-minus-left differences, broadcast.
struct SpanLerp {
    __m128 span;
    __m128 u, du, v, dv;
    __m128 q, dq, uq, duq, vq, dvq;
    __m128 r, dr, g, dg, b, db;
};

// L must be the left edge and R->x greater than L->x; raster_triangle sees to that by swapping and
// by skipping empty rows. The span is the unclipped distance between the edges, so clipping does
// not alter the gradients. The two flags guard fields that edge_values may have left unset.
inline void span_lerp(SpanLerp *l, const EdgeAt *L, const EdgeAt *R, int persp, int colour) {
    l->span = _mm_set1_ps((float)(R->x - L->x));
    l->u = _mm_set1_ps(L->fu);
    l->du = _mm_set1_ps(R->fu - L->fu);
    l->v = _mm_set1_ps(L->fv);
    l->dv = _mm_set1_ps(R->fv - L->fv);
    if (persp) {
        l->q = _mm_set1_ps(L->q);
        l->dq = _mm_set1_ps(R->q - L->q);
        l->uq = _mm_set1_ps(L->uq);
        l->duq = _mm_set1_ps(R->uq - L->uq);
        l->vq = _mm_set1_ps(L->vq);
        l->dvq = _mm_set1_ps(R->vq - L->vq);
    }
    if (colour) {
        l->r = _mm_set1_ps(L->fr);
        l->dr = _mm_set1_ps(R->fr - L->fr);
        l->g = _mm_set1_ps(L->fg);
        l->dg = _mm_set1_ps(R->fg - L->fg);
        l->b = _mm_set1_ps(L->fb);
        l->db = _mm_set1_ps(R->fb - L->fb);
    }
}

// Attributes of one chunk of textured pixels.
struct TexChunk {
    alignas(16) int addr[kChunk];    // word index in VRAM (point sampling)
    alignas(16) int shift[kChunk];   // index shift inside the word (CLUT depths)
    alignas(16) float fu[kChunk], fv[kChunk];   // sample position (filtering)
    alignas(16) int r[kChunk], g[kChunk], b[kChunk];
};

// Texture coordinates and colours of n pixels whose first is rel columns right of the span start.
template <int SRC, int MOD>
void tex_chunk(TexChunk *c, int rel, int n, const SpanLerp &l, int persp, float off, const TexAddr &a) {
    // Rounding 61 up to 64 stays inside the arrays because kChunk is a multiple of 8. The extra
    // lanes are computed but not drawn.
    n = (n + 7) & ~7;   // whole groups of eight for the vector writer
    const __m128i k255 = _mm_set1_epi32(255), k1023 = _mm_set1_epi32(1023), k511 = _mm_set1_epi32(511);
    for (int i = 0; i < n; i += 4) {
        __m128 s = sw_vec4_span_param(rel + i, l.span);
        __m128 u = sw_vec4_lerp(l.u, l.du, s), v = sw_vec4_lerp(l.v, l.dv, s);
        if (persp) {
            // u*q and q vary linearly across the screen while u does not, so the division is done
            // per pixel. Halfway between u = 0, q = 1 and u = 64, q = 0.5 the values are 16 and
            // 0.75, giving u = 21.3 and not 32.
            __m128 q = sw_vec4_lerp(l.q, l.dq, s);
            __m128 ok = _mm_cmpgt_ps(q, _mm_set1_ps(1e-12f));
            __m128 pu = _mm_div_ps(sw_vec4_lerp(l.uq, l.duq, s), q);
            __m128 pv = _mm_div_ps(sw_vec4_lerp(l.vq, l.dvq, s), q);
            // All lanes have divided by now; those with q at or below 1e-12, or NaN, failed the
            // compare and take the affine value instead.
            u = _mm_or_ps(_mm_and_ps(ok, pu), _mm_andnot_ps(ok, u));
            v = _mm_or_ps(_mm_and_ps(ok, pv), _mm_andnot_ps(ok, v));
        }
        if (SRC == SRC_FILTERED) {
            _mm_store_ps(c->fu + i, _mm_add_ps(u, _mm_set1_ps(off)));
            _mm_store_ps(c->fv + i, _mm_add_ps(v, _mm_set1_ps(off)));
        } else {
            // Masking with 255 after truncation wraps coordinates inside the page, so 256 reads
            // texel 0 and -1 reads texel 255. This gives the 0..255 range that texel_fetch expects
            // from its callers.
            __m128i iu = _mm_and_si128(sw_vec4_trunc(u), k255), iv = _mm_and_si128(sw_vec4_trunc(v), k255);
            iu = _mm_or_si128(_mm_and_si128(iu, _mm_set1_epi32(a.u_keep)), _mm_set1_epi32(a.u_or));
            iv = _mm_or_si128(_mm_and_si128(iv, _mm_set1_epi32(a.v_keep)), _mm_set1_epi32(a.v_or));
            __m128i row = _mm_and_si128(_mm_add_epi32(iv, _mm_set1_epi32(a.page_y)), k511);
            // One word holds four 4-bit or two 8-bit indices. For u = 13 the 4-bit case gives word
            // 3 and shift 4, the 8-bit case word 6 and shift 8.
            __m128i col = SRC == SRC_4BIT ? _mm_srli_epi32(iu, 2) : SRC == SRC_8BIT ? _mm_srli_epi32(iu, 1) : iu;
            col = _mm_and_si128(_mm_add_epi32(col, _mm_set1_epi32(a.page_x)), k1023);
            _mm_store_si128((__m128i *)(c->addr + i), _mm_or_si128(_mm_slli_epi32(row, 10), col));
            if (SRC == SRC_4BIT)
                _mm_store_si128((__m128i *)(c->shift + i), _mm_slli_epi32(_mm_and_si128(iu, _mm_set1_epi32(3)), 2));
            if (SRC == SRC_8BIT)
                _mm_store_si128((__m128i *)(c->shift + i), _mm_slli_epi32(_mm_and_si128(iu, _mm_set1_epi32(1)), 3));
        }
        if (MOD == MOD_PIXEL) {
            _mm_store_si128((__m128i *)(c->r + i), sw_vec4_trunc_clamp31(sw_vec4_lerp(l.r, l.dr, s)));
            _mm_store_si128((__m128i *)(c->g + i), sw_vec4_trunc_clamp31(sw_vec4_lerp(l.g, l.dg, s)));
            _mm_store_si128((__m128i *)(c->b + i), sw_vec4_trunc_clamp31(sw_vec4_lerp(l.b, l.db, s)));
        }
    }
}

// Texel i of a chunk (0 = transparent).
template <int SRC>
inline uint16_t chunk_texel(const TexChunk &c, int i, const TexAddr &a) {
    if (SRC == SRC_FILTERED) return texel_fetch_bilinear(c.fu[i], c.fv[i], a.texpage, a.clut_x, a.clut_y);
    if (SRC == SRC_DIRECT) return a.vram[c.addr[i]];
    int index = (a.vram[c.addr[i]] >> c.shift[i]) & (SRC == SRC_4BIT ? 15 : 255);
    return a.clut_row[(a.clut_x + index) & 1023];
}

// Textured pixels dst[0..n) of a chunk, each fetched right before it is written; 1 when any was.
template <int SRC, int MOD>
int put_tex_run(uint16_t *dst, int n, const TexChunk &c, const TexAddr &a, const WriteRules &w, int mr, int mg,
                int mb) {
    int wrote = 0;
    for (int i = 0; i < n; i++) {
        const uint16_t texel = chunk_texel<SRC>(c, i, a);
        // Only a texel with all 16 bits zero is skipped; 0x8000, black with bit 15 set, is drawn.
        if (texel == 0) continue;
        uint16_t col = MOD == MOD_RAW     ? (uint16_t)(texel & 0x7FFF)
                       : MOD == MOD_FIXED ? sw_modulate(texel, mr, mg, mb)
                                          : sw_modulate(texel, c.r[i], c.g[i], c.b[i]);
        const uint16_t tbit = texel & 0x8000;
        uint16_t d = dst[i];
        if (d & w.check) continue;
        uint16_t out = (w.semi && tbit) ? sw_blend(d, col, w.mode) : col;
        dst[i] = (uint16_t)(out | tbit | w.set);
        wrote = 1;
    }
    return wrote;
}

// The same pixels when no write can change a texel of the chunk: all texels first, then eight
// pixels at a time.
template <int SRC, int MOD>
int put_tex_run_vec(uint16_t *dst, int n, const TexChunk &c, const TexAddr &a, const WriteRules &w, int mr, int mg,
                    int mb) {
    alignas(16) uint16_t tex[kChunk];
    int i = 0;
    for (; i < n; i++) tex[i] = chunk_texel<SRC>(c, i, a);
    for (; i & 7; i++) tex[i] = 0;
    const __m128i zero = _mm_setzero_si128(), bit15 = _mm_set1_epi16((short)0x8000);
    const __m128i check = _mm_set1_epi16((short)w.check), set = _mm_set1_epi16((short)w.set);
    const __m128i fr = _mm_set1_epi16((short)mr), fg = _mm_set1_epi16((short)mg), fb = _mm_set1_epi16((short)mb);
    int wrote = 0;
    for (i = 0; i < n; i += 8) {
        // The last partial group works on a copy, so pixels beyond dst + n are neither read nor
        // written. With n = 13 the second group has m = 5.
        alignas(16) uint16_t tail[8] = {};
        const int m = n - i < 8 ? n - i : 8;
        uint16_t *p = dst + i;
        if (m < 8) {
            for (int j = 0; j < m; j++) tail[j] = p[j];
            p = tail;
        }
        const __m128i t = _mm_load_si128((const __m128i *)(tex + i));
        const __m128i d = _mm_loadu_si128((const __m128i *)p);
        __m128i col;
        if (MOD == MOD_RAW) {
            col = _mm_andnot_si128(bit15, t);
        } else if (MOD == MOD_FIXED) {
            col = sw_vec8_modulate(t, fr, fg, fb);
        } else {
            const __m128i r = _mm_packs_epi32(_mm_load_si128((const __m128i *)(c.r + i)),
                                              _mm_load_si128((const __m128i *)(c.r + i + 4)));
            const __m128i g = _mm_packs_epi32(_mm_load_si128((const __m128i *)(c.g + i)),
                                              _mm_load_si128((const __m128i *)(c.g + i + 4)));
            const __m128i b = _mm_packs_epi32(_mm_load_si128((const __m128i *)(c.b + i)),
                                              _mm_load_si128((const __m128i *)(c.b + i + 4)));
            col = sw_vec8_modulate(t, r, g, b);
        }
        const __m128i tbit = _mm_and_si128(t, bit15);
        if (w.semi) {
            const __m128i blend = _mm_cmpeq_epi16(tbit, bit15);
            col = sw_vec4_select(blend, sw_vec8_blend(d, col, w.mode), col);
        }
        const __m128i out = _mm_or_si128(col, _mm_or_si128(tbit, set));
        // A pixel keeps its old value where the texel is zero, or where the destination has bit 15
        // set while the check is on. The xor turns "equal to zero" into "mask bit found"; with the
        // check off that term is all zeros.
        const __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(t, zero),
                                          _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(d, check), zero),
                                                        _mm_set1_epi16(-1)));
        _mm_storeu_si128((__m128i *)p, sw_vec4_select(keep, d, out));
        const int kept = _mm_movemask_epi8(keep);
        // movemask yields two bits per 16-bit pixel, hence 2 * m. Bits past the last pixel are
        // forced to "kept", so any clear bit left means a pixel was written.
        wrote |= ((kept | 0xFFFF << 2 * m) & 0xFFFF) != 0xFFFF;
        if (m < 8)
            for (int j = 0; j < m; j++) dst[i + j] = tail[j];
    }
    return wrote;
}

// Column ranges [a0, a0 + aw) wrapping at 1024 and [b0, b1) inside 0..1024 share a column.
inline bool columns_meet(int a0, int aw, int b0, int b1) {
    if (a0 < b1 && b0 < a0 + aw) return true;
    // The part of the range that wrapped: a0 = 960 with aw = 256 also covers columns 0..191, so a
    // range starting at b0 = 100 meets it.
    return a0 + aw > 1024 && b0 < a0 + aw - 1024;
}

// 1 when drawing rows [y0, y1) and columns [x0, x1) of t may change a texel that p reads.
inline bool draws_over_texels(const SwSurface &t, const TriPrim &p, int x0, int x1, int y0, int y1) {
    // Texels are read from g_sw.vram, so drawing into another surface can't change them.
    if (t.pixels != g_sw.vram) return false;
    const int depth = (p.texpage >> 7) & 3;
    const int page_x = (p.texpage & 15) * 64, page_y = 256 * ((p.texpage >> 4) & 1);
    // Page width in VRAM words: 256 texels at four, two or one per word. The test takes the entire
    // page and palette, not the texels really sampled, so it may say yes without need; that costs
    // only speed.
    const int width = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    if (page_y < y1 && y0 < page_y + 256 && columns_meet(page_x, width, x0, x1)) return true;
    if (depth >= 2) return false;
    const int clut_y = p.clut_y & 511;
    return clut_y >= y0 && clut_y < y1 && columns_meet(p.clut_x & 1023, depth == 0 ? 16 : 256, x0, x1);
}

// Draws one triangle into one surface. The edge from top to bot bounds every row on one side; the
// two edges through mid bound the other side, one above mid and one below. Each row is clipped,
// and unless it is flat it is then shaded and written in chunks.
template <int K, int SRC, int MOD>
void raster_triangle(const SwSurface &t, const TriPrim &p) {
    const TriVertex *top = &p.v[0], *mid = &p.v[1], *bot = &p.v[2];
    if (mid->y < top->y) std::swap(top, mid);
    if (bot->y < mid->y) std::swap(mid, bot);
    if (mid->y < top->y) std::swap(top, mid);
    // Besides having no rows to draw, a triangle of zero height would make edge_step divide by
    // zero.
    if (top->y == bot->y) return;

    SwBounds bb = sw_bounds(t);
    int y_begin = top->y > bb.y1 ? top->y : bb.y1;
    int y_end = bot->y < bb.y2 ? bot->y : bb.y2;
    if (y_begin >= y_end || bb.x1 >= bb.x2) return;

    int64_t step_long = edge_step(*top, *bot);
    int64_t step_upper = mid->y != top->y ? edge_step(*top, *mid) : 0;
    int64_t step_lower = bot->y != mid->y ? edge_step(*mid, *bot) : 0;
    const int persp = p.perspective;
    const float off = sw_filter_offset(t.scale);
    const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;
    const WriteRules w = write_rules();
    const bool textured = K == TRI_TEXTURED || K == TRI_SHADED_TEXTURED;
    TexAddr ta{};
    if (textured) ta = tex_addr(p);
    const bool in_order = textured && draws_over_texels(t, p, bb.x1, bb.x2, y_begin, y_end);
    TexChunk chunk;
    alignas(16) uint16_t colours[kChunk];

    for (int y = y_begin; y < y_end; y++) {
        EdgeAt el, es;
        edge_values<K>(&el, *top, *bot, step_long, y, persp);
        // Row mid->y belongs to the lower edge, so a flat-topped triangle never evaluates its
        // upper edge of zero height.
        if (y < mid->y) edge_values<K>(&es, *top, *mid, step_upper, y, persp);
        else edge_values<K>(&es, *mid, *bot, step_lower, y, persp);
        const EdgeAt *L = &el, *R = &es;
        // The sides are sorted on each row by position, so the winding of the vertices does not
        // matter.
        if (R->x < L->x) std::swap(L, R);
        if (L->x == R->x) continue;
        // Clipping changes only which columns are drawn; interpolation goes on counting from L->x.
        int x_begin = L->x > bb.x1 ? L->x : bb.x1;
        int x_end = R->x < bb.x2 ? R->x : bb.x2;
        if (x_begin >= x_end) continue;
        uint16_t *row = t.pixels + (size_t)y * t.width;
        int wrote = 0;
        if (K == TRI_FLAT) {
            wrote = put_plain_run<true>(row + x_begin, &p.colour, x_end - x_begin, w);
        } else if (K == TRI_GOURAUD) {
            const __m128 span = _mm_set1_ps((float)(R->x - L->x));
            const __m128i lr = _mm_set1_epi32(L->ir), lg = _mm_set1_epi32(L->ig), lb = _mm_set1_epi32(L->ib);
            const __m128 dr = _mm_set1_ps((float)(R->ir - L->ir)), dg = _mm_set1_ps((float)(R->ig - L->ig)),
                         db = _mm_set1_ps((float)(R->ib - L->ib));
            for (int x = x_begin; x < x_end; x += kChunk) {
                const int n = x_end - x < kChunk ? x_end - x : kChunk;
                for (int i = 0; i < n; i += 4) {
                    __m128 s = sw_vec4_span_param(x + i - L->x, span);
                    // The clamp holds each component to 5 bits, so that it can't spill into its
                    // neighbour when the three are packed.
                    __m128i r = sw_vec4_clamp31(_mm_add_epi32(lr, sw_vec4_trunc(_mm_mul_ps(dr, s))));
                    __m128i g = sw_vec4_clamp31(_mm_add_epi32(lg, sw_vec4_trunc(_mm_mul_ps(dg, s))));
                    __m128i b = sw_vec4_clamp31(_mm_add_epi32(lb, sw_vec4_trunc(_mm_mul_ps(db, s))));
                    __m128i c = _mm_or_si128(r, _mm_or_si128(_mm_slli_epi32(g, 5), _mm_slli_epi32(b, 10)));
                    // The packed colours fit in 15 bits, so signed saturation leaves them alone.
                    // Four pixels are stored per step, and kChunk being a multiple of four keeps
                    // the last group inside the array.
                    _mm_storel_epi64((__m128i *)(colours + i), _mm_packs_epi32(c, c));
                }
                wrote |= put_plain_run<false>(row + x, colours, n, w);
            }
        } else {
            SpanLerp l;
            span_lerp(&l, L, R, persp, MOD == MOD_PIXEL);
            for (int x = x_begin; x < x_end; x += kChunk) {
                const int n = x_end - x < kChunk ? x_end - x : kChunk;
                tex_chunk<SRC, MOD>(&chunk, x - L->x, n, l, persp, off, ta);
                wrote |= in_order ? put_tex_run<SRC, MOD>(row + x, n, chunk, ta, w, mr, mg, mb)
                                  : put_tex_run_vec<SRC, MOD>(row + x, n, chunk, ta, w, mr, mg, mb);
            }
        }
        // A row whose pixels were all skipped as transparent or masked is not reported.
        if (wrote) sw_note_row_written(t, y);
    }
}

// The rasteriser of a triangle kind, specialised on texel source and modulation.
typedef void (*RasterFn)(const SwSurface &, const TriPrim &);

template <int K, int MOD>
RasterFn pick_source(const TriPrim &p) {
    if (g_sw.texture_filter) return raster_triangle<K, SRC_FILTERED, MOD>;
    switch ((p.texpage >> 7) & 3) {
    case 0: return raster_triangle<K, SRC_4BIT, MOD>;
    case 1: return raster_triangle<K, SRC_8BIT, MOD>;
    default: return raster_triangle<K, SRC_DIRECT, MOD>;
    }
}

template <int K>
RasterFn pick_raster(const TriPrim &p) {
    // These kinds read no texels, so their source and modulation arguments are fillers, and if
    // constexpr keeps the textured combinations from being instantiated for them.
    if constexpr (K == TRI_FLAT || K == TRI_GOURAUD) {
        return raster_triangle<K, SRC_DIRECT, MOD_RAW>;
    } else {
        if (p.raw) return pick_source<K, MOD_RAW>(p);
        return pick_source<K, K == TRI_TEXTURED ? MOD_FIXED : MOD_PIXEL>(p);
    }
}

// Draws the triangle in VRAM, then in the hi-res and wide surfaces when those are present. Only
// the vertex positions differ between passes, so the rasteriser picked once serves them all.
template <int K>
void fan_out(TriPrim &p) {
    const RasterFn raster = pick_raster<K>(p);
    raster(sw_target_vram(), p);
    SwSurface t;
    const int s = g_sw.scale;
    // The unscaled positions are kept because the hi-res pass overwrites those in p, and the wide
    // pass must start from console coordinates again.
    const TriPrim base = p;
    if (sw_target_hires(&t)) {
        for (int i = 0; i < 3; i++) {
            if (g_sw.precise_valid) {
                p.v[i].x = sw_precise_scaled(g_sw.precise_x16[i], s);
                p.v[i].y = sw_precise_scaled(g_sw.precise_y16[i], s);
            } else {
                p.v[i].x = base.v[i].x * s;
                p.v[i].y = base.v[i].y * s;
            }
        }
        raster(t, p);
    }
    if (sw_target_wide(&t)) {
        const int sh = sw_wide_shift();
        const int stretch = !g_sw.precise_valid && sw_backdrop_stretch_applies();
        for (int i = 0; i < 3; i++) {
            if (g_sw.precise_valid) {
                p.v[i].x = s * sh + sw_precise_scaled(g_sw.precise_x16[i], s);
                p.v[i].y = sw_precise_scaled(g_sw.precise_y16[i], s);
            } else {
                int x = stretch ? sw_backdrop_stretch_x(base.v[i].x) : base.v[i].x;
                // The shift is added in console pixels and scaled with x: s = 2, sh = 50, x = 10
                // gives 120.
                p.v[i].x = s * (sh + x);
                p.v[i].y = s * base.v[i].y;
            }
        }
        raster(t, p);
    }
}

// Both flags hold for one triangle. The draw functions end here even when nothing was drawn;
// otherwise the next triangle would pick up stale precise positions and weights.
void end_triangle(void) {
    g_sw.precise_valid = 0;
    g_sw.perspective_valid = 0;
}

inline void set_xy(TriPrim *p, int x0, int y0, int x1, int y1, int x2, int y2) {
    p->v[0].x = x0;
    p->v[0].y = y0;
    p->v[1].x = x1;
    p->v[1].y = y1;
    p->v[2].x = x2;
    p->v[2].y = y2;
}

// Shared preparation of both textured kinds; 0 when nothing is to be drawn.
int prepare_textured(TriPrim *p, const int us[3], const int vs[3]) {
    const TriVertex *v = p->v;
    int64_t a = (int64_t)(v[2].y - v[0].y) * (v[1].x - v[0].x);
    int64_t b = (int64_t)(v[2].x - v[0].x) * (v[1].y - v[0].y);
    // Equal products mean zero area: (0,0), (2,2), (4,4) gives 8 and 8. The first factor is
    // widened to 64 bits so that the product can't overflow.
    if (a == b) return 0;
    if (g_sw.texture_filter) {
        int xs[3] = {v[0].x, v[1].x, v[2].x}, ys[3] = {v[0].y, v[1].y, v[2].y};
        // The limits come from the console positions, so this has to run after set_xy and before
        // fan_out rescales the vertices.
        sw_tri_uv_limits(xs, ys, us, vs);
    }
    p->perspective = g_sw.perspective_valid;
    for (int i = 0; i < 3; i++) {
        p->v[i].u = us[i];
        p->v[i].v = vs[i];
        p->v[i].q = g_sw.perspective_q[i];
        p->v[i].uq = (float)us[i] * p->v[i].q;
        p->v[i].vq = (float)vs[i] * p->v[i].q;
    }
    return 1;
}

}  // namespace

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c15) {
    TriPrim p{};
    set_xy(&p, x0, y0, x1, y1, x2, y2);
    p.colour = c15;
    fan_out<TRI_FLAT>(p);
    end_triangle();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1,
                              int x2, int y2, uint16_t c2) {
    TriPrim p{};
    set_xy(&p, x0, y0, x1, y1, x2, y2);
    const uint16_t cs[3] = {c0, c1, c2};
    for (int i = 0; i < 3; i++) {
        // Bit 15 of the vertex colours is dropped; only the three 5-bit components are
        // interpolated.
        p.v[i].r = cs[i] & 31;
        p.v[i].g = (cs[i] >> 5) & 31;
        p.v[i].b = (cs[i] >> 10) & 31;
    }
    fan_out<TRI_GOURAUD>(p);
    end_triangle();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int texpage) {
    TriPrim p{};
    set_xy(&p, x0, y0, x1, y1, x2, y2);
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    if (prepare_textured(&p, us, vs)) {
        p.clut_x = clut_x;
        p.clut_y = clut_y;
        p.texpage = texpage;
        // Raw mode comes from the state here, while the shaded variant takes it as an argument.
        p.raw = g_sw.raw_texture;
        fan_out<TRI_TEXTURED>(p);
    }
    end_triangle();
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0,
                                      int x1, int y1, int u1, int v1, uint32_t c1,
                                      int x2, int y2, int u2, int v2, uint32_t c2,
                                      int clut_x, int clut_y, int texpage, int raw) {
    TriPrim p{};
    set_xy(&p, x0, y0, x1, y1, x2, y2);
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    if (prepare_textured(&p, us, vs)) {
        const uint32_t cs[3] = {c0, c1, c2};
        for (int i = 0; i < 3; i++) {
            // Takes the top five bits of each colour byte, red in the lowest byte: 128 becomes 16,
            // the neutral factor of sw_modulate.
            p.v[i].r = (cs[i] >> 3) & 31;
            p.v[i].g = (cs[i] >> 11) & 31;
            p.v[i].b = (cs[i] >> 19) & 31;
        }
        p.clut_x = clut_x;
        p.clut_y = clut_y;
        p.texpage = texpage;
        p.raw = raw;
        fan_out<TRI_SHADED_TEXTURED>(p);
    }
    end_triangle();
}
