// GTE commands specialised on their command word's fields, on the CPU context's words: the
// shift and the IR lower bound are constants, a limit's flag costs one well-predicted test (a
// projection's common case one test for all), and the words are repaired into canonical form
// once at the end, as the general entry's write-back does, while g_gte_words_raw says one may be
// raw and the caller does not know better.
#include "gte_compiled.h"

#include <cstring>
#include <emmintrin.h>

#include "gte_gpu_hooks.h"
#include "gte_hooks.h"
#include "pgxp.h"
#include "pgxp_internal.h"

namespace {

enum : uint32_t { D_OTZ = 7, D_IR0 = 8, D_SXY0 = 12, D_SZ0 = 16, D_RGB0 = 20, D_MAC0 = 24, D_IRGB = 28, C_FLAG = 31 };

constexpr int64_t kMacMax = (int64_t(1) << 43) - 1;
constexpr int64_t kMacMin = -(int64_t(1) << 43);

inline int16_t lo16(uint32_t w) { return int16_t(w); }
inline int16_t hi16(uint32_t w) { return int16_t(w >> 16); }

// A 3x3 matrix of the control words at c: pairs, then the last element alone.
inline void matrix_at(const uint32_t *c, int64_t m[9]) {
    for (int k = 0; k < 4; ++k) {
        m[2 * k] = lo16(c[k]);
        m[2 * k + 1] = hi16(c[k]);
    }
    m[8] = lo16(c[4]);
}

inline bool past44(int64_t v) { return __builtin_expect((uint64_t(v) - uint64_t(kMacMin)) >> 44 != 0, 0); }

// Adds the sum's flags and wraps it to 44 bits.
inline int64_t mac44(uint32_t &flag, int i, int64_t v) {
    if (past44(v)) {
        flag |= v > kMacMax ? GTE_FLAG_MAC1_POS >> i : GTE_FLAG_MAC1_NEG >> i;
        v = int64_t(uint64_t(v) << 20) >> 20;
    }
    return v;
}

template <bool Lm> inline int32_t sat_ir(uint32_t &flag, int i, int64_t x) {
    constexpr int64_t lo = Lm ? 0 : -0x8000;
    const int64_t c = x < lo ? lo : x > 0x7FFF ? 0x7FFF : x;
    flag |= uint32_t(c != x) << (24 - i);
    return int32_t(c);
}

template <bool Lm> inline bool ir_inside(int32_t x) {
    return Lm ? uint32_t(x) <= 0x7FFF : uint32_t(x) + 0x8000 <= 0xFFFF;
}

inline uint32_t mac0_flags(int64_t v) {
    return (uint32_t(v > INT32_MAX) << 16) | (uint32_t(v < INT32_MIN) << 15);
}

// The same where a sum past 32 bits is rare (v within 2^62 in size): one test when inside.
inline uint32_t mac0_flags_rare(int64_t v) {
    return __builtin_expect(uint64_t(v + 0x80000000) >> 32 != 0, 0) ? mac0_flags(v) : 0;
}

inline uint32_t sat_color(uint32_t &flag, int i, int32_t mac) {
    const int32_t c = mac >> 4;
    const int32_t k = c < 0 ? 0 : c > 255 ? 255 : c;
    flag |= uint32_t(k != c) << (21 - i);
    return uint32_t(k);
}

inline void push_rgb(uint32_t *d, uint32_t &flag, const int32_t mac[3]) {
    const uint32_t r = sat_color(flag, 0, mac[0]), g = sat_color(flag, 1, mac[1]), b = sat_color(flag, 2, mac[2]);
    d[D_RGB0] = d[D_RGB0 + 1];
    d[D_RGB0 + 1] = d[D_RGB0 + 2];
    d[D_RGB0 + 2] = r | (g << 8) | (b << 16) | (d[6] & 0xFF000000u);
}

inline uint32_t finish_flag(uint32_t flag) { return flag | (uint32_t((flag & GTE_FLAG_ERROR_MASK) != 0) << 31); }

// The end of a command: FLAG finished, and the words it did not compute brought to canonical
// form while one may be raw, else only IRGB and ORGB packed again.
template <bool Repair, bool IrChanged> inline void finish(CPUState *cpu, uint32_t flag) {
    cpu->gte_ctrl[C_FLAG] = finish_flag(flag);
    if (Repair && __builtin_expect(g_gte_words_raw != 0, 0)) gte_repair_words(cpu);
    else if constexpr (IrChanged) cpu->gte_data[D_IRGB] = cpu->gte_data[D_IRGB + 1] = gte_irgb_of_words(cpu->gte_data);
}

// MAC1..3 and IR1..3 into their words, then the end.
template <bool Lm, bool Repair> inline void store_mac_ir(CPUState *cpu, uint32_t flag, const int32_t mac[3]) {
    uint32_t *d = cpu->gte_data;
    for (int i = 0; i < 3; ++i) {
        d[D_MAC0 + 1 + i] = uint32_t(mac[i]);
        d[D_IR0 + 1 + i] = uint32_t(sat_ir<Lm>(flag, i, mac[i]));
    }
    finish<Repair, true>(cpu, flag);
}

// The command's prologue as the general entry runs it for a command without projection.
inline void begin(CPUState *cpu) {
    gte_note_caller_return_address(cpu->gpr[R_RA]);
    gte_nclip_clear_zero_safe();
}

// PGXP's end of a command, which it needs only while it runs.
inline void op_end(uint32_t op) {
    if (g_pgxp_active) pgxp_gte_op_end(op);
}

// Whether a projection is the console's plain one, watched by nothing but the GPU's notes.
inline bool projection_direct(void) {
    return (g_pgxp_active | pgxp_projection_watched()) == 0 && gte_projection_unbent();
}

// The rotation matrix and translation, read once for the vertices of a command.
struct Rotation {
    int64_t m[9];
    int64_t t[3];   // shifted left by 12
};

[[gnu::always_inline]] inline Rotation rotation_of(const uint32_t *c) {
    Rotation r;
    r.m[0] = lo16(c[0]), r.m[1] = hi16(c[0]), r.m[2] = lo16(c[1]), r.m[3] = hi16(c[1]), r.m[4] = lo16(c[2]);
    r.m[5] = hi16(c[2]), r.m[6] = lo16(c[3]), r.m[7] = hi16(c[3]), r.m[8] = lo16(c[4]);
    for (int i = 0; i < 3; ++i) r.t[i] = int64_t(int32_t(c[5 + i])) * 4096;
    return r;
}

// Whether a 44-bit sum of the translation and three products can leave the range: only when
// a translation word at c is 2^30 or more in size (each product is at most 2^30 in size).
inline bool translation_wide(const uint32_t *c) {
    return ((c[5] + 0x40000000u) | (c[6] + 0x40000000u) | (c[7] + 0x40000000u)) >> 31 != 0;
}

// One projection step on vertex k; returns the divide's quotient. Without Wide the sums are
// known to stay inside 44 bits.
template <bool Sf, bool Lm, bool Wide>
[[gnu::always_inline]] inline int64_t project(CPUState *cpu, const Rotation &r, int k, uint32_t &flag,
                                             void (*note_xy)(int32_t, int32_t)) {
    constexpr int shift = Sf ? 12 : 0;
    uint32_t *d = cpu->gte_data;
    const uint32_t *c = cpu->gte_ctrl;
    const int32_t vx = lo16(d[2 * k]), vy = hi16(d[2 * k]), vz = lo16(d[2 * k + 1]);
    int64_t s[3];
    int32_t mac[3];
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        if constexpr (Wide) {
            int64_t a = mac44(flag, i, r.t[i] + r.m[3 * i] * vx);
            a = mac44(flag, i, a + r.m[3 * i + 1] * vy);
            s[i] = mac44(flag, i, a + r.m[3 * i + 2] * vz);
        } else {
            s[i] = r.t[i] + (int64_t(r.m[3 * i] * vx) + r.m[3 * i + 1] * vy + r.m[3 * i + 2] * vz);
        }
        mac[i] = int32_t(uint32_t(uint64_t(s[i] >> shift)));
    }
    const int64_t z12 = s[2] >> 12;
    int32_t ir1 = mac[0], ir2 = mac[1], ir3 = mac[2];
    uint32_t sz3 = uint32_t(z12);
    // The common case, one test: nothing saturates and the depth is 0..0x7FFF.
    if (__builtin_expect(!(ir_inside<Lm>(mac[0]) && ir_inside<Lm>(mac[1]) && ir_inside<Lm>(mac[2]) &&
                           uint64_t(z12) <= 0x7FFF), 0)) {
        ir1 = sat_ir<Lm>(flag, 0, mac[0]);
        ir2 = sat_ir<Lm>(flag, 1, mac[1]);
        // IR3 clamps the shifted MAC3, but its flag follows the sum shifted by 12.
        constexpr int32_t ir3_lo = Lm ? 0 : -0x8000;
        ir3 = mac[2] < ir3_lo ? ir3_lo : mac[2] > 0x7FFF ? 0x7FFF : mac[2];
        flag |= uint32_t(uint64_t(z12 + 0x8000) > 0xFFFF) << 22;
        sz3 = uint32_t(z12 < 0 ? 0 : z12 > 0xFFFF ? 0xFFFF : z12);
        flag |= uint32_t(int64_t(sz3) != z12) << 18;
    }
    for (int i = 0; i < 3; ++i) d[D_MAC0 + 1 + i] = uint32_t(mac[i]);
    d[D_IR0 + 1] = uint32_t(ir1);
    d[D_IR0 + 2] = uint32_t(ir2);
    d[D_IR0 + 3] = uint32_t(ir3);
    d[D_SZ0] = d[D_SZ0 + 1] & 0xFFFF;
    d[D_SZ0 + 1] = d[D_SZ0 + 2] & 0xFFFF;
    d[D_SZ0 + 2] = d[D_SZ0 + 3] & 0xFFFF;
    d[D_SZ0 + 3] = sz3;

