/* Textures for a name-keyed texture pack: in its first frame the program uploads a 4-bit
   texture with its palette, 8-bit texels into texture page 9 with their palette, and a 15-bit
   texture. Every frame after that it draws, into the buffer not shown, the background and five
   raw sprites: the 4-bit texture, an 8-bit one inside one region of the page, one over two
   regions side by side, one half over a region, and the 15-bit texture, then a second 4-bit
   texture semi-transparently; then it shows that
   buffer at the VBlank. It never uploads again. */
#include "gpu_guest.h"
#include "hd_name_keyed_textures.h"

#define I_STAT (*(volatile u32 *)0x1F801070)

static u16 s_words[64 * 64];

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

static void upload_all(void) {
    unsigned x, y, i;
    for (y = 0; y < 32; y++)
        for (x = 0; x < 16; x++) s_words[y * 16 + x] = hdn_tex4_word(x, y);
    gpu_upload(HDN_TEX4_X, 0, 16, 32, s_words);
    for (i = 0; i < 16; i++) s_words[i] = hdn_clut4(i);
    gpu_upload(0, HDN_CLUT4_Y, 16, 1, s_words);
    for (i = 0; i < 256; i++) s_words[i] = hdn_clut8(i);
    gpu_upload(0, HDN_CLUT8_Y, 256, 1, s_words);
    for (y = 0; y < 64; y++)
        for (x = 0; x < 64; x++) s_words[y * 64 + x] = hdn_tex8_word(x, y);
    gpu_upload(HDN_TEX8_X, 0, 64, 64, s_words);
    for (y = 0; y < 32; y++)
        for (x = 0; x < 32; x++) s_words[y * 32 + x] = hdn_tex15_word(x, y);
    gpu_upload(HDN_TEX15_X, 0, 32, 32, s_words);
    for (y = 0; y < 32; y++)
        for (x = 0; x < 16; x++) s_words[y * 16 + x] = hdn_texs_word(x, y);
    gpu_upload(HDN_TEXS_X, 0, 16, 32, s_words);
    for (i = 0; i < 16; i++) s_words[i] = hdn_cluts(i);
    gpu_upload(0, HDN_CLUTS_Y, 16, 1, s_words);
}

/* A raw textured rectangle of w x h texels from (u, v) of the page, colour mode depth; semi
   adds the page's blending (mode 0, the average) for texels with bit 15 set. */
static void sprite_as(int semi, int page, int depth, int clut_x, int clut_y, int u, int v, int x, int y, int w, int h) {
    gp0(0xE1000000 | (u32)page | (u32)depth << 7 | 1u << 10);
    gp0(semi ? 0x67808080 : 0x65808080);
    gp0(xy(x, y));
    gp0((u32)u | (u32)v << 8 | ((u32)(clut_x / 16) | (u32)clut_y << 6) << 16);
    gp0(xy(w, h));
}

static void sprite(int page, int depth, int clut_x, int clut_y, int u, int v, int x, int y, int w, int h) {
    sprite_as(0, page, depth, clut_x, clut_y, u, v, x, y, w, h);
}

static void draw(int buffer) {
    const int y0 = buffer * 240;
    gpu_draw_env(0, y0, 319, y0 + 239, 0, y0);
    gpu_fill(0, y0, 320, 240, rgb(HDN_BACKGROUND_R, HDN_BACKGROUND_G, HDN_BACKGROUND_B));
    sprite(8, 0, 0, HDN_CLUT4_Y, 0, 0, HDN_SPRITE4_X, HDN_ROW1_Y, 64, 32);
    sprite(9, 1, 0, HDN_CLUT8_Y, 0, 0, HDN_SPRITE_PAGE_X, HDN_ROW1_Y, 32, 32);
    sprite(9, 1, 0, HDN_CLUT8_Y, 64, 0, HDN_SPRITE_TWO_X, HDN_ROW1_Y, 64, 32);
    sprite(9, 1, 0, HDN_CLUT8_Y, 16, 32, HDN_SPRITE_HALF_X, HDN_ROW2_Y, 32, 32);
    sprite(12, 2, 0, 0, 0, 0, HDN_SPRITE15_X, HDN_ROW2_Y, 32, 32);
    sprite_as(1, 13, 0, 0, HDN_CLUTS_Y, 0, 0, HDN_SPRITE_SEMI_X, HDN_ROW2_Y, 64, 32);
}

int main(void) {
    int buffer = 0;
    gp1(0x00000000);
    gp1(0x08000001); /* 320 x 240, NTSC, 15-bit */
    gp1(0x06C60260);
    gp1(0x07040010);
    upload_all();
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
