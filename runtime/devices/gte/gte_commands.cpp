// GTE command arithmetic on a working copy: 44-bit accumulators with overflow flags,
// saturating limiters, the Newton-Raphson projection divide.
#include <bit>
#include <initializer_list>

#include "gte.h"
#include "gte_hooks.h"

using PSXZorvek::GTE::GTEState;

namespace {

constexpr int64_t k_mac_max = (int64_t(1) << 43) - 1;
constexpr int64_t k_mac_min = -(int64_t(1) << 43);

// Bit 19 selects whether results are shifted right by 12 fraction bits or kept as they are.
inline int cmd_shift(uint32_t instr) { return (instr & (1u << 19)) ? 12 : 0; }
inline int cmd_lm(uint32_t instr) { return (instr >> 10) & 1; }

// Derives the summary bit from the others, so it must run after the last step that can raise a
// flag.
inline void finish_flag(GTEState *g) {
    if (g->flag & GTE_FLAG_ERROR_MASK) g->flag |= GTE_FLAG_ERROR;
}

// Flags a MAC1..3 sum outside the 44-bit range (one compare on the common path).
inline void mac44_flags(GTEState *g, int i, int64_t v) {
    // Subtracting the minimum moves the valid range to 0 through 2^44 - 1, and a value below it
    // wraps to a huge unsigned number, so one compare covers both ends. The flags of MAC1..3 are
    // neighbouring bits going down, hence the shift by i - 1.
    if (__builtin_expect(uint64_t(v) - uint64_t(k_mac_min) > uint64_t(k_mac_max - k_mac_min), 0))
        g->flag |= (v > 0 ? GTE_FLAG_MAC1_POS : GTE_FLAG_MAC1_NEG) >> (i - 1);
}

// Tests a MAC1..3 sum against the 44-bit range and wraps it to 44 bits.
inline int64_t mac44(GTEState *g, int i, int64_t v) {
    mac44_flags(g, i, v);
    // The shift pair discards the bits above 44 and extends the sign: 2^43 comes out as -2^43.
    return int64_t(uint64_t(v) << 20) >> 20;
}

// `i` runs from 1 to 3 and selects the flag bit. With lm set the lower limit is 0, so -5 becomes 0
// and is flagged; with lm clear it passes unchanged.
inline int16_t sat_ir(GTEState *g, int i, int64_t x, int lm) {
    int64_t lo = lm ? 0 : -0x8000;
    if (x < lo) { g->flag |= GTE_FLAG_IR1 >> (i - 1); return int16_t(lo); }
    if (x > 0x7FFF) { g->flag |= GTE_FLAG_IR1 >> (i - 1); return 0x7FFF; }
    return int16_t(x);
}

// Overflow is flagged but not saturated: the low 32 bits are kept, so 2^31 is stored as the most
// negative value.
inline void set_mac0(GTEState *g, int64_t v) {
    if (v > INT32_MAX) g->flag |= GTE_FLAG_MAC0_POS;
    else if (v < INT32_MIN) g->flag |= GTE_FLAG_MAC0_NEG;
    g->mac[0] = int32_t(uint32_t(uint64_t(v)));
}

// MAC values carry 4 fraction bits here: 0xFF0 gives 255 without a flag, while 0x1000 gives 256,
// which is clamped to 255 and flagged.
inline uint32_t sat_color(GTEState *g, int i, int32_t mac) {
    int32_t c = mac >> 4;
    if (c < 0) { g->flag |= GTE_FLAG_COLOR_R >> (i - 1); return 0; }
    if (c > 255) { g->flag |= GTE_FLAG_COLOR_R >> (i - 1); return 255; }
    return uint32_t(c);
}

inline int16_t elem(const int16_t *m, int row, int col) { return m[row * 3 + col]; }

// Sets MAC1..3 from 44-bit sums and IR1..3 from them.
inline void store_mac_ir(GTEState *g, const int64_t sum[3], int shift, int lm) {
    // IR is saturated from the MAC value after it was cut to 32 bits, not from the wider sum.
    for (int i = 0; i < 3; ++i) g->mac[i + 1] = int32_t(sum[i] >> shift);
    for (int i = 0; i < 3; ++i) g->ir[i + 1] = sat_ir(g, i + 1, g->mac[i + 1], lm);
}

// (T << 12) + M * vector, tested after each addition.
inline void matrix_sums(GTEState *g, const int16_t *m, const int64_t t[3], int64_t x, int64_t y, int64_t z,
                        int64_t out[3]) {
    // Each partial sum is tested and wrapped in turn, so an overflow halfway is flagged even if a
    // later term would bring the total back into range. The order of the additions is therefore
    // part of the result.
    for (int i = 0; i < 3; ++i) {
        int64_t s = mac44(g, i + 1, t[i] + elem(m, i, 0) * x);
        s = mac44(g, i + 1, s + elem(m, i, 1) * y);
        out[i] = mac44(g, i + 1, s + elem(m, i, 2) * z);
    }
}

// First lighting step: leaves the transformed vertex vector in IR1..3, where light_color picks it
// up.
void light_transform(GTEState *g, int vertex, int shift, int lm) {
    static const int64_t zero[3] = {0, 0, 0};
    int64_t s[3];
    matrix_sums(g, g->l, zero, g->v[vertex][0], g->v[vertex][1], g->v[vertex][2], s);
    store_mac_ir(g, s, shift, lm);
}

// Uses IR1..3 as the input vector and then overwrites them, so running it twice or before
// light_transform gives a different result.
void light_color(GTEState *g, int shift, int lm) {
    const int64_t bk[3] = {int64_t(g->bk[0]) << 12, int64_t(g->bk[1]) << 12, int64_t(g->bk[2]) << 12};
    int64_t s[3];
    matrix_sums(g, g->lc, bk, g->ir[1], g->ir[2], g->ir[3], s);
    store_mac_ir(g, s, shift, lm);
}

void color_multiply(GTEState *g, int shift, int lm) {
    for (int i = 0; i < 3; ++i) {
        int64_t c = (g->rgbc >> (8 * i)) & 0xFF;
        // With colour 128, IR 4096 and a shift of 12: 128 * 4096 * 16 >> 12 = 2048, which
        // sat_color turns back into 128. The largest product, 255 * 32768 * 16, fits in 32 bits,
        // so no range test is needed.
        g->mac[i + 1] = int32_t(((c * g->ir[i + 1]) << 4) >> shift);
    }
    for (int i = 0; i < 3; ++i) g->ir[i + 1] = sat_ir(g, i + 1, g->mac[i + 1], lm);
}

// Interpolates the triple m toward the far colour by IR0. The difference to the far colour
// passes through the 32-bit MAC register before IR saturates it, so with sf = 0 a difference
// past 32 bits saturates by its low word's sign.
void depth_cue_from_mac(GTEState *g, const int64_t m[3], int shift, int lm) {
    for (int i = 0; i < 3; ++i) {
        // With m = 0, a far colour of 4096, IR0 = 2048 and a shift of 12, the difference saturates
        // to nothing less than 4096, the sum is 4096 * 2048, and MAC becomes 2048, halfway. IR0 =
        // 0 leaves m as it was.
        int64_t t = mac44(g, i + 1, (int64_t(g->fc[i]) << 12) - m[i]);
        // Uses a lower limit of -0x8000 whatever the command's lm bit says, so that interpolation
        // can also go downwards.
        int64_t ir = sat_ir(g, i + 1, int32_t(t >> shift), 0);
        int64_t s = mac44(g, i + 1, m[i] + ir * g->ir[0]);
        g->mac[i + 1] = int32_t(s >> shift);
    }
    for (int i = 0; i < 3; ++i) g->ir[i + 1] = sat_ir(g, i + 1, g->mac[i + 1], lm);
}

// The colour FIFO moves down one place, the oldest entry drops out and the new one enters at index
// 2. Its top byte is copied from RGBC.
void push_rgb_from_mac(GTEState *g) {
    uint32_t r = sat_color(g, 1, g->mac[1]);
    uint32_t gr = sat_color(g, 2, g->mac[2]);
    uint32_t b = sat_color(g, 3, g->mac[3]);
    g->rgb[0] = g->rgb[1];
    g->rgb[1] = g->rgb[2];
    g->rgb[2] = r | (gr << 8) | (b << 16) | (g->rgbc & 0xFF000000u);
}

// The same product as in color_multiply, but left unshifted in `m`, because depth_cue_from_mac
// applies the command's shift once at the end.
void color_times_ir(const GTEState *g, int64_t m[3]) {
    for (int i = 0; i < 3; ++i) m[i] = (int64_t((g->rgbc >> (8 * i)) & 0xFF) * g->ir[i + 1]) << 4;
}

// `q` is the quotient of the projection just finished. IR0 is taken from the full sum, not from
// the wrapped MAC0, and limited to 0..0x1000: a sum of 0x2000000 gives 0x2000, which is clamped
// and flagged.
void rtp_depth_cue(GTEState *g, int64_t q) {
    int64_t v = int64_t(g->dqb) + int64_t(g->dqa) * q;
    set_mac0(g, v);
    int64_t ir0 = v >> 12;
    if (ir0 < 0) { g->flag |= GTE_FLAG_IR0; ir0 = 0; }
    else if (ir0 > 0x1000) { g->flag |= GTE_FLAG_IR0; ir0 = 0x1000; }
    g->ir[0] = int16_t(ir0);
}

inline int32_t clamp_screen(GTEState *g, int64_t v, uint32_t flag) {
    if (v < -0x400) { g->flag |= flag; return -0x400; }
    if (v > 0x3FF) { g->flag |= flag; return 0x3FF; }
    return int32_t(v);
}

// The scale factor carries 12 fraction bits: 1365, about a third of 4096, times a depth sum of
// 3000 gives 4095000 >> 12 = 999. OTZ is clamped from the full product, so a wrapped MAC0 does not
// affect it.
void avsz(GTEState *g, int64_t zsf, int64_t sum) {
    int64_t v = zsf * sum;
    set_mac0(g, v);
    int64_t otz = v >> 12;
    if (otz < 0) { g->flag |= GTE_FLAG_SZ_OTZ; otz = 0; }
    else if (otz > 0xFFFF) { g->flag |= GTE_FLAG_SZ_OTZ; otz = 0xFFFF; }
    g->otz = uint16_t(otz);
}

void dpcs_round(GTEState *g, uint32_t color, int shift, int lm) {
    // Shifting by 16 gives each byte the scale the other colour paths use: 128 << 16 >> 12 is
    // 2048, which sat_color reads as 128.
    const int64_t m[3] = {int64_t(color & 0xFF) << 16, int64_t((color >> 8) & 0xFF) << 16,
                          int64_t((color >> 16) & 0xFF) << 16};
    depth_cue_from_mac(g, m, shift, lm);
    push_rgb_from_mac(g);
}

}  // namespace