    const uint32_t h = c[26] & 0xFFFF;
    int64_t q = 0x1FFFF;
    if (__builtin_expect(h < 2 * sz3, 1)) q = gte_unr_divide(h, sz3);
    else flag |= GTE_FLAG_DIVIDE;

    const int64_t x = ir1 * q + int32_t(c[24]), y = ir2 * q + int32_t(c[25]);
    int64_t cx = x >> 16, cy = y >> 16;
    // The common case, one test: both on screen (then also inside 32 bits).
    if (__builtin_expect(uint64_t(x + 0x4000000) >= 0x8000000 || uint64_t(y + 0x4000000) >= 0x8000000, 0)) {
        flag |= mac0_flags(x) | mac0_flags(y);
        const int64_t sx = cx, sy = cy;
        cx = sx < -0x400 ? -0x400 : sx > 0x3FF ? 0x3FF : sx;
        cy = sy < -0x400 ? -0x400 : sy > 0x3FF ? 0x3FF : sy;
        flag |= (uint32_t(cx != sx) << 14) | (uint32_t(cy != sy) << 13);
    }
    const uint32_t word = (uint32_t(cx) & 0xFFFF) | (uint32_t(cy) << 16);
    d[D_SXY0] = d[D_SXY0 + 1];
    d[D_SXY0 + 1] = d[D_SXY0 + 2];
    d[D_SXY0 + 2] = d[D_SXY0 + 3] = word;
    if (note_xy) note_xy(int16_t(word), int16_t(word >> 16));
    return q;
}

