/* VRAM transfers through the data port and DMA channel 2: CPU-to-VRAM uploads (even, odd and
   wrapping at the right edge), a DMA block upload, a DMA linked list of drawing packets, a
   VRAM-to-VRAM copy, and VRAM-to-CPU reads checked against what was written. The result block
   carries, per read-back, the number of wrong pixels and the first word read. */
#include "gpu_guest.h"

static u16 ramp[16 * 8];
static u16 odd[3 * 3];
static u16 edge[16 * 4];
static u32 block[32 * 16 / 2];
static u32 list[64];

/* Reads w x h pixels back with GP0(C0h) and counts those that differ from want (row-major). */
static void read_back(int x, int y, int w, int h, const u16 *want, int stride, int ox, int oy) {
    int n = w * h, i, bad = 0;
    u32 first = 0, word = 0;
    gp1(0x04000000);
    gp0(0xC0000000);
    gp0(xy(x, y));
    gp0(xy(w, h));
    for (i = 0; i < n; i++) {
        u16 px;
        if (!(i & 1)) word = GPU_READ;
        if (i == 0) first = word;
        px = (u16)(i & 1 ? word >> 16 : word);
        if (px != want[(oy + i / w) * stride + ox + i % w]) bad++;
    }
    kit_result_push((u32)bad);
    kit_result_push(first);
}

int main(void) {
    int i, x, y, pass;
    volatile struct kit_result *res = KIT_RESULT;
    kit_result_begin();
    gp1(0x00000000);
    gpu_draw_env(0, 0, 1023, 511, 0, 0);
    gpu_fill(0, 0, 512, 511, 0x00202020);
    gpu_fill(512, 0, 512, 511, 0x00202020);

    /* CPU uploads: a ramp, an odd-sized patch, and a strip that wraps past x 1023. */
    for (y = 0; y < 8; y++)
        for (x = 0; x < 16; x++) ramp[y * 16 + x] = c15(x * 2, y * 4, 31 - x * 2);
    gpu_upload(16, 16, 16, 8, ramp);
    for (i = 0; i < 9; i++) odd[i] = c15(31, i * 3, 0);
    gpu_upload(40, 16, 3, 3, odd);
    for (i = 0; i < 64; i++) edge[i] = c15(i % 16 * 2, 31, i / 16 * 8);
    gpu_upload(1016, 40, 16, 4, edge);

    /* DMA block upload: the header through the port, 16 blocks of 16 words by DMA. */
    for (y = 0; y < 16; y++)
        for (x = 0; x < 32; x += 2)
            block[(y * 32 + x) / 2] = (u32)c15(x, 31 - y * 2, y * 2) | (u32)c15(x + 1, 31 - y * 2, 31) << 16;
    gp0(0xA0000000);
    gp0(xy(64, 16));
    gp0(xy(32, 16));
    dma2_block(block, 16, 16);

    /* DMA linked list: three nodes (a triangle, a rectangle, a shaded triangle) and an empty one. */
    list[0] = 4u << 24 | (((u32)&list[8]) & 0xFFFFFF);
    list[1] = 0x2000FFFF; list[2] = xy(16, 64); list[3] = xy(80, 64); list[4] = xy(16, 120);
    list[8] = 0u << 24 | (((u32)&list[12]) & 0xFFFFFF);
    list[12] = 3u << 24 | (((u32)&list[20]) & 0xFFFFFF);
    list[13] = 0x62FF00FF; list[14] = xy(48, 72); list[15] = xy(48, 48);
    list[20] = 6u << 24 | 0xFFFFFF;
    list[21] = 0x300000FF; list[22] = xy(100, 64); list[23] = 0x0000FF00; list[24] = xy(160, 64);
    list[25] = 0x00FF0000; list[26] = xy(100, 120);
    dma2_list(list);

    /* VRAM to VRAM: the ramp copied beside itself. */
    gp0(0x80000000); gp0(xy(16, 16)); gp0(xy(16, 140)); gp0(xy(16, 8));

    /* Read-backs: the ramp, its copy, the odd patch, the wrapped part of the strip. */
    read_back(16, 16, 16, 8, ramp, 16, 0, 0);
    read_back(16, 140, 16, 8, ramp, 16, 0, 0);
    read_back(40, 16, 3, 3, odd, 3, 0, 0);
    read_back(0, 40, 8, 4, edge, 16, 8, 0);
    gp1(0x04000000);

    pass = 1;
    for (i = 0; i < (int)res->count; i += 2)
        if (res->values[i] != 0) pass = 0;
    kit_result_end(pass);
    return 0;
}
