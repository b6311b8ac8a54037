/* The GTE set-up the widescreen scenes share: identity rotation, the world 320 units ahead,
 * H 160, centre (160, 120), so that world X x projects to screen X 160 + x / 2. */
#ifndef WS_GTE_H
#define WS_GTE_H
#include "../gpu/gpu_guest.h"

static inline void cop2_enable(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr |= 0x40000000;
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" ::"r"(sr));
}

static inline void gte_setup(void) {
    u32 one = 4096, zero = 0, trz = 320, ofx = 160 << 16, ofy = 120 << 16, h = 160;
    __asm__ volatile("ctc2 %0, $0\n ctc2 %1, $1\n ctc2 %0, $2\n ctc2 %1, $3\n ctc2 %0, $4\n nop"
                     ::"r"(one), "r"(zero));
    __asm__ volatile("ctc2 %0, $5\n ctc2 %0, $6\n ctc2 %1, $7\n ctc2 %2, $24\n ctc2 %3, $25\n ctc2 %4, $26\n nop"
                     ::"r"(zero), "r"(trz), "r"(ofx), "r"(ofy), "r"(h));
}

/* The screen X and Y of world point (x, y, 0), packed as the GTE's SXY. */
static inline u32 project(int x, int y) {
    u32 sxy, v = xy(x, y), z = 0;
    __asm__ volatile("mtc2 %1, $0\n mtc2 %2, $1\n nop\n cop2 0x0180001\n nop\n nop\n mfc2 %0, $14\n nop"
                     : "=r"(sxy) : "r"(v), "r"(z));
    return sxy;
}
#endif