// The depth cue after the last vertex: MAC0 and IR0 from the quotient.
[[gnu::always_inline]] inline void depth_cue(CPUState *cpu, int64_t q, uint32_t &flag) {
    const int64_t v = int64_t(int32_t(cpu->gte_ctrl[28])) + int64_t(lo16(cpu->gte_ctrl[27])) * q;
    flag |= mac0_flags_rare(v);
    const int64_t ir0 = v >> 12;
    const int64_t c = ir0 < 0 ? 0 : ir0 > 0x1000 ? 0x1000 : ir0;
    flag |= uint32_t(c != ir0) << 12;
    cpu->gte_data[D_MAC0] = uint32_t(uint64_t(v));
    cpu->gte_data[D_IR0] = uint32_t(c);
}

// Lane I of v in every lane.
template <int I> inline __m128i lane_everywhere(__m128i v) { return _mm_shuffle_epi32(v, I * 0x55); }

// One row's sums for every vertex (lane k for V_k): from the pair A = R_i1 * VX + R_i2 * VY
// and B = R_i3 * VZ, the sum T * 4096 + A + B shifted by 12, and its low word. The shifted sum
// T + ((A + B) >> 12) is exact while inside 32 bits; past them (|(A + B) >> 12| < 2^20) its
// lane wraps to within 2^20 of -2^31 or 2^31, outside every limit the projection tests.
struct RowSums {
    __m128i shifted, low;
};

