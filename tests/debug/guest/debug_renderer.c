/* Guest for the renderer-command tests: VRAM uploads through the data port, a DMA linked list of
   drawing packets and a VRAM-to-VRAM copy, a filled rectangle of a known colour at (200, 300) and
   one GTE NCLIP; then every frame draws a flat and a Gouraud triangle and waits for VBlank. */
#include "../../guest/gpu/gpu_guest.h"
#include "../../guest/spu/spu_guest.h"

static u16 ramp[16 * 8];
static u32 list[32];

static void cop2_enable(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr |= 0x40000000;
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" ::"r"(sr));
}

/* NCLIP on three screen points already in SXY0..2. */
static void nclip(void) {
    const u32 a = xy(10, 10), b = xy(50, 10), c = xy(10, 50);
    __asm__ volatile("mtc2 %0, $12\n mtc2 %1, $13\n mtc2 %2, $14\n nop\n cop2 0x1400006\n nop\n nop"
                     ::"r"(a), "r"(b), "r"(c));
}

static void draw_frame(void) {
    gp0(0x20000000 | rgb(40, 200, 40));
    gp0(xy(16, 64));
    gp0(xy(80, 64));
    gp0(xy(16, 120));
    gp0(0x30000000 | rgb(255, 0, 0));
    gp0(xy(100, 64));
    gp0(rgb(0, 255, 0));
    gp0(xy(160, 64));
    gp0(rgb(0, 0, 255));
    gp0(xy(100, 120));
}

int main(void) {
    int i;
    cop2_enable();
    gp1(0x00000000);
    gp1(0x03000000);
    gpu_draw_env(0, 0, 1023, 511, 0, 0);
    gpu_fill(0, 0, 512, 511, 0x00202020);
    gpu_fill(512, 0, 512, 511, 0x00202020);
    for (i = 0; i < 16 * 8; i++) ramp[i] = (u16)(i * 0x0421u);
    gpu_upload(16, 16, 16, 8, ramp);
    gpu_upload(41, 17, 3, 3, ramp);

    /* Two nodes (a flat rectangle and a semi-transparent one) and an empty end. */
    list[0] = 3u << 24 | (((u32)&list[8]) & 0xFFFFFF);
    list[1] = 0x6000FF00; list[2] = xy(48, 72); list[3] = xy(32, 16);
    list[8] = 3u << 24 | 0xFFFFFF;
    list[9] = 0x62FF00FF; list[10] = xy(300, 72); list[11] = xy(48, 48);
    dma2_list(list);

    gp0(0x80000000); gp0(xy(16, 16)); gp0(xy(16, 140)); gp0(xy(16, 8));
    gpu_fill(192, 300, 32, 16, 0x00C08040);
    nclip();

    kit_puts("debug guest ready\n");
    for (;;) {
        wait_vblanks(1);
        draw_frame();
    }
    return 0;
}
