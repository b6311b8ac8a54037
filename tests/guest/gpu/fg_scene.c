/* A scene for frame generation. The camera stands inside a ring wall of 720 flat triangles,
   each its own colour and projected with RTPT, and turns about the Y axis by 5 degrees each guest
   frame; at any angle the wall's front half (over 200 triangles) reaches past every screen edge.
   Over it lie a fixed HUD rectangle and a HUD bar of two flat 2-D triangles that slides 4 px a
   frame, to and fro. Double-buffered, each frame is shown for FG_SCENE_VBLANKS VBlanks (two, 30
   frames a second, unless told); the wall is drawn 64 px past the picture's sides too. After
   FG_SCENE_FRAMES frames the last frame's wall is drawn once more, without the HUD, into the
   hidden buffer (where a VRAM dump shows every edge of it), and the program exits.
   FG_SCENE_PHASE (0..3) draws every frame k as it stands at k + phase / 4: the camera and the bar
   in between two frames. */
#include "gpu_guest.h"

#ifndef FG_SCENE_PHASE
#define FG_SCENE_PHASE 0
#endif
#ifndef FG_SCENE_FRAMES
#define FG_SCENE_FRAMES 90
#endif
#ifndef FG_SCENE_VBLANKS
#define FG_SCENE_VBLANKS 2
#endif

#define I_STAT (*(volatile u32 *)0x1F801070)
#define SEGS 72          /* ring segments of 5 degrees */
#define ROWS 5
#define RADIUS 2000
#define ROW_H 320
#define TURN 288         /* angles count quarter frames: 1.25 degrees each */
#define BAR_Y 212
#define DISPLAY_X 64     /* the buffers' left edge; the drawing area reaches 64 px past both sides */

/* sin of 0..90 degrees in 1.25-degree steps, 4.12. */
static const short k_sin[73] = {
    0,    89,   179,  268,  357,  446,  535,  623,  711,  799,  887,  974,  1060, 1146, 1232,
    1317, 1401, 1485, 1567, 1650, 1731, 1812, 1891, 1970, 2048, 2125, 2201, 2276, 2349, 2422,
    2493, 2564, 2633, 2701, 2767, 2832, 2896, 2959, 3020, 3080, 3138, 3194, 3250, 3303, 3355,
    3406, 3455, 3502, 3547, 3591, 3633, 3674, 3712, 3749, 3784, 3818, 3849, 3879, 3906, 3932,
    3956, 3979, 3999, 4017, 4034, 4048, 4061, 4072, 4080, 4087, 4092, 4095, 4096};

static int sin_of(int a) {
    a %= TURN;
    if (a < 0) a += TURN;
    if (a <= 72) return k_sin[a];
    if (a <= 144) return k_sin[144 - a];
    if (a <= 216) return -k_sin[a - 144];
    return -k_sin[TURN - a];
}
static int cos_of(int a) { return sin_of(a + 72); }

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

/* No translation (the camera is at the origin), centre 160,120, projection distance 400. */
static void gte_setup(void) {
    u32 zero = 0, ofx = 160 << 16, ofy = 120 << 16, h = 400;
    __asm__ volatile("ctc2 %0, $5\n ctc2 %0, $6\n ctc2 %0, $7\n ctc2 %1, $24\n ctc2 %2, $25\n ctc2 %3, $26\n nop"
                     ::"r"(zero), "r"(ofx), "r"(ofy), "r"(h));
}

/* Rotation about Y: [c 0 s; 0 1 0; -s 0 c] in 4.12. */
static void gte_rotation(int c, int s) {
    u32 w0 = (u32)c & 0xFFFF, w1 = (u32)s & 0xFFFF, w2 = 4096, w3 = (u32)-s & 0xFFFF, w4 = (u32)c & 0xFFFF;
    __asm__ volatile("ctc2 %0, $0\n ctc2 %1, $1\n ctc2 %2, $2\n ctc2 %3, $3\n ctc2 %4, $4\n nop"
                     ::"r"(w0), "r"(w1), "r"(w2), "r"(w3), "r"(w4));
}

