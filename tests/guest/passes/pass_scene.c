/* A scene for render passes: each frame writes its camera angle (Q16 of a turn) into a RAM
   word, then its drawing routine reads that word and draws three coloured triangles turned by
   it into the back buffer. A plug-in can run the drawing span again at another angle. The TTY
   names the span and the word; after 300 frames (PASS_SCENE_FRAMES) a RAM checksum is the result.
   Built with PASS_SCENE_CAMERA, every frame is drawn at that angle: a still of the scene. */
#include "../gpu/gpu_guest.h"

#ifdef PASS_SCENE_CAMERA
#define CAMERA_AT(frame) PASS_SCENE_CAMERA
#else
#define CAMERA_AT(frame) ((u32)(frame) * 1024u)
#endif
#ifndef PASS_SCENE_FRAMES
#define PASS_SCENE_FRAMES 300
#endif

#define I_STAT (*(volatile u32 *)0x1F801070)

volatile u32 g_camera;   /* the angle the drawing reads */
int g_buffer;
u32 g_drawn;             /* triangles drawn, all frames */

void scene_span(void);   /* pass_span.S: calls scene_draw between its two labels */
extern char scene_span_start[], scene_span_stop[];
extern char loop_span_start[], loop_span_stop[], cd_span_start[], cd_span_stop[], spu_span_start[], spu_span_stop[];

/* Routines only a pass runs: a loop that never ends, a read of the CD-ROM status, SPU register
   stores and an SPU DMA start. */
void fault_endless(void) {
    for (;;) g_drawn++;
}
u32 fault_cd_status(void) { return *(volatile u8 *)0x1F801800; }
void fault_spu(void) {
    *(volatile u16 *)0x1F801C00 = 0x3FFF;             /* voice 0 volume left */
    *(volatile u16 *)0x1F801DAA = 0xC000;             /* SPUCNT on */
    *(volatile u32 *)0x1F8010C0 = 0x00020000;         /* channel 4 address */
    *(volatile u32 *)0x1F8010C4 = 0x00010010;         /* one block of 16 words */
    *(volatile u32 *)0x1F8010C8 = 0x01000201;         /* start, RAM to SPU */
}

static void put_span(const char *name, const char *start, const char *stop) {
    kit_puts(name);
    kit_puts(" ");
    kit_put_hex((u32)start);
    kit_puts(" ");
    kit_put_hex((u32)stop);
    kit_puts("\n");
}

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

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

void scene_draw(void) {
    const int step = (int)(g_camera >> 10);   /* 64 steps a turn */
    const int y0 = g_buffer * 240;
    int k;
    gpu_draw_env(0, y0, 319, y0 + 239, 0, y0);
    gpu_fill(0, y0, 320, 240, rgb(0x08, 0x10, 0x30));
    for (k = 0; k < 3; k++) {
        const int a = step + k * 21;
        const int x1 = 160 + (100 * cos_q12(a) >> 12), y1 = 120 + (100 * sin_q12(a) >> 12);
        const int x2 = 160 + (100 * cos_q12(a + 8) >> 12), y2 = 120 + (100 * sin_q12(a + 8) >> 12);
        gp0(0x20000000 | rgb(0xF0 - k * 0x50, 0x40 + k * 0x50, 0x30 + k * 0x40));
        gp0(xy(160, 120));
        gp0(xy(x1, y1));
        gp0(xy(x2, y2));
        g_drawn++;
    }
}

int main(void) {
    int frame;
    u32 sum = 0;
    const u32 *ram = (const u32 *)0x80010000;
    gp1(0x00000000);
    gp1(0x08000001);   /* 320 x 240, NTSC, 15-bit */
    gp1(0x06C60260);
    gp1(0x07040010);
    kit_puts("word ");
    kit_put_hex((u32)&g_camera);
    kit_puts("\n");
    put_span("scene", scene_span_start, scene_span_stop);
    put_span("loop", loop_span_start, loop_span_stop);
    put_span("cd", cd_span_start, cd_span_stop);
    put_span("spu", spu_span_start, spu_span_stop);
    gp1(0x03000000);
    for (frame = 0; frame < PASS_SCENE_FRAMES; frame++) {
        g_buffer ^= 1;
        g_camera = CAMERA_AT(frame);
        scene_span();
        wait_vblank();
        gp1(0x05000000 | (u32)(g_buffer * 240) << 10);
    }
    for (frame = 0; frame < 0x4000; frame++) sum = sum * 31u + ram[frame];
    kit_result_begin();
    kit_result_push(g_drawn);
    kit_result_push(g_camera);
    kit_result_push(sum);
    kit_result_end(g_drawn == 3u * PASS_SCENE_FRAMES);
    kit_exit(0);
}
