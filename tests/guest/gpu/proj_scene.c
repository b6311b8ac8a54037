/* The render-pass angle scene drawn through the GTE: every frame the camera angle (Q16 of a
   turn) becomes a console matrix in RAM, a turn about the view axis with a translation that
   drifts, so the matrix changes every frame; the drawing span loads that matrix into the GTE and
   projects the three coloured triangles with RTPT into the back buffer. A plug-in can run the
   span again under another matrix. The result block names the span and the matrix first; after
   60 frames it holds the triangles drawn and a RAM checksum. */
#include "gpu_guest.h"

#define I_STAT (*(volatile u32 *)0x1F801070)
#define FRAMES 60

/* Nine 1.3.12 rotation elements row by row, padding, three translation words. */
struct console_matrix {
    short r[9];
    short pad;
    int t[3];
};

struct console_matrix g_matrix;
int g_buffer;
u32 g_drawn;

void scene_span(void);   /* proj_span.S: calls scene_draw between its two labels */
extern char scene_span_start[], scene_span_stop[];

static const short k_sin[64] = {
    0, 401, 799, 1189, 1567, 1931, 2276, 2598,
    2896, 3166, 3406, 3612, 3784, 3920, 4017, 4076,
    4096, 4076, 4017, 3920, 3784, 3612, 3406, 3166,
    2896, 2598, 2276, 1931, 1567, 1189, 799, 401,
    0, -401, -799, -1189, -1567, -1931, -2276, -2598,
    -2896, -3166, -3406, -3612, -3784, -3920, -4017, -4076,
    -4096, -4076, -4017, -3920, -3784, -3612, -3406, -3166,
    -2896, -2598, -2276, -1931, -1567, -1189, -799, -401,
};

static int sin_q12(int i) { return k_sin[i & 63]; }
static int cos_q12(int i) { return k_sin[(i + 16) & 63]; }

static void cop2_enable(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr |= 0x40000000;
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" ::"r"(sr));
}

/* Screen centre (160, 120) and a projection plane at the scene's depth. */
static void gte_screen(void) {
    u32 ofx = 160u << 16, ofy = 120u << 16, h = 500;
    __asm__ volatile("ctc2 %0, $24\n ctc2 %1, $25\n ctc2 %2, $26\n nop" ::"r"(ofx), "r"(ofy), "r"(h));
}

/* The frame's matrix: a turn by the camera angle about the view axis, drifting sideways. */
static void camera_matrix(u32 camera, int frame) {
    const int step = (int)(camera >> 10);   /* 64 steps a turn */
    const int c = cos_q12(step), s = sin_q12(step);
    g_matrix.r[0] = (short)c;
    g_matrix.r[1] = (short)-s;
    g_matrix.r[2] = 0;
    g_matrix.r[3] = (short)s;
    g_matrix.r[4] = (short)c;
    g_matrix.r[5] = 0;
    g_matrix.r[6] = 0;
    g_matrix.r[7] = 0;
    g_matrix.r[8] = 4096;
    g_matrix.t[0] = (frame & 15) * 2 - 16;
    g_matrix.t[1] = 0;
    g_matrix.t[2] = 500;
}

static void gte_load_matrix(const volatile struct console_matrix *m) {
    u32 w0 = (u16)m->r[0] | (u32)(u16)m->r[1] << 16, w1 = (u16)m->r[2] | (u32)(u16)m->r[3] << 16;
    u32 w2 = (u16)m->r[4] | (u32)(u16)m->r[5] << 16, w3 = (u16)m->r[6] | (u32)(u16)m->r[7] << 16;
    u32 w4 = (u16)m->r[8];
    u32 tx = (u32)m->t[0], ty = (u32)m->t[1], tz = (u32)m->t[2];
    __asm__ volatile("ctc2 %0, $0\n ctc2 %1, $1\n ctc2 %2, $2\n ctc2 %3, $3\n ctc2 %4, $4\n nop"
                     ::"r"(w0), "r"(w1), "r"(w2), "r"(w3), "r"(w4));
    __asm__ volatile("ctc2 %0, $5\n ctc2 %1, $6\n ctc2 %2, $7\n nop" ::"r"(tx), "r"(ty), "r"(tz));
}

/* One triangle of the scene: the centre and two points on its circle, one nearer, one farther. */
static void triangle(int k) {
    const int a = k * 21;
    const u32 v0 = xy(0, 0), z0 = 0;
    const u32 v1 = xy(100 * cos_q12(a) >> 12, 100 * sin_q12(a) >> 12), z1 = 60;
    const u32 v2 = xy(100 * cos_q12(a + 8) >> 12, 100 * sin_q12(a + 8) >> 12), z2 = (u32)-60 & 0xFFFF;
    u32 s0, s1, s2;
    __asm__ volatile("mtc2 %0, $0\n mtc2 %1, $1\n mtc2 %2, $2\n mtc2 %3, $3\n mtc2 %4, $4\n mtc2 %5, $5\n nop\n"
                     "cop2 0x0280030\n nop\n nop"
                     ::"r"(v0), "r"(z0), "r"(v1), "r"(z1), "r"(v2), "r"(z2));
    __asm__ volatile("mfc2 %0, $12\n mfc2 %1, $13\n mfc2 %2, $14\n nop" : "=r"(s0), "=r"(s1), "=r"(s2));
    gp0(0x20000000 | rgb(0xF0 - k * 0x50, 0x40 + k * 0x50, 0x30 + k * 0x40));
    gp0(s0);
    gp0(s1);
    gp0(s2);
    g_drawn++;
}

void scene_draw(void) {
    const int y0 = g_buffer * 240;
    int k;
    gte_load_matrix(&g_matrix);
    gpu_draw_env(0, y0, 319, y0 + 239, 0, y0);
    gpu_fill(0, y0, 320, 240, rgb(0x08, 0x10, 0x30));
    for (k = 0; k < 3; k++) triangle(k);
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

int main(void) {
    int frame;
    u32 sum = 0;
    const u32 *ram = (const u32 *)0x80010000;
    kit_result_begin();
    kit_result_push((u32)scene_span_start);
    kit_result_push((u32)scene_span_stop);
    kit_result_push((u32)&g_matrix);
    cop2_enable();
    gte_screen();
    gp1(0x00000000);
    gp1(0x08000001);   /* 320 x 240, NTSC, 15-bit */
    gp1(0x06C60260);
    gp1(0x07040010);
    gp1(0x03000000);
    for (frame = 0; frame < FRAMES; frame++) {
        g_buffer ^= 1;
        camera_matrix((u32)frame * 1024u, frame);
        scene_span();
        wait_vblank();
        gp1(0x05000000 | (u32)(g_buffer * 240) << 10);
    }
    for (frame = 0; frame < 0x4000; frame++) sum = sum * 31u + ram[frame];
    kit_result_push(g_drawn);
    kit_result_push(sum);
    kit_result_end(g_drawn == 3 * FRAMES);
    kit_exit(0);
}
