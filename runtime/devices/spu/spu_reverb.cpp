// Reverb: reflections, comb taps and two all-pass stages in a ring-shaped work area at the
// top of sound RAM, one step per two output samples.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "spu_internal.h"

namespace {

// Reverb configuration registers, by address.
enum : int {
    // Indices into g_spu.regs. The volumes among them are signed 16-bit fractions; the buffer
    // offsets count 8-byte units.
    kApfOff1 = spu_reg(0x1DC0), kApfOff2 = spu_reg(0x1DC2), kIirVol = spu_reg(0x1DC4),
    kComb1Vol = spu_reg(0x1DC6), kComb2Vol = spu_reg(0x1DC8), kComb3Vol = spu_reg(0x1DCA),
    kComb4Vol = spu_reg(0x1DCC), kWallVol = spu_reg(0x1DCE), kApfVol1 = spu_reg(0x1DD0),
    kApfVol2 = spu_reg(0x1DD2), kSameWriteL = spu_reg(0x1DD4), kSameWriteR = spu_reg(0x1DD6),
    kComb1L = spu_reg(0x1DD8), kComb1R = spu_reg(0x1DDA), kComb2L = spu_reg(0x1DDC),
    kComb2R = spu_reg(0x1DDE), kSameReadL = spu_reg(0x1DE0), kSameReadR = spu_reg(0x1DE2),
    kCrossWriteL = spu_reg(0x1DE4), kCrossWriteR = spu_reg(0x1DE6), kComb3L = spu_reg(0x1DE8),
    kComb3R = spu_reg(0x1DEA), kComb4L = spu_reg(0x1DEC), kComb4R = spu_reg(0x1DEE),
    kCrossReadL = spu_reg(0x1DF0), kCrossReadR = spu_reg(0x1DF2), kApf1L = spu_reg(0x1DF4),
    kApf1R = spu_reg(0x1DF6), kApf2L = spu_reg(0x1DF8), kApf2R = spu_reg(0x1DFA),
    kInVolL = spu_reg(0x1DFC), kInVolR = spu_reg(0x1DFE),
};

// The buffer references of a step, each a register with a displacement.
enum Tap : int {
    // The order is part of the logic. Each reflection has three neighbours, old, read and write,
    // because reflect() finds the first two at dst - 2 and dst - 1. The cross trios read from the
    // opposite channel. kTapDefs must list its entries in this same order, and the SSE2 path needs
    // the total to be a multiple of four.
    kTapSameOldL, kTapSameReadL, kTapSameWriteL, kTapSameOldR, kTapSameReadR, kTapSameWriteR,
    kTapCrossOldL, kTapCrossReadR, kTapCrossWriteL, kTapCrossOldR, kTapCrossReadL, kTapCrossWriteR,
    kTapComb1L, kTapComb2L, kTapComb3L, kTapComb4L, kTapComb1R, kTapComb2R, kTapComb3R, kTapComb4R,
    kTapApf1L, kTapApf1LBack, kTapApf1R, kTapApf1RBack, kTapApf2L, kTapApf2LBack, kTapApf2R, kTapApf2RBack,
    kTaps
};
// Selects what is subtracted from a tap's register offset; the values index back[] in layout(), so
// the two must stay in step.
enum Back : uint8_t { kNone, kTwo, kApf1, kApf2 };
struct TapDef {
    int reg;
    Back back;
};
constexpr TapDef kTapDefs[kTaps] = {
    {kSameWriteL, kTwo}, {kSameReadL, kNone}, {kSameWriteL, kNone}, {kSameWriteR, kTwo}, {kSameReadR, kNone},
    {kSameWriteR, kNone}, {kCrossWriteL, kTwo}, {kCrossReadR, kNone}, {kCrossWriteL, kNone}, {kCrossWriteR, kTwo},
    {kCrossReadL, kNone}, {kCrossWriteR, kNone}, {kComb1L, kNone}, {kComb2L, kNone}, {kComb3L, kNone},
    {kComb4L, kNone}, {kComb1R, kNone}, {kComb2R, kNone}, {kComb3R, kNone}, {kComb4R, kNone},
    {kApf1L, kNone}, {kApf1L, kApf1}, {kApf1R, kNone}, {kApf1R, kApf1}, {kApf2L, kNone}, {kApf2L, kApf2},
    {kApf2R, kNone}, {kApf2R, kApf2},
};

// Each reference's offset from the position, reduced into the work area once per change of the
// base or the configuration registers rather than per step.
struct Layout {
    // Copies of the register values the offsets were computed from. Comparing against them shows
    // when off[] is stale, so register writes need not report a change.
    uint16_t base, config[32];
    bool valid;
    uint32_t off[kTaps];
};
Layout s_layout;

// The % operator keeps the sign of its left side, so a negative offset needs one more size added:
// -2 in an area of 0x10000 bytes becomes 0xFFFE. The size must not be zero.
inline uint32_t reduce(int64_t off, int64_t size) {
    off %= size;
    return (uint32_t)(off < 0 ? off + size : off);
}

const Layout &layout(void) {
    const uint16_t *config = &g_spu.regs[SPU_R_REVERB];
    if (s_layout.valid && s_layout.base == g_spu.regs[SPU_R_REV_BASE] &&
        !std::memcmp(s_layout.config, config, sizeof s_layout.config))
        return s_layout;
    s_layout.base = g_spu.regs[SPU_R_REV_BASE];
    std::memcpy(s_layout.config, config, sizeof s_layout.config);
    // The work area runs from the base to the end of RAM. Even the highest base, 0xFFFF, leaves 8
    // bytes, so reduce() gets no zero divisor.
    const int64_t size = SPU_RAM_BYTES - (int64_t)s_layout.base * 8;
    // Distances in bytes, indexed by Back. With the left same-side write register at 0x0100, its
    // write tap is at 0x800 and its old tap, one sample earlier, at 0x7FE.
    const int64_t back[4] = {0, 2, (int64_t)g_spu.regs[kApfOff1] * 8, (int64_t)g_spu.regs[kApfOff2] * 8};
    for (int t = 0; t < kTaps; t++)
        s_layout.off[t] = reduce((int64_t)g_spu.regs[kTapDefs[t].reg] * 8 - back[kTapDefs[t].back], size);
    s_layout.valid = true;
    return s_layout;
}

// Taps only a write touches (with writes off they are not accessed, so not IRQ-checked).
constexpr uint32_t kWriteTaps = 1u << kTapSameWriteL | 1u << kTapSameWriteR | 1u << kTapCrossWriteL |
                                1u << kTapCrossWriteR | 1u << kTapApf1L | 1u << kTapApf1R | 1u << kTapApf2L |
                                1u << kTapApf2R;

// The even byte address of every reference of this step.
struct Area {
    uint32_t at[kTaps];
};

inline int32_t vol(int r) { return (int16_t)g_spu.regs[r]; }
// Fixed-point product with 15 fraction bits: 0x4000 x 0x4000 gives 0x2000. The 64-bit step is
// needed because some operands are unclamped sums: in reflect(), three 16-bit terms times a 16-bit
// volume can pass the 32-bit range.
inline int32_t mul(int32_t a, int32_t b) { return (int32_t)(((int64_t)a * b) >> 15); }
inline int32_t clamp16(int32_t v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; }

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "sound RAM samples are read in host order");