static void triangle(u32 a, u32 az, u32 b, u32 bz, u32 c, u32 cz, u32 colour) {
    u32 s0, s1, s2;
    __asm__ volatile("mtc2 %0, $0\n mtc2 %1, $1\n mtc2 %2, $2\n mtc2 %3, $3\n mtc2 %4, $4\n mtc2 %5, $5\n nop\n"
                     "cop2 0x0280030\n nop\n nop"
                     ::"r"(a), "r"(az), "r"(b), "r"(bz), "r"(c), "r"(cz));
    __asm__ volatile("mfc2 %0, $12\n mfc2 %1, $13\n mfc2 %2, $14\n nop" : "=r"(s0), "=r"(s1), "=r"(s2));
    gp0(0x20000000 | colour);
    gp0(s0);
    gp0(s1);
    gp0(s2);
}

/* Triangle n's colour: a distinct 15-bit colour for each of the ring's triangles. */
static u32 wall_colour(int n) {
    u32 v = ((u32)n * 10007u + 1234u) & 0x7FFF;
    return rgb((int)(v & 31) << 3, (int)(v >> 5 & 31) << 3, (int)(v >> 10 & 31) << 3);
}

/* The bar's offset at quarter frame u: 1 px a quarter frame, turning at whole frames. */
static int bar_offset(int u) {
    int w = u % 480;
    return w <= 240 ? w : 480 - w;
}

static void draw(int buffer, int u, int hud) {
    int seg, row;
    int y0 = buffer * 240, x;
    /* Past the sides too: a frame's list then holds what an in-between camera turns into view. */
    gpu_draw_env(0, y0, DISPLAY_X + 383, y0 + 239, DISPLAY_X, y0);
    gpu_fill(DISPLAY_X, y0, 320, 240, rgb(0x10, 0x10, 0x20));
    /* The camera looks along +Z turned by u quarter steps: camera space is the world turned back. */
    gte_rotation(cos_of(u), -sin_of(u));
    for (seg = 0; seg < SEGS; seg++) {
        int rel = (4 * seg + 2 - u) % TURN, a = 4 * seg, b = 4 * seg + 4;
        int ax, az, bx, bz;
        if (rel < 0) rel += TURN;
        if (rel >= TURN / 2) rel -= TURN;
        if (rel < -42 || rel > 42) continue;   /* behind or far to the side: never on screen */
        ax = (RADIUS * sin_of(a) + 2048) >> 12;
        az = (RADIUS * cos_of(a) + 2048) >> 12;
        bx = (RADIUS * sin_of(b) + 2048) >> 12;
        bz = (RADIUS * cos_of(b) + 2048) >> 12;
        for (row = 0; row < ROWS; row++) {
            int top = row * ROW_H - ROWS * ROW_H / 2, n = 2 * (seg * ROWS + row);
            u32 p = xy(ax, top), q = xy(bx, top), r = xy(ax, top + ROW_H), s = xy(bx, top + ROW_H);
            triangle(p, (u32)az, q, (u32)bz, r, (u32)az, wall_colour(n));
            triangle(q, (u32)bz, s, (u32)bz, r, (u32)az, wall_colour(n + 1));
        }
    }
    if (!hud) return;
    /* HUD: a fixed rectangle, and the bar of two flat triangles without the GTE. */
    gp0(0x60000000 | rgb(248, 248, 248));
    gp0(xy(8, 8));
    gp0(xy(72, 16));
    x = 16 + bar_offset(u);
    gp0(0x20000000 | rgb(248, 0, 248));
    gp0(xy(x, BAR_Y));
    gp0(xy(x + 48, BAR_Y));
    gp0(xy(x, BAR_Y + 8));
    gp0(0x20000000 | rgb(248, 0, 248));
    gp0(xy(x + 48, BAR_Y));
    gp0(xy(x + 48, BAR_Y + 8));
    gp0(xy(x, BAR_Y + 8));
}

int main(void) {
    int frame, vblank, buffer = 0;
    cop2_enable();
    gte_setup();
    gp1(0x00000000);
    gp1(0x08000001);             /* 320 x 240, NTSC, 15-bit */
    gp1(0x06C60260);
    gp1(0x07040010);
    draw(0, FG_SCENE_PHASE, 1);
    gp1(0x05000000 | DISPLAY_X);
    gp1(0x03000000);             /* display on */
    for (frame = 1; frame <= FG_SCENE_FRAMES; frame++) {
        buffer ^= 1;
        draw(buffer, 4 * frame + FG_SCENE_PHASE, 1);
        for (vblank = 0; vblank < FG_SCENE_VBLANKS; vblank++) wait_vblank();
        gp1(0x05000000 | DISPLAY_X | (u32)(buffer * 240) << 10);
    }
    draw(buffer ^ 1, 4 * FG_SCENE_FRAMES + FG_SCENE_PHASE, 0);
    kit_exit(0);
}
