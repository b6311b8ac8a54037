/* A seeded stream of GP0 commands, sent through the data port and as DMA linked lists, for
   comparing renderers by the VRAM they leave: fills (wrapping at the VRAM edges), transfers,
   VRAM-to-VRAM copies overlapping both ways, the mask bit, draw modes, texture windows, areas
   and offsets, flat polygons and rectangles, sprites and 1:1 textured quads (raw or at the
   neutral colour). The shaded stream adds Gouraud and textured polygons, modulated colours and
   lines. Textures and colour tables are random words at x 640..1023. */
#ifndef GPU_RANDOM_H
#define GPU_RANDOM_H
#include "gpu_guest.h"

static u32 g_seed;
static u32 g_list[2048];
static int g_list_n, g_list_last;
static int g_in_list;
static u16 g_row[128 * 8];

static u32 rnd(void) {
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 17;
    g_seed ^= g_seed << 5;
    return g_seed;
}
static int range(int lo, int hi) { return lo + (int)(rnd() % (u32)(hi - lo + 1)); }
static int chance(int percent) { return (int)(rnd() % 100) < percent; }

/* Packets go to the port, or into the open linked list (one node each). */
static u32 g_packet[16];
static int g_packet_n;
static void put(u32 w) { g_packet[g_packet_n++] = w; }
static void send(void) {
    int i;
    if (!g_in_list) {
        for (i = 0; i < g_packet_n; i++) gp0(g_packet[i]);
    } else {
        if (g_list_last >= 0) g_list[g_list_last] |= ((u32)&g_list[g_list_n]) & 0xFFFFFF;
        g_list_last = g_list_n;
        g_list[g_list_n++] = (u32)g_packet_n << 24;
        for (i = 0; i < g_packet_n; i++) g_list[g_list_n++] = g_packet[i];
    }
    g_packet_n = 0;
}
static void list_begin(void) {
    g_in_list = 1;
    g_list_n = 0;
    g_list_last = -1;
}
static void list_end(void) {
    if (g_list_last >= 0) {
        g_list[g_list_last] |= 0xFFFFFF;
        dma2_list(g_list);
    }
    g_in_list = 0;
}

static u32 vertex(int cx, int cy, int extent) { return xy(cx + range(-extent, extent), cy + range(-extent, extent)); }
static u32 colour24(void) { return rnd() & 0xFFFFFF; }
static u32 clut_word(void) { return (u32)(range(40, 63) | range(0, 511) << 6) << 16; }
static u32 page_word(void) { return (u32)(range(10, 15) | range(0, 1) << 4 | range(0, 3) << 5 | range(0, 2) << 7) << 16; }

static void textures(void) {
    int y, i;
    for (y = 0; y < 512; y += 8) {
        int k;
        for (k = 0; k < 3; k++) {
            for (i = 0; i < 128 * 8; i++) g_row[i] = (u16)(chance(12) ? 0 : rnd());
            gpu_upload(640 + 128 * k, y, 128, 8, g_row);
        }
    }
}

static void state(void) {
    int x0, y0;
    switch (range(0, 4)) {
    case 0: put(0xE1000000 | (rnd() & 0x1FF)); break;   /* page, semi mode, depth; no dither */
    case 1: put(0xE2000000 | (chance(50) ? 0 : (rnd() & 0xFFFFF))); break;
    case 2: put(0xE6000000 | (rnd() & 3)); break;
    case 3:
        x0 = chance(40) ? 0 : range(0, 500);
        y0 = chance(40) ? 0 : range(0, 300);
        put(0xE3000000 | (u32)x0 | (u32)y0 << 10);
        send();
        put(0xE4000000 | (u32)(x0 + range(0, 523)) | (u32)(y0 + range(0, 211)) << 10);
        break;
    default: put(0xE5000000 | ((u32)range(-40, 40) & 0x7FF) | ((u32)range(-40, 40) & 0x7FF) << 11); break;
    }
    send();
}

/* Most writes land left of the textures, a few anywhere (and wrap at the VRAM edges). */
static int target_x(void) { return chance(10) ? range(0, 1023) : range(0, 620); }

static void fill(void) {
    int w = chance(2) ? range(1000, 1100) : range(0, 160), h = chance(2) ? range(500, 520) : range(0, 100);
    put(0x02000000 | colour24());
    put(xy(target_x() & ~15, range(0, 511)));
    put(xy(w & 0x3FF, h & 0x1FF));
    send();
}

static void copy(void) {
    int sx = range(0, 1023), sy = range(0, 511), dx, dy;
    if (chance(50)) {
        dx = (sx + range(-24, 24)) & 1023;
        dy = (sy + range(-24, 24)) & 511;
    } else {
        dx = target_x();
        dy = range(0, 511);
    }
    put(0x80000000);
    put(xy(sx, sy));
    put(xy(dx, dy));
    put(xy(range(1, 160), range(1, 96)));
    send();
}

static void transfer(void) {
    int w = range(1, 40), h = range(1, 16), i;
    for (i = 0; i < w * h; i++) g_row[i] = (u16)rnd();
    gpu_upload(target_x(), range(0, 511), w, h, g_row);
}