inline int32_t load(const Area &w, Tap t) {
    int16_t v;
    std::memcpy(&v, g_spu_ram + w.at[t], 2);
    return v;
}

// Saturates here, so callers pass raw sums. A caller that uses the same sum again must clamp it
// itself to work with the stored value.
inline void store(const Area &w, Tap t, int32_t value) {
    const int16_t v = (int16_t)clamp16(value);
    std::memcpy(g_spu_ram + w.at[t], &v, 2);
}

// One reflection: [dst] = old + IIR x (input + [src] x wall - old), old = [dst - 2].
inline void reflect(const Area &w, Tap dst, int32_t input, bool write, int32_t iir, int32_t wall_vol) {
    const int32_t old = load(w, (Tap)(dst - 2));
    const int32_t wall = mul(load(w, (Tap)(dst - 1)), wall_vol);
    // With writes off the buffer stays as it is, yet the later stages still read it, so old
    // contents keep sounding.
    if (write) store(w, dst, old + mul(iir, input + wall - old));
}

}  // namespace

// Works in four stages: find the address of every tap, test them against the IRQ address, run the
// filters, then move the position. The tap offsets stay fixed while the position advances, which
// makes the work area behave as a ring of delay lines.
void spu_reverb_step(int32_t in_l, int32_t in_r, int write_enable) {
    const bool write = write_enable != 0;
    const Layout &lay = layout();
    const uint32_t base8 = (uint32_t)lay.base * 8, size = SPU_RAM_BYTES - base8;
    const int64_t pos = (int64_t)g_spu.rev_cur - base8;
    // The position is normally inside the area, which avoids a division; reduce() handles the case
    // where it is not.
    const uint32_t rel = pos >= 0 && pos < size ? (uint32_t)pos : reduce(pos, size);
    // Every access is IRQ-checked; within one step only whether one matches makes a difference.
    const bool irq_armed = (g_spu.regs[SPU_R_CNT] & SPU_CNT_IRQ) && !g_spu.irq_flag;
    const uint32_t unit = g_spu.regs[SPU_R_IRQ_ADDR];
    Area w;
    bool any = false;
#if defined(__SSE2__)
    // Four references at a time (addresses stay below 2^20, so signed compares hold).
    static_assert(kTaps % 4 == 0, "references come in fours");
    const __m128i rel_v = _mm_set1_epi32((int32_t)rel), size_v = _mm_set1_epi32((int32_t)size);
    const __m128i base_v = _mm_set1_epi32((int32_t)base8), even = _mm_set1_epi32(0x7FFFE);
    const __m128i unit_v = _mm_set1_epi32((int32_t)unit);
    __m128i hit = _mm_setzero_si128();
    for (int t = 0; t < kTaps; t += 4) {
        __m128i off = _mm_add_epi32(rel_v, _mm_loadu_si128((const __m128i *)&lay.off[t]));
        // Both terms are below size, so their sum is below twice the size and one subtraction is
        // enough. With size 0x10000, 0xFFFE + 4 = 0x10002 becomes 2. The compare yields all ones
        // where size > off, and andnot turns that into subtracting 0.
        off = _mm_sub_epi32(off, _mm_andnot_si128(_mm_cmpgt_epi32(size_v, off), size_v));
        const __m128i a = _mm_and_si128(_mm_add_epi32(base_v, off), even);
        _mm_storeu_si128((__m128i *)&w.at[t], a);
        // The IRQ address names an 8-byte unit, so a tap at any of the four samples in that unit
        // matches.
        hit = _mm_or_si128(hit, _mm_cmpeq_epi32(_mm_srli_epi32(a, 3), unit_v));
    }
    any = _mm_movemask_epi8(hit) != 0;
#else
    for (int t = 0; t < kTaps; t++) {
        uint32_t off = rel + lay.off[t];
        // The same single wrap as in the vector path; both paths must produce identical addresses.
        off -= off >= size ? size : 0;
        w.at[t] = (base8 + off) & 0x7FFFE;
        any |= w.at[t] >> 3 == unit;
    }
#endif
    if (irq_armed) {
        const uint32_t skipped = write ? 0 : kWriteTaps;
        // A quick filter that also counts write taps, which is why the loop tests each tap again
        // and leaves out the skipped ones.
        if (any)
            for (int t = 0; t < kTaps; t++)
                if (w.at[t] >> 3 == unit && !(skipped >> t & 1)) spu_irq_check(w.at[t], 2);
    }
    const int32_t iir = vol(kIirVol), wall = vol(kWallVol);
    const int32_t comb[4] = {vol(kComb1Vol), vol(kComb2Vol), vol(kComb3Vol), vol(kComb4Vol)};
    const int32_t apv1 = vol(kApfVol1), apv2 = vol(kApfVol2);
    const int32_t out_vol_l = vol(SPU_R_REV_VOL_L), out_vol_r = vol(SPU_R_REV_VOL_R);
    const int32_t left_in = mul(in_l, vol(kInVolL)), right_in = mul(in_r, vol(kInVolR));

    // The reflections store before the combs and all-passes load. Taps whose addresses coincide
    // therefore see samples written in this very step, and reordering the stages would change the
    // sound.
    reflect(w, kTapSameWriteL, left_in, write, iir, wall);
    reflect(w, kTapSameWriteR, right_in, write, iir, wall);
    reflect(w, kTapCrossWriteL, left_in, write, iir, wall);
    reflect(w, kTapCrossWriteR, right_in, write, iir, wall);

    // Each product fits in about 16 bits, so the sum of four cannot overflow 32 bits. It is left
    // unclamped until it has passed through the first all-pass subtraction.
    int32_t left = mul(load(w, kTapComb1L), comb[0]) + mul(load(w, kTapComb2L), comb[1]) +
                   mul(load(w, kTapComb3L), comb[2]) + mul(load(w, kTapComb4L), comb[3]);
    int32_t right = mul(load(w, kTapComb1R), comb[0]) + mul(load(w, kTapComb2R), comb[1]) +
                    mul(load(w, kTapComb3R), comb[2]) + mul(load(w, kTapComb4R), comb[3]);

    // First all-pass stage: subtract the scaled delayed sample, store the result, then output that
    // result scaled plus the delayed sample.
    left -= mul(load(w, kTapApf1LBack), apv1);
    int32_t out1_l = mul(clamp16(left), apv1);
    if (write) store(w, kTapApf1L, left);
    // Loaded again after the store, not reused from above. When the displacement is 0, both taps
    // share an address and this load returns the value just written.
    out1_l += load(w, kTapApf1LBack);
    right -= mul(load(w, kTapApf1RBack), apv1);
    if (write) store(w, kTapApf1R, right);
    const int32_t out1_r = load(w, kTapApf1RBack) + mul(clamp16(right), apv1);

    // The second stage repeats the pattern on the first stage's output, which arrives without
    // being clamped.
    const int32_t left2 = out1_l - mul(load(w, kTapApf2LBack), apv2);
    int32_t out_l = mul(clamp16(left2), apv2);
    if (write) store(w, kTapApf2L, left2);
    out_l += load(w, kTapApf2LBack);
    const int32_t right2 = out1_r - mul(load(w, kTapApf2RBack), apv2);
    if (write) store(w, kTapApf2R, right2);
    const int32_t out_r = load(w, kTapApf2RBack) + mul(clamp16(right2), apv2);

    // Clamped before the output volume is applied, so a volume below full scale cannot hide an
    // overflow of the filter sum.
    g_spu.rev_out[0] = mul(clamp16(out_l), out_vol_l);
    g_spu.rev_out[1] = mul(clamp16(out_r), out_vol_r);

    // Moves on by one 16-bit sample. After 0x7FFFE the mask gives 0, which lies below a non-zero
    // base and is replaced by it, so the position returns to the start of the work area.
    uint32_t cur = (g_spu.rev_cur + 2) & 0x7FFFE;
    if (cur < base8) cur = base8;
    g_spu.rev_cur = cur;
}
