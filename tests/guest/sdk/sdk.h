/* What the SDK-style programs share, written the way SDK libraries do it: the BIOS through the
   A0, B0 and C0 vectors (kernel/kcalls.S), root counters and VSync through the kernel's events
   with the SDK's descriptors, the GPU and the MDEC by their registers and DMA. These programs
   carry no kit mark, so psxrun --exe boots them on the built-in kernel. */
#ifndef SDK_H
#define SDK_H
#include "../kernel/kcalls.h"

typedef unsigned short u16;
typedef unsigned char u8;

/* Root counters and their events as the SDK names them. */
#define RCntCNT0 0xF2000000u
#define RCntCNT1 0xF2000001u
#define RCntCNT2 0xF2000002u
#define RCntCNT3 0xF2000003u   /* VBlank */
#define RCntMdINTR 0x1000u
#define EvSpINT 0x0002u
#define EvMdINTR 0x1000u       /* the handler runs at delivery */
#define EvMdNOINTR 0x2000u     /* the event turns ready */

#define IO32(a) (*(volatile u32 *)(a))
#define GPU_GP0 IO32(0x1F801810)
#define GPU_GP1 IO32(0x1F801814)
#define MDEC_DATA IO32(0x1F801820)
#define MDEC_CTRL IO32(0x1F801824)
#define DMA_MADR(n) IO32(0x1F801080 + 16 * (n))
#define DMA_BCR(n) IO32(0x1F801084 + 16 * (n))
#define DMA_CHCR(n) IO32(0x1F801088 + 16 * (n))
#define DMA_DPCR IO32(0x1F8010F0)
#define DMA_BUSY 0x01000000u

/* VSync: the VBlank counter's event, ready once a VBlank, the interrupt acknowledged by the
   kernel. */
static u32 s_vsync_event;

static inline void sdk_vsync_init(void) {
    EnterCriticalSection();
    ChangeClearRCnt(RCntCNT3, 1);
    s_vsync_event = OpenEvent(RCntCNT3, EvSpINT, EvMdNOINTR, 0);
    EnableEvent(s_vsync_event);
    StartRCnt(RCntCNT3);
    ExitCriticalSection();
}

static inline void sdk_vsync(void) {
    while (!TestEvent(s_vsync_event)) {
    }
}

static inline void sdk_dma_wait(int channel) {
    while (DMA_CHCR(channel) & DMA_BUSY) {
    }
}

/* The display: 320 x 240 at (0, 0), NTSC, 15- or 24-bit colour, on. */
static inline void sdk_display(int depth24) {
    GPU_GP1 = 0x00000000;
    GPU_GP1 = 0x06000000 | (0x260 + 320 * 8) << 12 | 0x260;
    GPU_GP1 = 0x07000000 | (0x88 + 120) << 10 | (0x88 - 120);
    GPU_GP1 = 0x05000000;
    GPU_GP1 = 0x08000001 | (depth24 ? 0x10 : 0);
    GPU_GP1 = 0x03000000;
}

/* An image into VRAM by DMA channel 2 in blocks of 16 words, as LoadImage sends it (words a
   multiple of 16). */
static inline void sdk_load_image(int x, int y, int w, int h, const u32 *src) {
    const u32 words = (u32)(w * h) / 2;
    sdk_dma_wait(2);
    GPU_GP1 = 0x04000000;
    GPU_GP0 = 0x01000000;
    GPU_GP0 = 0xA0000000;
    GPU_GP0 = (u32)y << 16 | (u32)x;
    GPU_GP0 = (u32)h << 16 | (u32)w;
    GPU_GP1 = 0x04000002;
    DMA_DPCR |= 0x800;
    DMA_MADR(2) = (u32)src & 0xFFFFFF;
    DMA_BCR(2) = (words / 16) << 16 | 16;
    DMA_CHCR(2) = 0x01000201;
    sdk_dma_wait(2);
}

#endif
