/* Textures for an upload-hash texture pack: in its first frame the program uploads a 4-bit
   64 x 64 texture with two palettes (A and B), an 8-bit one with its palette and four 15-bit
   32 x 32 ones, then overwrites the bottom half of the third. Every frame after that it draws,
   into the buffer not shown, the background and each texture as a raw sprite (the 4-bit one
   once per palette), then shows that buffer at the VBlank. It never uploads again. */
#include "gpu_guest.h"
#include "hd_upload_hash_textures.h"

#define I_STAT (*(volatile u32 *)0x1F801070)

static u16 s_words[64 * 64];

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

static void upload_tex4(void) {
    unsigned x, y;
    for (y = 0; y < 64; y++)
        for (x = 0; x < 16; x++) s_words[y * 16 + x] = hdu_tex4_word(x, y);
    gpu_upload(HDU_TEX4_X, 0, 16, 64, s_words);
}

static void upload_palettes(void) {
    unsigned i;
    for (i = 0; i < 16; i++) s_words[i] = hdu_clut_a(i);
    gpu_upload(HDU_CLUT_A_X, HDU_CLUT_Y, 16, 1, s_words);
    for (i = 0; i < 16; i++) s_words[i] = hdu_clut_b(i);
    gpu_upload(HDU_CLUT_B_X, HDU_CLUT_Y, 16, 1, s_words);
    for (i = 0; i < 256; i++) s_words[i] = hdu_clut8(i);
    gpu_upload(0, HDU_CLUT8_Y, 256, 1, s_words);
}

static void upload_tex8(void) {
    unsigned x, y;
    for (y = 0; y < 64; y++)
        for (x = 0; x < 32; x++) s_words[y * 32 + x] = hdu_tex8_word(x, y);
    gpu_upload(HDU_TEX8_X, 0, 32, 64, s_words);
}

static void upload_tex15(unsigned n) {
    unsigned x, y;
    for (y = 0; y < 32; y++)
        for (x = 0; x < 32; x++) s_words[y * 32 + x] = hdu_tex15_word(n, x, y);
    gpu_upload(HDU_TEX15_X + 32 * (n & 1), 32 * (n >> 1), 32, 32, s_words);
}

static void upload_half(void) {
    unsigned x, y;
    for (y = 0; y < 16; y++)
        for (x = 0; x < 32; x++) s_words[y * 32 + x] = hdu_half_word(x, y);
    gpu_upload(HDU_HALF_X, HDU_HALF_Y, 32, 16, s_words);
}

/* A raw textured rectangle of w x h texels from (u, v) of the page, colour mode depth. */
static void sprite(int page, int depth, int clut_x, int clut_y, int u, int v, int x, int y, int w, int h) {
    gp0(0xE1000000 | (u32)page | (u32)depth << 7 | 1u << 10);
    gp0(0x65808080);
    gp0(xy(x, y));
    gp0((u32)u | (u32)v << 8 | ((u32)(clut_x / 16) | (u32)clut_y << 6) << 16);
    gp0(xy(w, h));
}

static void draw(int buffer) {
    const int y0 = buffer * 240;
    int n;
    gpu_draw_env(0, y0, 319, y0 + 239, 0, y0);
    gpu_fill(0, y0, 320, 240, rgb(HDU_BACKGROUND_R, HDU_BACKGROUND_G, HDU_BACKGROUND_B));
    sprite(8, 0, HDU_CLUT_A_X, HDU_CLUT_Y, 0, 0, HDU_SPRITE4A_X, HDU_SPRITES_TOP_Y, 64, 64);
    sprite(8, 0, HDU_CLUT_B_X, HDU_CLUT_Y, 0, 0, HDU_SPRITE4B_X, HDU_SPRITES_TOP_Y, 64, 64);
    sprite(9, 1, 0, HDU_CLUT8_Y, 0, 0, HDU_SPRITE8_X, HDU_SPRITES_TOP_Y, 64, 64);
    for (n = 0; n < 4; n++) sprite(10, 2, 0, 0, 32 * (n & 1), 32 * (n >> 1), HDU_SPRITE15_X(n), HDU_SPRITE15_Y, 32, 32);
}

int main(void) {
    int buffer = 0;
    unsigned n;
    gp1(0x00000000);
    gp1(0x08000001); /* 320 x 240, NTSC, 15-bit */
    gp1(0x06C60260);
    gp1(0x07040010);
    upload_tex4();
    upload_palettes();
    upload_tex8();
    for (n = 0; n < 4; n++) upload_tex15(n);
    upload_half();
    draw(0);
    gp1(0x05000000);
    gp1(0x03000000); /* display on */
    for (;;) {
        buffer ^= 1;
        draw(buffer);
        wait_vblank();
        gp1(0x05000000 | (u32)(buffer * 240) << 10);
    }
}