// t16 is the translation T + 16, t12 T * 4096 (used for the low words alone).
template <bool Low>
[[gnu::always_inline]] inline RowSums row_sums(__m128i a, __m128i b, __m128i t16, __m128i t12) {
    // A lies in [-2^31 + 2^16, 2^31]: its lane wraps only at 2^31 (all four -0x8000), and
    // A' = A - 2^16 is exact. B fits 31 bits.
    const __m128i a1 = _mm_sub_epi32(a, _mm_set1_epi32(0x10000));
    // A' + B needs 33 bits; with S = (A' >> 1) + (B >> 1) + (A' & B & 1), A' + B = 2S + 0 or 1,
    // so (A' + B) >> 12 = S >> 11 and (A + B) >> 12 = (S >> 11) + 16.
    const __m128i half = _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(a1, 1), _mm_srai_epi32(b, 1)),
                                       _mm_and_si128(_mm_and_si128(a1, b), _mm_set1_epi32(1)));
    RowSums r;
    r.shifted = _mm_add_epi32(t16, _mm_srai_epi32(half, 11));
    if constexpr (Low) r.low = _mm_add_epi32(_mm_add_epi32(t12, a), b);
    else r.low = r.shifted;
    return r;
}

// The common projection: every vertex inside every limit, the results written once. The
// rows' sums of all vertices are computed together, one SSE2 lane a vertex.
template <bool Sf, bool Lm, int Vertices>
[[gnu::always_inline]] inline bool project_all_quiet(CPUState *cpu, uint32_t &flag,
                                                    void (*note_xy)(int32_t, int32_t)) {
    uint32_t *d = cpu->gte_data;
    const uint32_t *c = cpu->gte_ctrl;
    // V0-V2 are words 0-5, each its XY word then its VZ word.
    const __m128 w03 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d)));
    const __m128 w25 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 2)));
    const __m128i vxy = _mm_castps_si128(_mm_shuffle_ps(w03, w25, _MM_SHUFFLE(0, 2, 2, 0)));
    const __m128i vz = _mm_castps_si128(_mm_shuffle_ps(w03, w25, _MM_SHUFFLE(1, 3, 3, 1)));
    // The rotation's rows: the second row's pair (R21, R22) straddles words 1 and 2.
    const __m128i rot = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
    uint32_t pair2;
    std::memcpy(&pair2, reinterpret_cast<const char *>(c) + 6, sizeof pair2);
    const __m128i tr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 5));
    const __m128i t16 = _mm_add_epi32(tr, _mm_set1_epi32(16)), t12 = _mm_slli_epi32(tr, 12);
    constexpr bool low = !Sf;
    const RowSums r0 = row_sums<low>(_mm_madd_epi16(lane_everywhere<0>(rot), vxy),
                                     _mm_madd_epi16(_mm_and_si128(lane_everywhere<1>(rot), _mm_set1_epi32(0xFFFF)), vz),
                                     lane_everywhere<0>(t16), lane_everywhere<0>(t12));
    const RowSums r1 = row_sums<low>(_mm_madd_epi16(_mm_set1_epi32(int(pair2)), vxy),
                                     _mm_madd_epi16(_mm_srli_epi32(lane_everywhere<2>(rot), 16), vz),
                                     lane_everywhere<1>(t16), lane_everywhere<1>(t12));
    const RowSums r2 = row_sums<low>(_mm_madd_epi16(lane_everywhere<3>(rot), vxy),
                                     _mm_madd_epi16(_mm_set1_epi32(int(c[4] & 0xFFFF)), vz),
                                     lane_everywhere<2>(t16), lane_everywhere<2>(t12));
    // MAC1-3: the sums >> 12 with sf, else their low words; the depth is always the third >> 12.
    const __m128i depth = r2.shifted;
    // IR1-3 inside 0..0x7FFF with lm, else -0x8000..0x7FFF: each biased MAC inside 15 or 16
    // bits (the sf MAC3 is the depth, inside either IR3 bound when the depth is inside its own).
    constexpr int ir_bias = Lm ? 0 : 0x8000, ir_over = Lm ? ~0x7FFF : ~0xFFFF;
    const __m128i bias = _mm_set1_epi32(ir_bias);
    __m128i ir = _mm_or_si128(_mm_add_epi32(r0.low, bias), _mm_add_epi32(r1.low, bias));
    if constexpr (!Sf) ir = _mm_or_si128(ir, _mm_add_epi32(r2.low, bias));
    // The lanes of the command's vertices.
    const __m128i lanes = _mm_set_epi32(0, Vertices > 2 ? -1 : 0, Vertices > 1 ? -1 : 0, -1);
    __m128i over = _mm_and_si128(ir, _mm_set1_epi32(ir_over));
    over = _mm_or_si128(over, _mm_and_si128(depth, _mm_set1_epi32(~0x7FFF)));   // the depth 0..0x7FFF
    // H < 2 * SZ3 (the depth inside 15 bits, its double does not wrap).
    const uint32_t h = c[26] & 0xFFFF;
    over = _mm_or_si128(over, _mm_cmpgt_epi32(_mm_set1_epi32(int(h + 1)), _mm_add_epi32(depth, depth)));
    over = _mm_and_si128(over, lanes);
    if constexpr (!Sf) {
        // The low words alone do not show a sum past 44 bits: the translation narrow (each
        // word under 2^30 in size) keeps them inside. With sf a MAC inside its limits does.
        const __m128i rows = _mm_set_epi32(0, INT32_MIN, INT32_MIN, INT32_MIN);
        over = _mm_or_si128(over, _mm_and_si128(_mm_add_epi32(tr, _mm_set1_epi32(0x40000000)), rows));
    }
    alignas(16) int32_t mac1[4], mac2[4], mac3[4], sz[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(mac1), r0.low);
    _mm_store_si128(reinterpret_cast<__m128i *>(mac2), r1.low);
    _mm_store_si128(reinterpret_cast<__m128i *>(sz), depth);
    if constexpr (!Sf) _mm_store_si128(reinterpret_cast<__m128i *>(mac3), r2.low);
    const int64_t ofx = int32_t(c[24]), ofy = int32_t(c[25]);
    uint32_t sxy[Vertices];
    int64_t q = 0;
    uint64_t bad = 0;
