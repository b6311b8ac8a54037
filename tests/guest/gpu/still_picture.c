/* Shows one still 320 x 240 picture and keeps it on screen until the host ends the run: eight
   colour bars, a shaded triangle over them, and a row of single pixels one apart, so that a
   presenter that scales the picture can be checked pixel by pixel. */
#include "gpu_guest.h"

#define I_STAT (*(volatile u32 *)0x1F801070)

static void rect(int x, int y, int w, int h, u32 colour) {
    gp0(0x60000000 | colour);
    gp0(xy(x, y));
    gp0(xy(w, h));
}

int main(void) {
    static const u32 bars[8] = {0xF8F8F8, 0x00F8F8, 0xF8F800, 0x00F800, 0xF800F8, 0x0000F8, 0xF80000, 0x101010};
    int i;
    gp1(0x00000000);
    gp1(0x08000001);             /* 320 x 240, NTSC, 15-bit */
    gp1(0x06C60260);
    gp1(0x07040010);
    gp1(0x05000000);
    gpu_draw_env(0, 0, 319, 239, 0, 0);
    for (i = 0; i < 8; i++) rect(i * 40, 0, 40, 240, bars[i]);
    gp0(0x30000000 | rgb(0xF8, 0x20, 0x20)); /* shaded triangle */
    gp0(xy(20, 30));
    gp0(rgb(0x20, 0xF8, 0x20));
    gp0(xy(300, 60));
    gp0(rgb(0x20, 0x20, 0xF8));
    gp0(xy(120, 190));
    for (i = 0; i < 320; i += 2) {
        gp0(0x68000000 | (i & 2 ? rgb(0xF8, 0xF8, 0xF8) : rgb(0, 0, 0)));
        gp0(xy(i, 220));
    }
    gp1(0x03000000);             /* display on */
    for (;;) {
        while (!(I_STAT & 1)) {
        }
        I_STAT = ~1u;
    }
}
