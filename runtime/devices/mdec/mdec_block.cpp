// One MDEC block: run-length decoding with quantisation, and the reference two-pass IDCT with
// its DC-only shortcut. Shifts are arithmetic throughout (they round towards minus infinity).
#include <cstring>

#include "mdec_internal.h"

// The JPEG zigzag scan, transposed: the array position of the k-th coefficient.
const uint8_t g_mdec_zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

namespace {

constexpr uint16_t kEndOfBlock = 0xFE00;

inline int sext10(uint16_t h) { return (int)((int32_t)((uint32_t)h << 22) >> 22); }
inline int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// The bias the coefficient scaler adds: +8 below zero, -8 above.
inline int bias(int a) { return a < 0 ? 8 : a > 0 ? -8 : 0; }

// 32-bit wrapping dot product of eight pairs, as the hardware's adder does it.
inline int32_t dot8(const int16_t *a, const int16_t *b) {
    uint32_t sum = 0;
    for (int n = 0; n < 8; n++) sum += (uint32_t)((int32_t)a[n] * (int32_t)b[n]);
    return (int32_t)sum;
}
inline int32_t round15(int32_t sum) { return (int32_t)((uint32_t)sum + 0x4000u) >> 15; }
inline int wrap9(int32_t v) { return (int)((int32_t)((uint32_t)v << 23) >> 23); }
inline bool zero8(const int16_t *a) {
    for (int n = 0; n < 8; n++)
        if (a[n]) return false;
    return true;
}

}  // namespace

int mdec_rle_block(const uint16_t *p, uint32_t n, uint32_t *pos, const uint8_t q[64], int16_t a[64]) {
    uint32_t i = *pos;
    if (i >= n) return 0;
    while (p[i] == kEndOfBlock && i + 1 < n) i++;
    const uint16_t d = p[i++];
    std::memset(a, 0, 64 * sizeof *a);
    const int qscale = d >> 10, dc = sext10(d);
    // Quantiser 0 is the console's raw mode: every value twice its 10 bits, no table, and no
    // zigzag: coefficient k at row k / 8, column k % 8 (the array is held column by column).
    const bool raw = qscale == 0;
    a[0] = (int16_t)clamp(q[0] && !raw ? dc * q[0] * 16 + bias(dc) : dc * 32, -16384, 16383);
    int k = 0;
    while (i < n && k != 63) {
        const uint16_t h = p[i++];
        if (h == kEndOfBlock) break;
        k += (h >> 10) + 1;
        if (k > 63) break;
        const int m = q[k] * qscale, v = sext10(h);
        const int at = raw ? (k % 8) * 8 + k / 8 : g_mdec_zigzag_to_linear[k];
        a[at] = (int16_t)clamp(m ? ((v * m) >> 3) * 16 + bias(v) : v * 32, -16384, 16383);
    }
    *pos = i;
    return 1;
}

void mdec_idct_reference(int16_t a[64], const MdecIdctPlan *plan) {
    const int16_t *s = plan->s;
    int16_t w[64];
    for (int r = 0; r < 8; r++) {
        const bool skip = zero8(a + r * 8);
        for (int x = 0; x < 8; x++) w[x * 8 + r] = skip ? 0 : (int16_t)round15(dot8(a + r * 8, s + x * 8));
    }
    for (int x = 0; x < 8; x++) {
        const bool skip = zero8(w + x * 8);
        for (int y = 0; y < 8; y++)
            a[x * 8 + y] = skip ? 0 : (int16_t)clamp(wrap9(round15(dot8(w + x * 8, s + y * 8))), -128, 127);
    }
}

static void mdec_idct_dc_only(int16_t a[64], const MdecIdctPlan *plan) {
    const int16_t *s = plan->s;
    const int32_t dc = a[0];
    for (int x = 0; x < 8; x++) {
        const int32_t w = (int16_t)round15((int32_t)((uint32_t)dc * (uint32_t)(int32_t)s[x * 8]));
        for (int y = 0; y < 8; y++)
            a[x * 8 + y] = (int16_t)clamp(wrap9(round15((int32_t)((uint32_t)w * (uint32_t)(int32_t)s[y * 8]))), -128, 127);
    }
}

void mdec_idct_fast(int16_t a[64], const MdecIdctPlan *plan) {
    uint64_t ac = 0, row;
    std::memcpy(&row, a, 8);
    ac |= row & ~0xFFFFull;
    for (int i = 1; i < 16; i++) {
        std::memcpy(&row, a + 4 * i, 8);
        ac |= row;
    }
    if (ac) mdec_idct_sse2(a, plan);
    else mdec_idct_dc_only(a, plan);
}

const MdecKernels g_mdec_reference_kernels = {mdec_idct_reference, mdec_rgb24_row8_reference};
const MdecKernels g_mdec_fast_kernels = {mdec_idct_fast, mdec_rgb24_row8_sse2};
MdecKernels g_mdec_kernels = {mdec_idct_fast, mdec_rgb24_row8_sse2};