// One-vertex steps shared by the single and triple commands. `last` marks the vertex whose
// projection ends with the depth-cue step. They add flags but do not start or finish FLAG.
static void gte_rtps_internal(GTEState *g, int vertex, int last, uint32_t instr) {
    const int shift = cmd_shift(instr), lm = cmd_lm(instr);
    const int64_t vx = g->v[vertex][0], vy = g->v[vertex][1], vz = g->v[vertex][2];
    // Asked once per vertex, so that the hook calls below agree on whether this vertex takes the
    // plain integer path.
    const bool plain = gte_projection_vertex_plain();
    int64_t s[3];
    for (int i = 0; i < 3; ++i) {
        int64_t a = mac44(g, i + 1, (int64_t(g->tr[i]) << 12) + elem(g->rt, i, 0) * vx);
        a = mac44(g, i + 1, a + elem(g->rt, i, 1) * vy);
        // The last term is added without wrapping, so the adjust hook receives the full sums; the
        // wrap follows after it.
        s[i] = a + elem(g->rt, i, 2) * vz;
    }
    if (!plain) gte_projection_adjust_sums(g, s);
    // The last addition wraps to 44 bits like the two before it: a depth sum pushed past -2^43
    // comes out positive and far, not behind the camera.
    for (int i = 0; i < 3; ++i) s[i] = mac44(g, i + 1, s[i]);

    for (int i = 0; i < 3; ++i) g->mac[i + 1] = int32_t(uint32_t(uint64_t(s[i] >> shift)));
    g->ir[1] = sat_ir(g, 1, g->mac[1], lm);
    g->ir[2] = sat_ir(g, 2, g->mac[2], lm);
    // IR3 clamps the shifted MAC3, but its flag follows the sum shifted by 12.
    const int32_t ir3_lo = lm ? 0 : -0x8000;
    const int64_t z12 = s[2] >> 12;
    g->ir[3] = int16_t(g->mac[3] < ir3_lo ? ir3_lo : g->mac[3] > 0x7FFF ? 0x7FFF : g->mac[3]);
    if (z12 < -0x8000 || z12 > 0x7FFF) g->flag |= GTE_FLAG_IR3;

    // The depth FIFO moves before the new value is stored; index 3 is the newest entry, and the
    // divide below reads it.
    g->sz[0] = g->sz[1];
    g->sz[1] = g->sz[2];
    g->sz[2] = g->sz[3];
    if (z12 < 0) { g->flag |= GTE_FLAG_SZ_OTZ; g->sz[3] = 0; }
    else if (z12 > 0xFFFF) { g->flag |= GTE_FLAG_SZ_OTZ; g->sz[3] = 0xFFFF; }
    else g->sz[3] = uint16_t(z12);

    const uint32_t h = plain ? g->h : gte_h_scaled(g->h);
    int64_t q;
    // The quotient has 16 fraction bits and must stay below 2.0. The test also catches a depth of
    // 0, since h < 0 is false for unsigned values, so the divide never sees a zero divisor.
    if (h < 2u * g->sz[3]) {
        q = gte_unr_divide(h, g->sz[3]);
    } else {
        q = 0x1FFFF;
        g->flag |= GTE_FLAG_DIVIDE;
    }

    // Screen positions carry 16 fraction bits: IR1 = 100, q = 0x10000 and an offset of 160 << 16
    // give x = 260 after the shift.
    int64_t x = (plain ? int64_t(g->ir[1]) * q : gte_projection_ratio_x(g, int64_t(g->ir[1]) * q)) + g->ofx;
    int64_t y = int64_t(g->ir[2]) * q + g->ofy;
    if (!plain) gte_projection_screen(g, instr, s, &x, &y);
    // MAC0 is not written here; the two sums only raise its overflow flags. The value it ends with
    // comes from the depth-cue step of the last vertex.
    for (int64_t v : {x, y}) {
        if (v > INT32_MAX) g->flag |= GTE_FLAG_MAC0_POS;
        else if (v < INT32_MIN) g->flag |= GTE_FLAG_MAC0_NEG;
    }
    int32_t sx = clamp_screen(g, x >> 16, GTE_FLAG_SX2);
    int32_t sy = clamp_screen(g, y >> 16, GTE_FLAG_SY2);
    g->sxy[0] = g->sxy[1];
    g->sxy[1] = g->sxy[2];
    // X is masked to its low half because the sign bits of a negative X would otherwise overwrite
    // Y. Index 3 mirrors the newest entry.
    g->sxy[2] = g->sxy[3] = (uint32_t(sx) & 0xFFFF) | (uint32_t(sy) << 16);
    gte_projection_handoff(g, instr, x, y, s);

    if (last) rtp_depth_cue(g, q);
}