#pragma GCC unroll 3
    for (int k = 0; k < Vertices; ++k) {
        // The mask keeps the table index in bounds while the depth may be past its range.
        q = gte_unr_divide_short(h, uint32_t(sz[k]) & 0x7FFF);
        const int64_t x = mac1[k] * q + ofx, y = mac2[k] * q + ofy;
        bad |= (uint64_t(x + 0x4000000) | uint64_t(y + 0x4000000)) >> 27;   // both on screen
        sxy[k] = (uint32_t(x) >> 16) | (uint32_t(y) & 0xFFFF0000u);
    }
    bad |= uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi32(over, _mm_setzero_si128())) ^ 0xFFFF);
    if (__builtin_expect(bad != 0, 0)) return false;
    constexpr int last = Vertices - 1;
    const int32_t mac[3] = {mac1[last], mac2[last], Sf ? sz[last] : mac3[last]};
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) d[D_MAC0 + 1 + i] = d[D_IR0 + 1 + i] = uint32_t(mac[i]);
    if constexpr (Vertices == 3) {
        // SZ0 the old SZ3, then the three depths.
        const __m128i fifo = _mm_or_si128(_mm_slli_si128(depth, 4), _mm_cvtsi32_si128(int(d[D_SZ0 + 3] & 0xFFFF)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + D_SZ0), fifo);
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) d[D_SXY0 + k] = sxy[k];
    } else {
        d[D_SZ0] = d[D_SZ0 + 1] & 0xFFFF;
        d[D_SZ0 + 1] = d[D_SZ0 + 2] & 0xFFFF;
        d[D_SZ0 + 2] = d[D_SZ0 + 3] & 0xFFFF;
        d[D_SZ0 + 3] = uint32_t(sz[0]);
        d[D_SXY0] = d[D_SXY0 + 1];
        d[D_SXY0 + 1] = d[D_SXY0 + 2];
        d[D_SXY0 + 2] = sxy[0];
    }
    d[D_SXY0 + 3] = sxy[last];
    if (note_xy)
#pragma GCC unroll 3
        for (int k = 0; k < Vertices; ++k) note_xy(int16_t(sxy[k]), int16_t(sxy[k] >> 16));
    depth_cue(cpu, q, flag);
    return true;
}

