/* The GPU helpers of the A0 table: a fill by GPU_cwp, draw settings by GPU_cw, an image by
   GPU_dw (CPU) and by gpu_send_dma (DMA), a fill from an ordering-table list by
   send_gpu_linked_list, gpu_sync, SendGP1Command and gpu_abort_dma; each area is read back
   from VRAM by the CPU and printed as 15-bit pixels. Last, an image of 65535 x 65535 pixels by
   DMA, as a program with a bad size sends it: the GPU takes 1023 x 511 of it, and the run goes
   on. */
#include "kcalls.h"
#include "kit.h"

#define GPUREAD (*(volatile unsigned *)0x1F801810)
#define GPUSTAT (*(volatile unsigned *)0x1F801814)

static unsigned s_image[16] __attribute__((aligned(4)));
static unsigned s_list[4] __attribute__((aligned(4)));

/* Two pixels of VRAM at (x, y) read back through GP0 C0h. */
static unsigned pixels(int x, int y) {
    int n;
    gpu_sync();
    GPU_cw(0xC0000000);
    GPU_cw((unsigned)y << 16 | (unsigned)x);
    GPU_cw(1 << 16 | 2);
    for (n = 0; n < 100000 && !(GPUSTAT & 0x08000000); n++) {
    }
    return GPUREAD;
}

int main(void) {
    static const unsigned fill[3] = {0x020000F8, 8 << 16 | 16, 4 << 16 | 16};
    int i;
    SendGP1Command(0x00000000);
    printf("status %d\n", (GetGPUStatus() & 0x14000000) == 0x14000000);
    printf("cw %d %d\n", GPU_cw(0xE3000000), GPU_cw(0xE4000000 | 511 << 10 | 1023));
    GPU_cwp(fill, 3);
    printf("fill %08x %08x\n", pixels(16, 8), pixels(30, 11));
    for (i = 0; i < 16; i++) s_image[i] = (0x0400u + 2 * i + 1) << 16 | (0x0400u + 2 * i);
    GPU_dw(64, 0, 4, 2, s_image);
    printf("dw %08x %08x\n", pixels(64, 0), pixels(66, 1));
    gpu_send_dma(128, 0, 16, 2, s_image);
    printf("sync %d\n", gpu_sync());
    printf("dma %08x %08x\n", pixels(128, 0), pixels(142, 1));
    s_list[0] = 3u << 24 | 0x00FFFFFF;
    s_list[1] = 0x0200F800;
    s_list[2] = 32 << 16 | 256;
    s_list[3] = 2 << 16 | 16;
    send_gpu_linked_list(s_list);
    printf("sync %d\n", gpu_sync());
    printf("list %08x\n", pixels(256, 32));
    printf("abort %08x\n", gpu_abort_dma());
    gpu_send_dma(0, 0, 0xFFFF, 0xFFFF, (const void *)0x80100000);
    printf("huge sync %d\n", gpu_sync());
    exit_b0(0);
}