// The order is fixed: light_transform fills IR, light_color consumes it and leaves the colour in
// MAC, and the push reads MAC.
static void gte_ncs_internal(GTEState *g, int vertex, uint32_t instr) {
    const int shift = cmd_shift(instr), lm = cmd_lm(instr);
    light_transform(g, vertex, shift, lm);
    light_color(g, shift, lm);
    push_rgb_from_mac(g);
}

static void gte_nccs_internal(GTEState *g, int vertex, uint32_t instr) {
    const int shift = cmd_shift(instr), lm = cmd_lm(instr);
    light_transform(g, vertex, shift, lm);
    light_color(g, shift, lm);
    // Tints the light colour left in IR by the vertex colour; it must come before the push, which
    // reads the MAC values written here.
    color_multiply(g, shift, lm);
    push_rgb_from_mac(g);
}

static void gte_ncds_internal(GTEState *g, int vertex, uint32_t instr) {
    const int shift = cmd_shift(instr), lm = cmd_lm(instr);
    light_transform(g, vertex, shift, lm);
    light_color(g, shift, lm);
    int64_t m[3];
    // Takes the tint product at full precision instead of calling color_multiply, which would
    // already shift and saturate it before the interpolation.
    color_times_ir(g, m);
    depth_cue_from_mac(g, m, shift, lm);
    push_rgb_from_mac(g);
}

