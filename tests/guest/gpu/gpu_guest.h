/* GPU access for the kit's drawing programs: GP0/GP1 through the CPU, DMA channel 2, and the
   packet helpers the programs share. */
#ifndef GPU_GUEST_H
#define GPU_GUEST_H
#include "kit.h"

#define GPU_GP0    (*(volatile u32 *)0x1F801810)
#define GPU_READ   (*(volatile u32 *)0x1F801810)
#define GPU_GP1    (*(volatile u32 *)0x1F801814)
#define DMA2_MADR  (*(volatile u32 *)0x1F8010A0)
#define DMA2_BCR   (*(volatile u32 *)0x1F8010A4)
#define DMA2_CHCR  (*(volatile u32 *)0x1F8010A8)
#ifndef DMA_DPCR
#define DMA_DPCR   (*(volatile u32 *)0x1F8010F0)
#endif

static inline void gp0(u32 w) { GPU_GP0 = w; }
static inline void gp1(u32 w) { GPU_GP1 = w; }
static inline u32 xy(int x, int y) { return ((u32)x & 0xFFFF) | ((u32)y & 0xFFFF) << 16; }
static inline u32 rgb(int r, int g, int b) { return (u32)r | (u32)g << 8 | (u32)b << 16; }
static inline u16 c15(int r, int g, int b) { return (u16)(r | g << 5 | b << 10); }

/* Drawing area (inclusive) and offset. */
static inline void gpu_draw_env(int x0, int y0, int x1, int y1, int ox, int oy) {
    gp0(0xE3000000 | (u32)x0 | (u32)y0 << 10);
    gp0(0xE4000000 | (u32)x1 | (u32)y1 << 10);
    gp0(0xE5000000 | ((u32)ox & 0x7FF) | ((u32)oy & 0x7FF) << 11);
}

/* Fill (no offset, area or mask applies); x and width in 16-pixel steps. */
static inline void gpu_fill(int x, int y, int w, int h, u32 colour) {
    gp0(0x02000000 | colour);
    gp0(xy(x, y));
    gp0(xy(w, h));
}

/* CPU-to-VRAM transfer of w x h pixels through the data port (odd counts padded). */
static inline void gpu_upload(int x, int y, int w, int h, const u16 *pixels) {
    int n = w * h, i;
    gp0(0xA0000000);
    gp0(xy(x, y));
    gp0(xy(w, h));
    for (i = 0; i + 1 < n; i += 2) gp0((u32)pixels[i] | (u32)pixels[i + 1] << 16);
    if (n & 1) gp0(pixels[n - 1]);
}

/* DMA channel 2 from RAM to GP0: block mode (blocks of 'size' words) or a linked list. */
static inline void dma2_wait(void) {
    while (DMA2_CHCR & 0x01000000) {
    }
}
static inline void dma2_block(const u32 *words, int blocks, int size) {
    gp1(0x04000002);
    DMA_DPCR |= 0x800;
    DMA2_MADR = (u32)words & 0xFFFFFF;
    DMA2_BCR = (u32)blocks << 16 | (u32)size;
    DMA2_CHCR = 0x01000201;
    dma2_wait();
}
static inline void dma2_list(const u32 *head) {
    gp1(0x04000002);
    DMA_DPCR |= 0x800;
    DMA2_MADR = (u32)head & 0xFFFFFF;
    DMA2_BCR = 0;
    DMA2_CHCR = 0x01000401;
    dma2_wait();
}
#endif
