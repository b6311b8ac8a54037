/* A plain game frame for the renderers' per-frame cost: each of TRIANGLE_FRAMES frames clears
   its back buffer and draws 100 triangles that drift with the frame, half Gouraud-shaded and
   half textured from a 4-bit page, waits for the VBlank and shows the buffer. The result is the
   number of triangles drawn. */
#include "gpu_guest.h"

#ifndef TRIANGLE_FRAMES
#define TRIANGLE_FRAMES 120
#endif
#define TRIANGLES 100

#define I_STAT (*(volatile u32 *)0x1F801070)
#define PAGE_4BIT 12   /* texture page at x 768, 4-bit texels */
#define CLUT_WORD ((u32)((768 / 16) | 256 << 6) << 16)

static u16 clut[16];
static u16 tex4[8 * 32];   /* 32 x 32 texels, four to a halfword */

static void upload_texture(void) {
    int x, y, i;
    for (i = 0; i < 16; i++) clut[i] = c15((i * 2) & 31, (31 - i * 2) & 31, (i * 5) & 31);
    for (y = 0; y < 32; y++)
        for (x = 0; x < 8; x++) {
            u16 w = 0;
            for (i = 0; i < 4; i++) w |= (u16)((((x * 4 + i) / 4 + y / 4) & 15) << (4 * i));
            tex4[y * 8 + x] = w;
        }
    gpu_upload(768, 256, 16, 1, clut);
    gpu_upload(768, 0, 8, 32, tex4);
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

static void draw(int buffer, int frame) {
    const int y0 = buffer * 240;
    int k;
    gpu_draw_env(0, y0, 319, y0 + 239, 0, y0);
    gpu_fill(0, y0, 320, 240, rgb(0x10, 0x18, 0x28));
    for (k = 0; k < TRIANGLES; k++) {
        const int x = (k * 37 + frame * 3) % 290, y = (k * 53 + frame) % 210;
        if (k & 1) {
            gp0(0x24808080);
            gp0(xy(x, y));
            gp0(CLUT_WORD | 0x0000);
            gp0(xy(x + 30, y + 4));
            gp0((u32)PAGE_4BIT << 16 | 0x001F);
            gp0(xy(x + 6, y + 28));
            gp0(0x1F1F);
        } else {
            gp0(0x30000000 | rgb(0xFF - k, k * 2, 0x80));
            gp0(xy(x, y));
            gp0(rgb(k * 2, 0xC0, 0xFF - k));
            gp0(xy(x + 24, y + 6));
            gp0(rgb(0x40, k, k * 2));
            gp0(xy(x + 8, y + 20));
        }
    }
}

int main(void) {
    int frame, buffer = 0;
    gp1(0x00000000);
    gp1(0x08000001); /* 320 x 240, NTSC, 15-bit */
    gp1(0x06C60260);
    gp1(0x07040010);
    upload_texture();
    gp1(0x03000000);
    for (frame = 0; frame < TRIANGLE_FRAMES; frame++) {
        buffer ^= 1;
        draw(buffer, frame);
        wait_vblank();
        gp1(0x05000000 | (u32)(buffer * 240) << 10);
    }
    kit_result_begin();
    kit_result_push((u32)(TRIANGLE_FRAMES * TRIANGLES));
    kit_result_end(1);
    kit_exit(0);
}