void gte_rtps(GTEState *g, uint32_t instr) {
    g->flag = 0;
    gte_rtps_internal(g, 0, 1, instr);
    finish_flag(g);
}

static void gte_rtpt(GTEState *g, uint32_t instr) {
    g->flag = 0;
    // FLAG is cleared once before the loop, so it gathers the flags of all three vertices. Only
    // the third runs the depth-cue step.
    for (int k = 0; k < 3; ++k) gte_rtps_internal(g, k, k == 2, instr);
    finish_flag(g);
}

static void gte_nclip(GTEState *g, uint32_t) {
    g->flag = 0;
    int64_t sx[3], sy[3];
    for (int k = 0; k < 3; ++k) {
        // Each half is sign-extended from 16 bits, X low and Y high. The sum below is twice the
        // signed area of the triangle: (0,0), (10,0), (0,10) gives 100, and swapping two corners
        // gives -100.
        sx[k] = int16_t(g->sxy[k]);
        sy[k] = int16_t(g->sxy[k] >> 16);
    }
    int64_t v = sx[0] * sy[1] + sx[1] * sy[2] + sx[2] * sy[0] - sx[0] * sy[2] - sx[1] * sy[0] - sx[2] * sy[1];
    set_mac0(g, v);
    // The overflow flags come from the integer result, before the hook supplies the final MAC0.
    g->mac[0] = gte_nclip_exact_adjust(g, g->mac[0]);
    finish_flag(g);
}