// A projection that may reach a limit, vertex by vertex with every flag, then the depth cue.
// Apart from the common path, which so keeps nothing for it.
template <bool Sf, bool Lm, int Vertices, bool Wide>
[[gnu::noinline]] uint32_t project_each(CPUState *cpu, void (*note_xy)(int32_t, int32_t)) {
    const Rotation r = rotation_of(cpu->gte_ctrl);
    uint32_t flag = 0;
    int64_t q = 0;
    for (int k = 0; k < Vertices; ++k) q = project<Sf, Lm, Wide>(cpu, r, k, flag, note_xy);
    depth_cue(cpu, q, flag);
    return flag;
}

template <bool Sf, bool Lm, int Vertices, bool Repair> void rtp(CPUState *cpu, uint32_t instruction) {
    gte_note_caller_return_address(cpu->gpr[R_RA]);
    if (!projection_direct()) {
        psx_hle_gte_execute(cpu, instruction);
        return;
    }
    const GteGpuHooks &hooks = gte_gpu_hooks();
    if (hooks.note_project) hooks.note_project(Vertices);
    void (*const note_xy)(int32_t, int32_t) = hooks.note_screen_xy;
    gte_nclip_clear_zero_safe();
    uint32_t flag = 0;
    if (__builtin_expect(!project_all_quiet<Sf, Lm, Vertices>(cpu, flag, note_xy), 0))
        flag = translation_wide(cpu->gte_ctrl) ? project_each<Sf, Lm, Vertices, true>(cpu, note_xy)
                                               : project_each<Sf, Lm, Vertices, false>(cpu, note_xy);
    finish<Repair, true>(cpu, flag);
}

template <bool Repair> inline void avsz(CPUState *cpu, int64_t zsf, int64_t sum) {
    const int64_t v = zsf * sum;
    const int64_t otz = v >> 12;
    const int64_t c = otz < 0 ? 0 : otz > 0xFFFF ? 0xFFFF : otz;
    cpu->gte_data[D_MAC0] = uint32_t(uint64_t(v));
    cpu->gte_data[D_OTZ] = uint32_t(c);
    finish<Repair, false>(cpu, mac0_flags(v) | (uint32_t(c != otz) << 18));
}

inline int64_t sz_at(const CPUState *cpu, int k) { return cpu->gte_data[D_SZ0 + k] & 0xFFFF; }
inline int64_t ir_at(const CPUState *cpu, int k) { return lo16(cpu->gte_data[D_IR0 + k]); }

}  // namespace

template <bool Sf, bool Lm, bool Repair> void gte_compiled_rtps(CPUState *cpu) {
    rtp<Sf, Lm, 1, Repair>(cpu, GTE_OP_RTPS | (uint32_t(Sf) << 19) | (uint32_t(Lm) << 10));
}

template <bool Sf, bool Lm, bool Repair> void gte_compiled_rtpt(CPUState *cpu) {
    rtp<Sf, Lm, 3, Repair>(cpu, GTE_OP_RTPT | (uint32_t(Sf) << 19) | (uint32_t(Lm) << 10));
}

template <bool Repair> void gte_compiled_nclip(CPUState *cpu) {
    // The exact NCLIP sets its zero latch itself.
    gte_note_caller_return_address(cpu->gpr[R_RA]);
    const uint32_t *d = cpu->gte_data;
    const int64_t x0 = lo16(d[D_SXY0]), y0 = hi16(d[D_SXY0]), x1 = lo16(d[D_SXY0 + 1]), y1 = hi16(d[D_SXY0 + 1]);
    const int64_t x2 = lo16(d[D_SXY0 + 2]), y2 = hi16(d[D_SXY0 + 2]);
    // x0 y1 + x1 y2 + x2 y0 - x0 y2 - x1 y0 - x2 y1, as the cross product of two edges.
    const int64_t v = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    const int32_t mac0 = gte_nclip_exact_adjust_words(cpu, int32_t(uint32_t(uint64_t(v))));
    op_end(GTE_OP_NCLIP);
    cpu->gte_data[D_MAC0] = uint32_t(mac0);
    finish<Repair, false>(cpu, mac0_flags_rare(v));
}

template <bool Repair> void gte_compiled_avsz3(CPUState *cpu) {
    begin(cpu);
    op_end(GTE_OP_AVSZ3);
    avsz<Repair>(cpu, lo16(cpu->gte_ctrl[29]), sz_at(cpu, 1) + sz_at(cpu, 2) + sz_at(cpu, 3));
}

