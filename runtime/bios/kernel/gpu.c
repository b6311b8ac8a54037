/* The GPU helpers of the A0 table: GP1 commands, GP0 words by the CPU, an ordering table or
   an image by DMA channel 2, and the waits for the GPU to take more. */
#include "kernel.h"

#define D2_MADR IO32(0x1F8010A0)
#define D2_BCR  IO32(0x1F8010A4)
#define D2_CHCR IO32(0x1F8010A8)

#define STAT_READY_CMD   0x04000000u
#define STAT_DMA_MODE    0x60000000u
#define CHCR_BUSY        0x01000000u
#define SYNC_POLLS       0x100000u

void gpu_send_gp1(u32 cmd) { GPU_GP1 = cmd; }
u32 gpu_get_status(void) { return GPU_GP1; }

/* Waits until the GPU takes a command (after any DMA it runs): 0, or -1 after a long wait. */
s32 gpu_sync(void) {
    u32 n;
    if (GPU_GP1 & STAT_DMA_MODE) {
        for (n = 0; n < SYNC_POLLS && (D2_CHCR & CHCR_BUSY); n++) {
        }
        if (D2_CHCR & CHCR_BUSY) return -1;
        for (n = 0; n < SYNC_POLLS && !(GPU_GP1 & STAT_READY_CMD); n++) {
        }
        GPU_GP1 = 0x04000000u;
        return (GPU_GP1 & STAT_READY_CMD) ? 0 : -1;
    }
    for (n = 0; n < SYNC_POLLS && !(GPU_GP1 & STAT_READY_CMD); n++) {
    }
    return (GPU_GP1 & STAT_READY_CMD) ? 0 : -1;
}

s32 gpu_cw(u32 cmd) {
    const s32 r = gpu_sync();
    GPU_GP0 = cmd;
    return r;
}

void gpu_cwp(const u32 *src, s32 count) {
    s32 i;
    gpu_sync();
    for (i = 0; i < count; i++) GPU_GP0 = src[i];
}

void gpu_send_linked_list(const u32 *list) {
    gpu_sync();
    GPU_GP1 = 0x04000002u;
    DMA_DICR = 0;
    DMA_DPCR |= 0x800;
    D2_MADR = (u32)list & 0x00FFFFFF;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u;
}

u32 gpu_abort_dma(void) {
    D2_CHCR = 0x401;
    GPU_GP1 = 0x04000000u;
    GPU_GP1 = 0x02000000u;
    GPU_GP1 = 0x01000000u;
    return 0x1F801814u;
}

/* The pixels of a w x h image as the GPU's CPU-to-VRAM command takes its size: width 1..1024
   and height 1..512, each wrapping. A size past VRAM sends no more than the GPU takes. */
static u32 image_pixels(u32 w, u32 h) { return (((w - 1) & 0x3FF) + 1) * (((h - 1) & 0x1FF) + 1); }

/* An image of w x h pixels to VRAM by the CPU; an odd last pixel is not sent. */
void gpu_dw(u32 x, u32 y, u32 w, u32 h, const u32 *src) {
    u32 n, i;
    for (n = 0; n < SYNC_POLLS && !(GPU_GP1 & STAT_READY_CMD); n++) {
    }
    GPU_GP0 = 0xA0000000u;
    GPU_GP0 = (y & 0xFFFF) << 16 | (x & 0xFFFF);
    GPU_GP0 = (h & 0xFFFF) << 16 | (w & 0xFFFF);
    n = image_pixels(w, h) / 2;
    for (i = 0; i < n; i++) GPU_GP0 = src[i];
}

/* The same by DMA in blocks of 16 words: whole blocks only. */
void gpu_send_dma(u32 x, u32 y, u32 w, u32 h, const u32 *src) {
    const u32 blocks = image_pixels(w, h) / 32;
    gpu_sync();
    GPU_GP0 = 0xA0000000u;
    GPU_GP0 = (y & 0xFFFF) << 16 | (x & 0xFFFF);
    GPU_GP0 = (h & 0xFFFF) << 16 | (w & 0xFFFF);
    GPU_GP1 = 0x04000002u;
    DMA_DPCR |= 0x800;
    D2_MADR = (u32)src & 0x00FFFFFF;
    D2_BCR = blocks << 16 | 0x10;
    D2_CHCR = 0x01000201u;
}