static void gte_op(GTEState *g, uint32_t instr) {
    g->flag = 0;
    // Takes the rotation matrix's diagonal as a vector and forms its cross product with IR1..3. IR
    // is copied first because store_mac_ir overwrites it.
    const int64_t d1 = g->rt[0], d2 = g->rt[4], d3 = g->rt[8];
    const int64_t ir1 = g->ir[1], ir2 = g->ir[2], ir3 = g->ir[3];
    const int64_t s[3] = {mac44(g, 1, d2 * ir3 - d3 * ir2), mac44(g, 2, d3 * ir1 - d1 * ir3),
                          mac44(g, 3, d1 * ir2 - d2 * ir1)};
    store_mac_ir(g, s, cmd_shift(instr), cmd_lm(instr));
    finish_flag(g);
}

static void gte_dpcs(GTEState *g, uint32_t instr) {
    g->flag = 0;
    dpcs_round(g, g->rgbc, cmd_shift(instr), cmd_lm(instr));
    finish_flag(g);
}

static void gte_dpct(GTEState *g, uint32_t instr) {
    g->flag = 0;
    // Reading rgb[0] each time is right, because every round pushes a result and moves the next
    // old colour to the front. After three rounds the whole FIFO has been replaced.
    for (int k = 0; k < 3; ++k) dpcs_round(g, g->rgb[0], cmd_shift(instr), cmd_lm(instr));
    finish_flag(g);
}