template <bool Repair> void gte_compiled_avsz4(CPUState *cpu) {
    begin(cpu);
    op_end(GTE_OP_AVSZ4);
    avsz<Repair>(cpu, lo16(cpu->gte_ctrl[30]), sz_at(cpu, 0) + sz_at(cpu, 1) + sz_at(cpu, 2) + sz_at(cpu, 3));
}

template <bool Sf, bool Lm, bool Repair> void gte_compiled_sqr(CPUState *cpu) {
    constexpr int shift = Sf ? 12 : 0;
    begin(cpu);
    int32_t mac[3];
    for (int i = 0; i < 3; ++i) mac[i] = int32_t((ir_at(cpu, i + 1) * ir_at(cpu, i + 1)) >> shift);
    op_end(GTE_OP_SQR);
    store_mac_ir<Lm, Repair>(cpu, 0, mac);
}

template <bool Sf, bool Lm, bool Repair> void gte_compiled_op(CPUState *cpu) {
    constexpr int shift = Sf ? 12 : 0;
    begin(cpu);
    const uint32_t *c = cpu->gte_ctrl;
    const int64_t d1 = lo16(c[0]), d2 = lo16(c[2]), d3 = lo16(c[4]);
    const int64_t ir1 = ir_at(cpu, 1), ir2 = ir_at(cpu, 2), ir3 = ir_at(cpu, 3);
    uint32_t flag = 0;
    const int64_t s[3] = {mac44(flag, 0, d2 * ir3 - d3 * ir2), mac44(flag, 1, d3 * ir1 - d1 * ir3),
                          mac44(flag, 2, d1 * ir2 - d2 * ir1)};
    int32_t mac[3];
    for (int i = 0; i < 3; ++i) mac[i] = int32_t(s[i] >> shift);
    op_end(GTE_OP_OP);
    store_mac_ir<Lm, Repair>(cpu, flag, mac);
}

template <bool Sf, bool Lm, bool Repair> void gte_compiled_gpf(CPUState *cpu) {
    constexpr int shift = Sf ? 12 : 0;
    begin(cpu);
    const int64_t ir0 = ir_at(cpu, 0);
    int32_t mac[3];
    for (int i = 0; i < 3; ++i) mac[i] = int32_t((ir0 * ir_at(cpu, i + 1)) >> shift);
    uint32_t flag = 0;
    push_rgb(cpu->gte_data, flag, mac);
    op_end(GTE_OP_GPF);
    store_mac_ir<Lm, Repair>(cpu, flag, mac);
}

template <bool Sf, bool Lm, bool Repair> void gte_compiled_gpl(CPUState *cpu) {
    constexpr int shift = Sf ? 12 : 0;
    begin(cpu);
    const int64_t ir0 = ir_at(cpu, 0);
    int32_t mac[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t m = int32_t(cpu->gte_data[D_MAC0 + 1 + i]);
        const int64_t v = int64_t(uint64_t(m) << shift) + ir0 * ir_at(cpu, i + 1);
        mac[i] = int32_t(uint32_t(uint64_t(v >> shift)));
    }
    uint32_t flag = 0;
    push_rgb(cpu->gte_data, flag, mac);
    op_end(GTE_OP_GPL);
    store_mac_ir<Lm, Repair>(cpu, flag, mac);
}

