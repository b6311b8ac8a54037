/* Display, frame packets and the moving shape. Two 320 x 240 buffers at VRAM rows 0 and 256:
   each frame's packets go into a linked list in RAM (a header word per packet: its length and
   the address of the next) that DMA channel 2 hands to GP0; the buffer is shown at the next
   VBlank. The shape's 32 x 32 texture (15-bit texels) lies at VRAM x 704. */
#include "demo.h"
#include "../gpu/gpu_guest.h"

#define BUFFER_Y(b) ((b) * 256)
#define LIST_WORDS 4096
#define LIST_END 0x00FFFFFF
#define SHAPE_PAGE (11 | 2 << 7)        /* x 704, y 0, 15-bit texels */
#define SHAPE_RADIUS 40

static u32 s_list[LIST_WORDS];
static u32 *s_at, *s_last;
static int s_drawing;                   /* the buffer being drawn */
static int s_display_on;

/* sin(i * pi / 128) * 4096 for a quarter circle. */
static const short k_quarter_sine[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};

/* angle: 256 to the turn. */
static int sine(int angle) {
    angle &= 255;
    if (angle <= 64) return k_quarter_sine[angle];
    if (angle <= 128) return k_quarter_sine[128 - angle];
    if (angle <= 192) return -k_quarter_sine[angle - 128];
    return -k_quarter_sine[256 - angle];
}
static int cosine(int angle) { return sine(angle + 64); }

/* A checkerboard of 8-texel squares, light and deep blue, with a white border. Bit 15 keeps
   the dark texels from being transparent. */
static void shape_texture(void) {
    static u16 texels[32 * 32];
    int x, y;
    for (y = 0; y < 32; y++)
        for (x = 0; x < 32; x++) {
            u16 c = ((x >> 3) ^ (y >> 3)) & 1 ? c15(28, 28, 31) : c15(2, 4, 14);
            if (x == 0 || y == 0 || x == 31 || y == 31) c = c15(31, 31, 31);
            texels[y * 32 + x] = (u16)(c | 0x8000);
        }
    gpu_upload(704, 0, 32, 32, texels);
}

void gpu_start(void) {
    gp1(0x00000000);                    /* reset: display off */
    gp1(0x08000001);                    /* 320 x 240, NTSC, 15-bit */
    gp1(0x06C60260);
    gp1(0x07040010);
    gp1(0x05000000 | (u32)BUFFER_Y(1) << 10);
    gp0(0xE1000600);                    /* dither, drawing to the displayed area allowed */
    gp0(0xE2000000);
    gp0(0xE6000000);
    shape_texture();
    s_drawing = 0;
}

void frame_begin(void) {
    const int y0 = BUFFER_Y(s_drawing);
    s_at = s_list;
    s_last = 0;
    gpu_draw_env(0, y0, 319, y0 + 239, 0, y0);
    gpu_fill(0, y0, 320, 240, rgb(0, 0, 0));
}

u32 *packet(int words) {
    u32 *tag = s_at;
    if (s_at + words + 2 > s_list + LIST_WORDS) return 0;
    *tag = (u32)words << 24 | LIST_END;
    if (s_last) *s_last = (*s_last & 0xFF000000) | ((u32)tag & 0xFFFFFF);
    s_last = tag;
    s_at += words + 1;
    return tag + 1;
}

void frame_end(void) {
    if (s_last) dma2_list(s_list);
}

void frame_show(void) {
    gp1(0x05000000 | (u32)BUFFER_Y(s_drawing) << 10);
    if (!s_display_on) {
        gp1(0x03000000);
        s_display_on = 1;
    }
    s_drawing ^= 1;
}

/* A square that turns and bounces inside x 40..279, y 68..179: four corners with their own
   colours (Gouraud) over the checkerboard. */
void shape_draw(int frame) {
    static const u32 colours[4] = {0x0000FF, 0x00FF40, 0xFF8000, 0xFFFFFF};
    static const u32 uv[4] = {0x0000, 0x001F, 0x1F00, 0x1F1F};
    /* The corners in the order the quad takes them: a, a + 90, a + 270, a + 180 degrees. */
    static const int corner_angle[4] = {0, 64, 192, 128};
    const int span_x = 240 - 2 * SHAPE_RADIUS, span_y = 112 - 2 * SHAPE_RADIUS;
    int px = (frame * 2) % (2 * span_x), py = frame % (2 * span_y), k;
    const int angle = frame * 2;
    u32 *p = packet(12);
    if (!p) return;
    if (px > span_x) px = 2 * span_x - px;
    if (py > span_y) py = 2 * span_y - py;
    px += 40 + SHAPE_RADIUS;
    py += 68 + SHAPE_RADIUS;
    for (k = 0; k < 4; k++) {
        const int a = angle + 32 + corner_angle[k];
        const int x = px + cosine(a) * SHAPE_RADIUS / 4096, y = py + sine(a) * SHAPE_RADIUS / 4096;
        p[3 * k] = (k == 0 ? 0x3C000000 : 0) | colours[k];
        p[3 * k + 1] = xy(x, y);
        p[3 * k + 2] = uv[k] | (k == 1 ? (u32)SHAPE_PAGE << 16 : 0);
    }
}