static void gte_intpl(GTEState *g, uint32_t instr) {
    g->flag = 0;
    // IR1..3 serve as the starting colour; the shift by 12 brings them to the scale of the far
    // colour term.
    const int64_t m[3] = {int64_t(g->ir[1]) << 12, int64_t(g->ir[2]) << 12, int64_t(g->ir[3]) << 12};
    depth_cue_from_mac(g, m, cmd_shift(instr), cmd_lm(instr));
    push_rgb_from_mac(g);
    finish_flag(g);
}

// Like the depth-cued lighting commands, but takes IR1..3 as they stand instead of computing them
// from a vertex.
static void gte_dpcl(GTEState *g, uint32_t instr) {
    g->flag = 0;
    int64_t m[3];
    color_times_ir(g, m);
    depth_cue_from_mac(g, m, cmd_shift(instr), cmd_lm(instr));
    push_rgb_from_mac(g);
    finish_flag(g);
}

static void gte_mvmva(GTEState *g, uint32_t instr) {
    g->flag = 0;
    const int shift = cmd_shift(instr), lm = cmd_lm(instr);
    const uint32_t cv = (instr >> 13) & 3, vsel = (instr >> 15) & 3, mx = (instr >> 17) & 3;

    int16_t m[9];
    const int16_t *src = mx == 0 ? g->rt : mx == 1 ? g->l : g->lc;
    if (mx == 3) {
        // Selector 3 names no real matrix, so one is assembled from other registers. A low colour
        // byte of 0x80 gives r = 0x800, and the first row becomes -0x800, 0x800, IR0.
        const int16_t r = int16_t((g->rgbc & 0xFF) << 4);
        const int16_t sub[9] = {int16_t(-r), r, g->ir[0], g->rt[2], g->rt[2], g->rt[2], g->rt[4], g->rt[4], g->rt[4]};
        for (int k = 0; k < 9; ++k) m[k] = sub[k];
    } else {
        for (int k = 0; k < 9; ++k) m[k] = src[k];
    }
    int16_t v[3];
    // The vector is copied because it may come from IR, which store_mac_ir overwrites; the record
    // at the end still needs the input values.
    for (int k = 0; k < 3; ++k) v[k] = vsel == 3 ? g->ir[k + 1] : g->v[vsel][k];
    int64_t t[3] = {0, 0, 0};
    // Selector 3 has no source, so the translation stays zero.
    const int32_t *tsrc = cv == 0 ? g->tr : cv == 1 ? g->bk : cv == 2 ? g->fc : nullptr;
    if (tsrc)
        for (int k = 0; k < 3; ++k) t[k] = int64_t(tsrc[k]) << 12;

    int64_t s[3];
    if (cv != 2) {
        matrix_sums(g, m, t, v[0], v[1], v[2], s);
    } else {
        // Far colour: the translation and first column only raise flags.
        for (int i = 0; i < 3; ++i) {
            int64_t first = mac44(g, i + 1, t[i] + elem(m, i, 0) * v[0]);
            sat_ir(g, i + 1, int32_t(first >> shift), 0);   // as a 32-bit MAC value
            // The sum starts afresh here, so the result holds just the second and third matrix
            // columns.
            int64_t a = mac44(g, i + 1, int64_t(elem(m, i, 1)) * v[1]);
            s[i] = mac44(g, i + 1, a + int64_t(elem(m, i, 2)) * v[2]);
        }
    }
    store_mac_ir(g, s, shift, lm);
    finish_flag(g);

    // Reported after finish_flag, so the recorded flags include the summary bit. The translation
    // is recorded already shifted by 12, and skipped entirely while a sandboxed replay is active.
    if (!gte_replay_sandbox_active()) {
        PGXPMvmva rec;
        rec.matrix = mx;
        rec.vector = vsel;
        rec.translation = cv;
        rec.shift = uint32_t(shift);
        for (int k = 0; k < 9; ++k) rec.m[k] = m[k];
        for (int k = 0; k < 3; ++k) {
            rec.v[k] = v[k];
            rec.t[k] = t[k];
            rec.mac[k] = g->mac[k + 1];
            rec.ir[k] = uint32_t(int32_t(g->ir[k + 1]));
        }
        rec.flag = g->flag;
        pgxp_gte_mvmva(&rec);
    }
}

