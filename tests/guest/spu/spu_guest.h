/* SPU access for the kit's sound programs: 16-bit registers, sound-RAM uploads through the data
   port and DMA channel 4, and waiting on VBlank. */
#ifndef SPU_GUEST_H
#define SPU_GUEST_H
#include "kit.h"

#define SPU_REG(a)   (*(volatile u16 *)(0x1F800000u + (a)))
#define SPU_VOICE(n, r) SPU_REG(0x1C00 + 16 * (n) + (r))
#define SPU_CNT      SPU_REG(0x1DAA)
#define SPU_STAT     SPU_REG(0x1DAE)
#define SPU_TADDR    SPU_REG(0x1DA6)
#define SPU_DATA     SPU_REG(0x1DA8)
#ifndef I_STAT
#define I_STAT       (*(volatile u32 *)0x1F801070)
#endif
#define I_MASK       (*(volatile u32 *)0x1F801074)
#define DMA4_MADR    (*(volatile u32 *)0x1F8010C0)
#define DMA4_BCR     (*(volatile u32 *)0x1F8010C4)
#define DMA4_CHCR    (*(volatile u32 *)0x1F8010C8)
#ifndef DMA_DPCR
#define DMA_DPCR     (*(volatile u32 *)0x1F8010F0)
#endif

/* Voice register offsets. */
#define V_VOL_L 0x0
#define V_VOL_R 0x2
#define V_PITCH 0x4
#define V_START 0x6
#define V_ADSR_LO 0x8
#define V_ADSR_HI 0xA
#define V_ENVX 0xC
#define V_REPEAT 0xE

/* Halfwords through the data port from byte address a (a multiple of 8). */
static inline void spu_upload_port(u32 a, const u16 *data, int halfwords) {
    int i;
    SPU_TADDR = (u16)(a >> 3);
    for (i = 0; i < halfwords; i++) SPU_DATA = data[i];
}

static inline void dma4_wait(void) {
    while (DMA4_CHCR & 0x01000000) {
    }
}

/* Words by DMA channel 4 in blocks of 16 words: to sound RAM (to_spu) or from it. */
static inline void spu_dma(u32 a, u32 *words, int count, int to_spu) {
    SPU_TADDR = (u16)(a >> 3);
    DMA_DPCR |= 0x80000;
    DMA4_MADR = (u32)words & 0xFFFFFF;
    DMA4_BCR = (u32)(count / 16) << 16 | 16;
    DMA4_CHCR = to_spu ? 0x01000201 : 0x01000200;
    dma4_wait();
}

/* Waits for n VBlanks by polling I_STAT bit 0. */
static inline void wait_vblanks(int n) {
    while (n-- > 0) {
        I_STAT = ~1u;
        while (!(I_STAT & 1)) {
        }
    }
}

/* One ADPCM block: shift 0 filter 0, a square wave of nibbles hi/lo, and the flags. */
static inline void adpcm_square(u16 *block, int flags, int level) {
    int i;
    u16 hi = (u16)(level & 7), lo = (u16)((16 - level) & 15);
    u16 up = (u16)(hi | hi << 4 | hi << 8 | hi << 12), down = (u16)(lo | lo << 4 | lo << 8 | lo << 12);
    block[0] = (u16)(0x00 | flags << 8);
    for (i = 1; i < 8; i++) block[i] = i < 4 ? up : down;
}
#endif