static void flat_polygon(void) {
    int cx = range(-20, 650), cy = range(-20, 530), quad = chance(50), i;
    put((quad ? 0x28000000 : 0x20000000) | (chance(40) ? 0x02000000 : 0) | colour24());
    for (i = 0; i < (quad ? 4 : 3); i++) put(vertex(cx, cy, 60));
    send();
}

static void flat_rect(void) {
    static const u32 kinds[4] = {0x60000000, 0x68000000, 0x70000000, 0x78000000};
    u32 k = kinds[range(0, 3)];
    put(k | (chance(40) ? 0x02000000 : 0) | colour24());
    put(xy(range(-20, 650), range(-20, 530)));
    if (k == 0x60000000) put(xy(range(0, 90), range(0, 90)));
    send();
}

/* Sprites and 1:1 quads: raw (bit 24) or modulated at the neutral colour unless shaded. */
static u32 texture_colour(int shaded) { return shaded && chance(50) ? colour24() : 0x808080; }

static void sprite(int shaded) {
    static const u32 kinds[4] = {0x64000000, 0x6C000000, 0x74000000, 0x7C000000};
    u32 k = kinds[range(0, 3)] | (chance(30) ? 0x01000000 : 0) | (chance(40) ? 0x02000000 : 0);
    put(k | texture_colour(shaded));
    put(xy(range(-20, 650), range(-20, 530)));
    put(clut_word() | (u32)range(0, 255) | (u32)range(0, 255) << 8);
    if ((k & 0x18000000) == 0) put(xy(range(1, 90), range(1, 90)));
    send();
}

static void quad11(int shaded) {
    int x = range(-20, 600), y = range(-20, 480), w = range(1, 64), h = range(1, 64);
    int u = range(0, 255 - w), v = range(0, 255 - h), flip = chance(30);
    int ul = flip ? u + w : u, ur = flip ? u : u + w;
    put(0x2C000000 | (chance(30) ? 0x01000000 : 0) | (chance(40) ? 0x02000000 : 0) | texture_colour(shaded));
    put(xy(x, y));
    put(clut_word() | (u32)ul | (u32)v << 8);
    put(xy(x + w, y));
    put(page_word() | (u32)ur | (u32)v << 8);
    put(xy(x, y + h));
    put((u32)ul | (u32)(v + h) << 8);
    put(xy(x + w, y + h));
    put((u32)ur | (u32)(v + h) << 8);
    send();
}

static void gouraud(void) {
    int cx = range(-20, 650), cy = range(-20, 530), quad = chance(50), i;
    put((quad ? 0x38000000 : 0x30000000) | (chance(40) ? 0x02000000 : 0) | colour24());
    put(vertex(cx, cy, 60));
    for (i = 1; i < (quad ? 4 : 3); i++) {
        put(colour24());
        put(vertex(cx, cy, 60));
    }
    send();
}

static void textured_polygon(void) {
    int cx = range(-20, 650), cy = range(-20, 530), quad = chance(50), shaded = chance(50), i;
    int u = range(40, 215), v = range(40, 215);
    put((shaded ? 0x34000000 : 0x24000000) | (quad ? 0x08000000 : 0) | (chance(30) ? 0x01000000 : 0) |
        (chance(40) ? 0x02000000 : 0) | colour24());
    for (i = 0; i < (quad ? 4 : 3); i++) {
        if (i && shaded) put(colour24());
        put(vertex(cx, cy, 60));
        put((i == 0 ? clut_word() : i == 1 ? page_word() : 0) | (u32)(u + range(-40, 40)) |
            (u32)(v + range(-40, 40)) << 8);
    }
    send();
}

static void line(void) {
    int cx = range(-20, 650), cy = range(-20, 530), shaded = chance(50), poly = chance(30), n = poly ? range(3, 5) : 2, i;
    put((shaded ? 0x50000000 : 0x40000000) | (poly ? 0x08000000 : 0) | (chance(40) ? 0x02000000 : 0) | colour24());
    put(vertex(cx, cy, 80));
    for (i = 1; i < n; i++) {
        if (shaded) put(colour24());
        put(vertex(cx, cy, 80));
    }
    if (poly) put(0x55555555);
    send();
}

static void command(int shaded) {
    int roll = range(0, 99);
    if (shaded && roll >= 60) {
        if (roll < 75) gouraud();
        else if (roll < 90) textured_polygon();
        else line();
    } else if (roll < 12) state();
    else if (roll < 20) fill();
    else if (roll < 27) copy();
    else if (roll < 32) transfer();
    else if (roll < 48) flat_polygon();
    else if (roll < 60) flat_rect();
    else if (roll < 80) sprite(shaded);
    else quad11(shaded);
}

/* Runs the stream: count commands, a quarter of them through linked lists of up to 16 nodes. */
static void gpu_random_run(u32 seed, int count, int shaded) {
    int i = 0;
    g_seed = seed;
    gp1(0x00000000);
    gp0(0xE1000000);
    gpu_draw_env(0, 0, 1023, 511, 0, 0);
    textures();
    while (i < count) {
        if (chance(25)) {
            int n = range(1, 16), k;
            list_begin();
            for (k = 0; k < n && i < count; k++, i++) command(shaded);   /* transfers go through the port */
            list_end();
        } else {
            command(shaded);
            i++;
        }
    }
}
#endif