template <uint32_t Mx, uint32_t V, uint32_t Cv, bool Sf, bool Lm, bool Repair> void gte_compiled_mvmva(CPUState *cpu) {
    constexpr int shift = Sf ? 12 : 0;
    constexpr uint32_t instruction =
        GTE_OP_MVMVA | (Mx << 17) | (V << 15) | (Cv << 13) | (uint32_t(Sf) << 19) | (uint32_t(Lm) << 10);
    if (g_pgxp_active) {   // PGXP follows the command through its record
        psx_hle_gte_execute(cpu, instruction);
        return;
    }
    begin(cpu);
    const uint32_t *c = cpu->gte_ctrl, *d = cpu->gte_data;
    int64_t m[9];
    if constexpr (Mx == 3) {
        const int64_t r = int16_t((d[6] & 0xFF) << 4), rt13 = lo16(c[1]), rt22 = lo16(c[2]);
        const int64_t sub[9] = {int16_t(-r), r, ir_at(cpu, 0), rt13, rt13, rt13, rt22, rt22, rt22};
        for (int k = 0; k < 9; ++k) m[k] = sub[k];
    } else {
        matrix_at(c + 8 * Mx, m);
    }
    int64_t x, y, z;
    if constexpr (V == 3) {
        x = ir_at(cpu, 1), y = ir_at(cpu, 2), z = ir_at(cpu, 3);
    } else {
        x = lo16(d[2 * V]), y = hi16(d[2 * V]), z = lo16(d[2 * V + 1]);
    }
    constexpr uint32_t tword = Cv == 0 ? 5 : Cv == 1 ? 13 : 21;
    uint32_t flag = 0;
    int32_t mac[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t t = Cv == 3 ? 0 : int64_t(int32_t(c[tword + i])) << 12;
        int64_t s;
        if constexpr (Cv != 2) {
            s = mac44(flag, i, t + m[3 * i] * x);
            s = mac44(flag, i, s + m[3 * i + 1] * y);
            s = mac44(flag, i, s + m[3 * i + 2] * z);
        } else {
            // Far colour: the translation and first column only raise flags.
            const int64_t first = mac44(flag, i, t + m[3 * i] * x);
            sat_ir<false>(flag, i, int32_t(first >> shift));
            s = mac44(flag, i, m[3 * i + 1] * y);
            s = mac44(flag, i, s + m[3 * i + 2] * z);
        }
        mac[i] = int32_t(s >> shift);
    }
    op_end(GTE_OP_MVMVA);
    store_mac_ir<Lm, Repair>(cpu, flag, mac);
}

#define GTE_COMPILED_REPAIR(name, ...)                  \
    template void name<__VA_ARGS__ __VA_OPT__(, ) false>(CPUState *); \
    template void name<__VA_ARGS__ __VA_OPT__(, ) true>(CPUState *);
#define GTE_COMPILED_SF_LM(name)                 \
    GTE_COMPILED_REPAIR(name, false, false)      \
    GTE_COMPILED_REPAIR(name, false, true)       \
    GTE_COMPILED_REPAIR(name, true, false)       \
    GTE_COMPILED_REPAIR(name, true, true)
GTE_COMPILED_SF_LM(gte_compiled_rtps)
GTE_COMPILED_SF_LM(gte_compiled_rtpt)
GTE_COMPILED_SF_LM(gte_compiled_sqr)
GTE_COMPILED_SF_LM(gte_compiled_op)
GTE_COMPILED_SF_LM(gte_compiled_gpf)
GTE_COMPILED_SF_LM(gte_compiled_gpl)
GTE_COMPILED_REPAIR(gte_compiled_nclip)
GTE_COMPILED_REPAIR(gte_compiled_avsz3)
GTE_COMPILED_REPAIR(gte_compiled_avsz4)

#define GTE_COMPILED_MVMVA_FLAGS(mx, v, cv)                    \
    GTE_COMPILED_REPAIR(gte_compiled_mvmva, mx, v, cv, false, false) \
    GTE_COMPILED_REPAIR(gte_compiled_mvmva, mx, v, cv, false, true)  \
    GTE_COMPILED_REPAIR(gte_compiled_mvmva, mx, v, cv, true, false)  \
    GTE_COMPILED_REPAIR(gte_compiled_mvmva, mx, v, cv, true, true)
#define GTE_COMPILED_MVMVA_CV(mx, v)                                          \
    GTE_COMPILED_MVMVA_FLAGS(mx, v, 0) GTE_COMPILED_MVMVA_FLAGS(mx, v, 1)     \
    GTE_COMPILED_MVMVA_FLAGS(mx, v, 2) GTE_COMPILED_MVMVA_FLAGS(mx, v, 3)
#define GTE_COMPILED_MVMVA_V(mx)                                              \
    GTE_COMPILED_MVMVA_CV(mx, 0) GTE_COMPILED_MVMVA_CV(mx, 1)                 \
    GTE_COMPILED_MVMVA_CV(mx, 2) GTE_COMPILED_MVMVA_CV(mx, 3)
GTE_COMPILED_MVMVA_V(0)
GTE_COMPILED_MVMVA_V(1)
GTE_COMPILED_MVMVA_V(2)
GTE_COMPILED_MVMVA_V(3)
