/* Draws each frame over what the frames before it left, so a picture taken after a save state is
   loaded depends on the VRAM the state brought: frame 0 paints colour bars and uploads a 16 x 16
   texture beside the display; every later frame blends a half-transparent rectangle over the
   picture, copies a block of it elsewhere and stamps the texture, each at a place of its own
   frame number, then waits for the VBlank. It runs until the host ends the run. */
#include "gpu_guest.h"

#define I_STAT (*(volatile u32 *)0x1F801070)

static u16 texture[16 * 16];
static int frame;   /* in RAM, so a loaded state goes on from its own frame */

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

static void first_frame(void) {
    static const u32 bars[8] = {0xF8F8F8, 0x00F8F8, 0xF8F800, 0x00F800, 0xF800F8, 0x0000F8, 0xF80000, 0x101010};
    int i;
    for (i = 0; i < 8; i++) {
        gp0(0x60000000 | bars[i]);
        gp0(xy(i * 40, 0));
        gp0(xy(40, 240));
    }
    for (i = 0; i < 16 * 16; i++) texture[i] = c15(i & 31, (i >> 4) * 2, 31 - (i & 15));
    gpu_upload(512, 0, 16, 16, texture);
}

static void later_frame(int f) {
    gp0(0xE1000000 | 8 | 0 << 5 | 2 << 7);   /* texture page (512, 0), average blending, 15-bit texels */
    gp0(0x62000000 | rgb((f * 37) & 0xF8, (f * 91) & 0xF8, (f * 53) & 0xF8));
    gp0(xy(f * 7 % 280, f * 11 % 220));
    gp0(xy(40, 20));
    gp0(0x80000000);                  /* VRAM to VRAM */
    gp0(xy(f * 5 % 288, f * 3 % 224));
    gp0(xy(f * 13 % 288, f * 17 % 224));
    gp0(xy(32, 16));
    gp0(0x65000000);                  /* opaque textured 16 x 16, raw texels */
    gp0(xy(f * 19 % 304, f * 23 % 224));
    gp0(0);
    gp0(xy(16, 16));
}

int main(void) {
    gp1(0x00000000);
    gp1(0x08000001);             /* 320 x 240, NTSC, 15-bit */
    gp1(0x06C60260);
    gp1(0x07040010);
    gp1(0x05000000);
    gpu_draw_env(0, 0, 319, 239, 0, 0);
    first_frame();
    gp1(0x03000000);             /* display on */
    for (frame = 1;; frame++) {
        wait_vblank();
        later_frame(frame);
    }
}
