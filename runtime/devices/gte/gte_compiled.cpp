// GTE commands specialised on their command word's fields, on the CPU context's words: the
// shift and the IR lower bound are constants, a limit's flag costs one well-predicted test (a
// projection's common case one test for all), and the words are repaired into canonical form
// once at the end, as the general entry's write-back does, while g_gte_words_raw says one may be
// raw and the caller does not know better.
#include "gte_compiled.h"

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

// Overflow flags of a MAC1..3 sum (row i = 0..2) against 44 bits: one compare when in range.
inline void mac_flags(uint32_t &flag, int i, int64_t v) {
    if (past44(v)) flag |= v > kMacMax ? GTE_FLAG_MAC1_POS >> i : GTE_FLAG_MAC1_NEG >> i;
}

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

// Element n (row-major) of the rotation matrix in the control words at c, read in place.
inline int64_t element(const uint32_t *c, int n) { return n & 1 ? hi16(c[n >> 1]) : lo16(c[n >> 1]); }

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
            s[i] = a + r.m[3 * i + 2] * vz;
            mac_flags(flag, i, s[i]);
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
    flag |= mac0_flags(v);
    const int64_t ir0 = v >> 12;
    const int64_t c = ir0 < 0 ? 0 : ir0 > 0x1000 ? 0x1000 : ir0;
    flag |= uint32_t(c != ir0) << 12;
    cpu->gte_data[D_MAC0] = uint32_t(uint64_t(v));
    cpu->gte_data[D_IR0] = uint32_t(c);
}

// One vertex of a projection that raises no flag, in locals.
struct Vertex {
    int32_t mac[3];
    uint32_t sz, sxy;
    int64_t q;
};

// Vertex k projected without a flag; returns nonzero when some limit or the divide's range is
// reached (then the vertex's values are not used). The translation is narrow, so the sums stay
// inside 44 bits. Each limit is a range test folded into one word.
template <bool Sf, bool Lm>
[[gnu::always_inline]] inline uint64_t project_quiet(const uint32_t *d, const uint32_t *c, int k, uint32_t h,
                                                    int64_t ofx, int64_t ofy, Vertex &out) {
    constexpr int shift = Sf ? 12 : 0;
    const int64_t vx = lo16(d[2 * k]), vy = hi16(d[2 * k]), vz = lo16(d[2 * k + 1]);
    int64_t s[3];
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        s[i] = int64_t(int32_t(c[5 + i])) * 4096 + element(c, 3 * i) * vx + element(c, 3 * i + 1) * vy +
               element(c, 3 * i + 2) * vz;
        out.mac[i] = int32_t(uint32_t(uint64_t(s[i] >> shift)));
    }
    const int64_t z12 = s[2] >> 12;
    // IR1-3 inside their bounds: 0..0x7FFF with lm, else -0x8000..0x7FFF.
    constexpr uint32_t ir_bias = Lm ? 0 : 0x8000;
    constexpr int ir_bits = Lm ? 15 : 16;
    uint64_t bad = ((uint32_t(out.mac[0]) + ir_bias) | (uint32_t(out.mac[1]) + ir_bias) |
                    (uint32_t(out.mac[2]) + ir_bias)) >> ir_bits;
    bad |= uint64_t(z12) >> 15;   // the depth 0..0x7FFF
    out.sz = uint32_t(z12) & 0x7FFF;
    bad |= uint64_t(int64_t(2 * out.sz) - int64_t(h) - 1) >> 63;   // H < 2 * SZ3
    // A depth of 0 is past the divide's range already; 1 keeps its table index in bounds.
    out.q = gte_unr_divide(h, out.sz + uint32_t(out.sz == 0));
    const int64_t x = out.mac[0] * out.q + ofx, y = out.mac[1] * out.q + ofy;
    bad |= (uint64_t(x + 0x4000000) | uint64_t(y + 0x4000000)) >> 27;   // both on screen
    out.sxy = (uint32_t(x >> 16) & 0xFFFF) | (uint32_t(y >> 16) << 16);
    return bad;
}

// The common projection: every vertex inside every limit, the results written once.
template <bool Sf, bool Lm, int Vertices>
[[gnu::always_inline]] inline bool project_all_quiet(CPUState *cpu, uint32_t &flag,
                                                    void (*note_xy)(int32_t, int32_t)) {
    uint32_t *d = cpu->gte_data;
    const uint32_t *c = cpu->gte_ctrl;
    const uint32_t h = c[26] & 0xFFFF;
    const int64_t ofx = int32_t(c[24]), ofy = int32_t(c[25]);
    Vertex v[Vertices];
    uint64_t bad = 0;
#pragma GCC unroll 3
    for (int k = 0; k < Vertices; ++k) bad |= project_quiet<Sf, Lm>(d, c, k, h, ofx, ofy, v[k]);
    if (__builtin_expect(bad != 0, 0)) return false;
    const Vertex &last = v[Vertices - 1];
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) d[D_MAC0 + 1 + i] = d[D_IR0 + 1 + i] = uint32_t(last.mac[i]);
    if constexpr (Vertices == 3) {
        d[D_SZ0] = d[D_SZ0 + 3] & 0xFFFF;
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) d[D_SZ0 + 1 + k] = v[k].sz, d[D_SXY0 + k] = v[k].sxy;
    } else {
        d[D_SZ0] = d[D_SZ0 + 1] & 0xFFFF;
        d[D_SZ0 + 1] = d[D_SZ0 + 2] & 0xFFFF;
        d[D_SZ0 + 2] = d[D_SZ0 + 3] & 0xFFFF;
        d[D_SZ0 + 3] = last.sz;
        d[D_SXY0] = d[D_SXY0 + 1];
        d[D_SXY0 + 1] = d[D_SXY0 + 2];
        d[D_SXY0 + 2] = last.sxy;
    }
    d[D_SXY0 + 3] = last.sxy;
    if (note_xy)
#pragma GCC unroll 3
        for (int k = 0; k < Vertices; ++k) note_xy(int16_t(v[k].sxy), int16_t(v[k].sxy >> 16));
    depth_cue(cpu, last.q, flag);
    return true;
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
    if (__builtin_expect(translation_wide(cpu->gte_ctrl), 0)) {
        const Rotation r = rotation_of(cpu->gte_ctrl);
        int64_t q = 0;
        for (int k = 0; k < Vertices; ++k) q = project<Sf, Lm, true>(cpu, r, k, flag, note_xy);
        depth_cue(cpu, q, flag);
    } else if (!project_all_quiet<Sf, Lm, Vertices>(cpu, flag, note_xy)) {
        const Rotation r = rotation_of(cpu->gte_ctrl);
        int64_t q = 0;
        for (int k = 0; k < Vertices; ++k) q = project<Sf, Lm, false>(cpu, r, k, flag, note_xy);
        depth_cue(cpu, q, flag);
    }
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
    const int64_t v = x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1;
    const int32_t mac0 = gte_nclip_exact_adjust_words(cpu, int32_t(uint32_t(uint64_t(v))));
    op_end(GTE_OP_NCLIP);
    cpu->gte_data[D_MAC0] = uint32_t(mac0);
    finish<Repair, false>(cpu, mac0_flags(v));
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
