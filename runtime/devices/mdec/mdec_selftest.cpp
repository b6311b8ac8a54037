// mdec_init: the decoder's reset, and the proof at every start that the fast kernels compute
// the reference arithmetic's bytes. A mismatch is a fatal stop that says what differed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mdec.h"
#include "mdec_internal.h"
#include "psx_fatal.h"

namespace {

inline uint32_t lcg(uint32_t &x) { return x = x * 1664525u + 1013904223u; }

}  // namespace

int mdec_selftest_idct(const MdecKernels *k, char *msg, size_t msg_size) {
    int16_t scale[64];
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) scale[r * 8 + c] = (int16_t)(256 * ((((c - r) % 9) + 9) % 9 - 4));
    alignas(16) static MdecIdctPlan plan;
    mdec_idct_prepare(&plan, scale);
    uint32_t x = 0xC0FFEE;
    for (int i = 0; i < 512; i++) {
        alignas(16) int16_t want[64], got[64];
        if (i < 8) {
            std::memset(want, 0, sizeof want);
            want[0] = (int16_t)(100 * i);
            for (int n = 0; n < 64; n++) lcg(x);
        } else {
            for (int n = 0; n < 64; n++) want[n] = (int16_t)((int32_t)(lcg(x) >> 16) - 32768);
        }
        std::memcpy(got, want, sizeof got);
        mdec_idct_reference(want, &plan);
        k->idct(got, &plan);
        for (int n = 0; n < 64; n++)
            if (want[n] != got[n]) {
                snprintf(msg, msg_size, "mdec: self-test: IDCT block %d differs at %d: %d vs %d", i, n, want[n], got[n]);
                return 0;
            }
    }
    return 1;
}

int mdec_selftest_colour(const MdecKernels *k, char *msg, size_t msg_size) {
    uint32_t x = 0xBADC0DEE;
    for (int row = 0; row < 256 + 64; row++) {
        const int is_signed = row >= 256;
        int16_t s[16];
        for (int n = 0; n < 16; n++) s[n] = (int16_t)((int)(lcg(x) % 255) - 128);
        uint8_t want[24], got[24];
        mdec_rgb24_row8_reference(s, s + 8, s + 12, is_signed, want);
        k->rgb24_row8(s, s + 8, s + 12, is_signed, got);
        for (int n = 0; n < 24; n++)
            if (want[n] != got[n]) {
                snprintf(msg, msg_size, "mdec: self-test: colour row %d differs at byte %d: %u vs %u", row, n, want[n], got[n]);
                return 0;
            }
    }
    return 1;
}

void mdec_init(void) {
    MdecState &m = g_mdec;
    std::free(m.params);
    std::free(m.output);
    std::memset(&m, 0, sizeof m);
    mdec_debug_reset_ring();
    m.depth = 3;
    m.current_block = 4;
    std::memset(m.quant_y, 1, 64);
    std::memset(m.quant_c, 1, 64);
    mdec_last_color_decode_cycle = MDEC_NO_COLOR_DECODE;
    char msg[160];
    if (!mdec_selftest_idct(&g_mdec_kernels, msg, sizeof msg) || !mdec_selftest_colour(&g_mdec_kernels, msg, sizeof msg))
        psx_fatal_halt(msg);
    std::memset(m.scale, 0, sizeof m.scale);
    m.depth = 3;
    m.is_signed = 0;
}