static void gte_ncds(GTEState *g, uint32_t instr) {
    g->flag = 0;
    gte_ncds_internal(g, 0, instr);
    finish_flag(g);
}

static void gte_ncdt(GTEState *g, uint32_t instr) {
    g->flag = 0;
    for (int k = 0; k < 3; ++k) gte_ncds_internal(g, k, instr);
    finish_flag(g);
}

// Enters the lighting chain at light_color, so IR1..3 must already hold the light vector from an
// earlier command.
static void gte_cdp(GTEState *g, uint32_t instr) {
    g->flag = 0;
    const int shift = cmd_shift(instr), lm = cmd_lm(instr);
    light_color(g, shift, lm);
    int64_t m[3];
    color_times_ir(g, m);
    depth_cue_from_mac(g, m, shift, lm);
    push_rgb_from_mac(g);
    finish_flag(g);
}

static void gte_nccs(GTEState *g, uint32_t instr) {
    g->flag = 0;
    gte_nccs_internal(g, 0, instr);
    finish_flag(g);
}

static void gte_ncct(GTEState *g, uint32_t instr) {
    g->flag = 0;
    for (int k = 0; k < 3; ++k) gte_nccs_internal(g, k, instr);
    finish_flag(g);
}

// The same tint chain as in gte_nccs_internal, but starting from IR1..3 instead of a vertex.
static void gte_cc(GTEState *g, uint32_t instr) {
    g->flag = 0;
    const int shift = cmd_shift(instr), lm = cmd_lm(instr);
    light_color(g, shift, lm);
    color_multiply(g, shift, lm);
    push_rgb_from_mac(g);
    finish_flag(g);
}

static void gte_ncs(GTEState *g, uint32_t instr) {
    g->flag = 0;
    gte_ncs_internal(g, 0, instr);
    finish_flag(g);
}

static void gte_nct(GTEState *g, uint32_t instr) {
    g->flag = 0;
    for (int k = 0; k < 3; ++k) gte_ncs_internal(g, k, instr);
    finish_flag(g);
}

static void gte_sqr(GTEState *g, uint32_t instr) {
    g->flag = 0;
    // The largest square, 32768 * 32768 = 2^30, fits in 32 bits, so no 44-bit test is needed.
    // Without the shift IR still saturates from 182 upwards: 182 * 182 = 33124.
    const int64_t s[3] = {int64_t(g->ir[1]) * g->ir[1], int64_t(g->ir[2]) * g->ir[2], int64_t(g->ir[3]) * g->ir[3]};
    store_mac_ir(g, s, cmd_shift(instr), cmd_lm(instr));
    finish_flag(g);
}

static void gte_avsz3(GTEState *g, uint32_t) {
    g->flag = 0;
    // Uses the three newest depths and skips index 0, which only the four-point version below
    // includes. Widening the first term makes the whole sum 64-bit.
    avsz(g, g->zsf3, int64_t(g->sz[1]) + g->sz[2] + g->sz[3]);
    finish_flag(g);
}

