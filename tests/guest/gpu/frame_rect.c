/* Double-buffers a moving rectangle for the host's presenter: each frame draws into the buffer
   that is not shown (dark blue, then a 32 x 24 orange rectangle 4 pixels right of the last one),
   waits for the VBlank and shows it. The display starts off for 3 frames. After 60 moves the
   picture holds still for 60 more frames, then the program exits. */
#include "gpu_guest.h"

#define I_STAT (*(volatile u32 *)0x1F801070)

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

static void draw(int buffer, int x) {
    int y0 = buffer * 240;
    gpu_draw_env(0, y0, 319, y0 + 239, 0, y0);
    gpu_fill(0, y0, 320, 240, rgb(0x10, 0x20, 0x60));
    gp0(0x60000000 | rgb(0xF0, 0x80, 0x20));   /* monochrome rectangle */
    gp0(xy(x, 100));
    gp0(xy(32, 24));
}

int main(void) {
    int frame, buffer = 0;
    gp1(0x00000000);
    gp1(0x08000001);             /* 320 x 240, NTSC, 15-bit */
    gp1(0x06C60260);
    gp1(0x07040010);
    for (frame = 0; frame < 3; frame++) wait_vblank();
    draw(0, 0);
    gp1(0x05000000);
    gp1(0x03000000);             /* display on */
    for (frame = 1; frame <= 120; frame++) {
        buffer ^= 1;
        draw(buffer, (frame < 60 ? frame : 60) * 4);
        wait_vblank();
        gp1(0x05000000 | (u32)(buffer * 240) << 10);
    }
    kit_exit(0);
}
