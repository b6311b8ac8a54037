/* A 30 fps scene for frame generation: a wall of 210 flat triangles, each its own colour and
   projected with RTPT, reaching past every screen edge; the camera turns about the Y axis by a
   constant angle each guest frame. Double-buffered, each frame is shown for two VBlanks. After
   90 frames the program exits. */
#include "gpu_guest.h"

#define I_STAT (*(volatile u32 *)0x1F801070)
#define COLS 16
#define ROWS 8
#define SPACING 160
#define FRAMES 90

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

static void cop2_enable(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr |= 0x40000000;
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" ::"r"(sr));
}

static void gte_setup(void) {
    u32 zero = 0, trz = 1800, ofx = 160 << 16, ofy = 120 << 16, h = 400;
    __asm__ volatile("ctc2 %0, $5\n ctc2 %0, $6\n ctc2 %1, $7\n ctc2 %2, $24\n ctc2 %3, $25\n ctc2 %4, $26\n nop"
                     ::"r"(zero), "r"(trz), "r"(ofx), "r"(ofy), "r"(h));
}

/* Rotation about Y: [c 0 s; 0 1 0; -s 0 c] in 4.12. */
static void gte_rotation(int c, int s) {
    u32 w0 = (u32)c & 0xFFFF, w1 = (u32)s & 0xFFFF, w2 = 4096, w3 = (u32)-s & 0xFFFF, w4 = (u32)c & 0xFFFF;
    __asm__ volatile("ctc2 %0, $0\n ctc2 %1, $1\n ctc2 %2, $2\n ctc2 %3, $3\n ctc2 %4, $4\n nop"
                     ::"r"(w0), "r"(w1), "r"(w2), "r"(w3), "r"(w4));
}

static u32 vertex(int col, int row) {
    return xy(col * SPACING - (COLS - 1) * SPACING / 2, row * SPACING - (ROWS - 1) * SPACING / 2);
}

static void triangle(u32 a, u32 b, u32 c, u32 colour) {
    u32 s0, s1, s2, z = 0;
    __asm__ volatile("mtc2 %0, $0\n mtc2 %3, $1\n mtc2 %1, $2\n mtc2 %3, $3\n mtc2 %2, $4\n mtc2 %3, $5\n nop\n"
                     "cop2 0x0280030\n nop\n nop"
                     ::"r"(a), "r"(b), "r"(c), "r"(z));
    __asm__ volatile("mfc2 %0, $12\n mfc2 %1, $13\n mfc2 %2, $14\n nop" : "=r"(s0), "=r"(s1), "=r"(s2));
    gp0(0x20000000 | colour);
    gp0(s0);
    gp0(s1);
    gp0(s2);
}

static void draw(int buffer, int c, int s) {
    int col, row, n = 0;
    int y0 = buffer * 240;
    gpu_draw_env(0, y0, 319, y0 + 239, 0, y0);
    gpu_fill(0, y0, 320, 240, rgb(0x10, 0x10, 0x20));
    gte_rotation(c, s);
    for (row = 0; row + 1 < ROWS; row++)
        for (col = 0; col + 1 < COLS; col++, n += 2) {
            u32 a = vertex(col, row), b = vertex(col + 1, row), d = vertex(col, row + 1), e = vertex(col + 1, row + 1);
            triangle(a, b, d, rgb(40 + n % 200, 255 - n, (n * 7) & 255));
            triangle(b, e, d, rgb(255 - n, 40 + n % 200, (n * 13) & 255));
        }
}

int main(void) {
    int frame, buffer = 0;
    /* cos and sin (4.12) of the camera's yaw; a constant step of about 5 degrees, so that an
       in-between frame's edges move by several pixels, well beyond a pixel of rounding. */
    int c = 4096, s = 0;
    const int dc = 4080, ds = 357;
    cop2_enable();
    gte_setup();
    gp1(0x00000000);
    gp1(0x08000001);             /* 320 x 240, NTSC, 15-bit */
    gp1(0x06C60260);
    gp1(0x07040010);
    draw(0, c, s);
    gp1(0x05000000);
    gp1(0x03000000);             /* display on */
    for (frame = 1; frame <= FRAMES; frame++) {
        int nc = (c * dc - s * ds) >> 12, ns = (s * dc + c * ds) >> 12;
        c = nc;
        s = ns;
        buffer ^= 1;
        draw(buffer, c, s);
        wait_vblank();
        wait_vblank();
        gp1(0x05000000 | (u32)(buffer * 240) << 10);
    }
    kit_exit(0);
}
