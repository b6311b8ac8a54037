/* A GTE-projected world under a HUD, sent as one ordering table by linked-list DMA: each frame
 * three flat quads whose corners the GTE projects go into entries 2 to 4 of an 8-entry table,
 * and the HUD - two bars at the top corners, a centre piece and a textured 16 x 16 sprite at
 * the bottom left - is built in its own packet buffer (ws_hud_packets.S) linked after the
 * table's last entry. The result block holds the frame number. */
#include "ws_gte.h"

#define I_STAT (*(volatile u32 *)0x1F801070)
#define GPU_READ_STAT (*(volatile u32 *)0x1F801814)
#define OT_LEN 8

extern u32 ws_hud_packets[];

static u32 ot[OT_LEN];
static u32 world[3][6];
static u16 texture[16 * 16];

static void gpu_ready(void) {
    while (!(GPU_READ_STAT & 0x04000000)) {
    }
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

static u32 link(const u32 *next) { return (u32)next & 0xFFFFFF; }

/* A quad of world width 80 and height 80 centred at world X cx, into ordering-table entry rank. */
static void world_quad(u32 *p, int cx, u32 colour, int rank) {
    p[0] = 5u << 24 | (ot[rank] & 0xFFFFFF);
    p[1] = 0x28000000 | colour;
    p[2] = project(cx - 40, -40);
    p[3] = project(cx + 40, -40);
    p[4] = project(cx - 40, 40);
    p[5] = project(cx + 40, 40);
    ot[rank] = link(p);
}

static u32 *rect(u32 *p, int x, int y, int w, int h, u32 colour) {
    p[0] = 0x60000000 | colour;
    p[1] = xy(x, y);
    p[2] = xy(w, h);
    return p + 3;
}

/* The HUD as one node: the four pieces and the texture page of the sprite. */
static void hud(void) {
    u32 *p = ws_hud_packets + 1;
    p = rect(p, 20, 12, 40, 10, rgb(240, 200, 40));    /* left bar */
    p = rect(p, 260, 12, 40, 10, rgb(80, 200, 240));   /* right bar */
    p = rect(p, 150, 220, 20, 8, rgb(240, 240, 240));  /* centre piece */
    *p++ = 0xE100010A;                                  /* page X 640, 15-bit */
    *p++ = 0x7D808080;                                  /* raw 16 x 16 sprite */
    *p++ = xy(24, 196);
    *p++ = 0;
    ws_hud_packets[0] = (u32)(p - ws_hud_packets - 1) << 24 | 0xFFFFFF;
    ot[OT_LEN - 1] = (ot[OT_LEN - 1] & 0xFF000000) | link(ws_hud_packets);
}

static void texture_setup(void) {
    int i;
    for (i = 0; i < 16 * 16; i++) texture[i] = ((i >> 4) + (i & 15)) & 4 ? c15(31, 8, 8) : c15(8, 31, 8);
    gpu_ready();
    gpu_upload(640, 0, 16, 16, texture);
}

int main(void) {
    u32 frame;
    kit_result_begin();
    cop2_enable();
    gte_setup();
    gp1(0x00000000);
    gp1(0x08000001);   /* 320 x 240 */
    gp1(0x06C60260);
    gp1(0x07046C10);
    gp1(0x03000000);
    texture_setup();
    for (frame = 0;; frame++) {
        const int top = (frame & 1) * 240;   /* drawn while the other buffer is shown */
        int i;
        gpu_ready();
        gpu_draw_env(0, top, 319, top + 239, 0, top);
        gpu_ready();
        gpu_fill(0, top, 320, 240, rgb(16, 32, 64));
        for (i = OT_LEN - 1; i >= 0; i--) ot[i] = i + 1 < OT_LEN ? link(&ot[i + 1]) : 0xFFFFFF;
        world_quad(world[0], -200, rgb(200, 60, 60), 2);
        world_quad(world[1], 0, rgb(60, 200, 60), 3);
        world_quad(world[2], 200, rgb(60, 60, 200), 4);
        hud();
        dma2_list(ot);
        gpu_ready();
        KIT_RESULT->values[0] = frame;
        KIT_RESULT->count = 1;
        kit_result_end(1);
        wait_vblank();
        gp1(0x05000000 | (u32)top << 10);
    }
}