static void gte_avsz4(GTEState *g, uint32_t) {
    g->flag = 0;
    avsz(g, g->zsf4, int64_t(g->sz[0]) + g->sz[1] + g->sz[2] + g->sz[3]);
    finish_flag(g);
}

static void gte_gpf(GTEState *g, uint32_t instr) {
    g->flag = 0;
    const int shift = cmd_shift(instr);
    // IR0 acts as a factor with 12 fraction bits: 0x800 times 0x1000, shifted by 12, gives 0x800.
    // MAC is computed for all three before IR is overwritten, since IR is an input.
    for (int i = 1; i <= 3; ++i) g->mac[i] = int32_t((int64_t(g->ir[0]) * g->ir[i]) >> shift);
    push_rgb_from_mac(g);
    for (int i = 1; i <= 3; ++i) g->ir[i] = sat_ir(g, i, g->mac[i], cmd_lm(instr));
    finish_flag(g);
}

static void gte_gpl(GTEState *g, uint32_t instr) {
    g->flag = 0;
    const int shift = cmd_shift(instr);
    for (int i = 1; i <= 3; ++i) {
        // The old MAC is scaled up by the same shift so that it lines up with the product: MAC
        // 100, IR0 4096 and IR 50 give (409600 + 204800) >> 12 = 150. The unsigned cast keeps the
        // shift well defined for negative values.
        int64_t v = int64_t(uint64_t(int64_t(g->mac[i])) << shift) + int64_t(g->ir[0]) * g->ir[i];
        g->mac[i] = int32_t(uint32_t(uint64_t(v >> shift)));
    }
    push_rgb_from_mac(g);
    for (int i = 1; i <= 3; ++i) g->ir[i] = sat_ir(g, i, g->mac[i], cmd_lm(instr));
    finish_flag(g);
}

// The low 6 bits choose the command; the remaining bits are passed on as options. Returns 1 when a
// command ran and 0 for an unknown code, in which case the state, FLAG included, is untouched.
int gte_run_command(GTEState *g, uint32_t instr) {
    switch (instr & 0x3F) {
    case GTE_OP_RTPS: gte_rtps(g, instr); return 1;
    case GTE_OP_NCLIP: gte_nclip(g, instr); return 1;
    case GTE_OP_OP: gte_op(g, instr); return 1;
    case GTE_OP_DPCS: gte_dpcs(g, instr); return 1;
    case GTE_OP_INTPL: gte_intpl(g, instr); return 1;
    case GTE_OP_MVMVA: gte_mvmva(g, instr); return 1;
    case GTE_OP_NCDS: gte_ncds(g, instr); return 1;
    case GTE_OP_CDP: gte_cdp(g, instr); return 1;
    case GTE_OP_NCDT: gte_ncdt(g, instr); return 1;
    case GTE_OP_NCCS: gte_nccs(g, instr); return 1;
    case GTE_OP_CC: gte_cc(g, instr); return 1;
    case GTE_OP_NCS: gte_ncs(g, instr); return 1;
    case GTE_OP_NCT: gte_nct(g, instr); return 1;
    case GTE_OP_SQR: gte_sqr(g, instr); return 1;
    case GTE_OP_DPCL: gte_dpcl(g, instr); return 1;
    case GTE_OP_DPCT: gte_dpct(g, instr); return 1;
    case GTE_OP_AVSZ3: gte_avsz3(g, instr); return 1;
    case GTE_OP_AVSZ4: gte_avsz4(g, instr); return 1;
    case GTE_OP_RTPT: gte_rtpt(g, instr); return 1;
    case GTE_OP_GPF: gte_gpf(g, instr); return 1;
    case GTE_OP_GPL: gte_gpl(g, instr); return 1;
    case GTE_OP_NCCT: gte_ncct(g, instr); return 1;
    default: return 0;
    }
}
