/* The textures of the HD name-keyed program, made word for word the same by the program and by
   the host test that names a texture pack after them: a 4-bit texture with its palette, an
   8-bit block at the left of texture page 9 with its palette, a 15-bit texture, and a 4-bit
   texture drawn semi-transparently whose palette's upper half has bit 15 set. */
#ifndef HD_NAME_KEYED_TEXTURES_H
#define HD_NAME_KEYED_TEXTURES_H

/* VRAM places, in words and rows. */
#define HDN_TEX4_X 512   /* 64 x 32 texels: 16 words x 32 rows (texture page 8) */
#define HDN_TEX8_X 576   /* 128 x 64 texels: 64 words x 64 rows at the left of page 9 */
#define HDN_TEX15_X 768  /* 32 x 32 (page 12) */
#define HDN_CLUT4_Y 480
#define HDN_CLUT8_Y 481  /* 256 entries from column 0 */
#define HDN_TEXS_X 832   /* 64 x 32 texels: 16 words x 32 rows (texture page 13) */
#define HDN_CLUTS_Y 482
#define HDN_BACKGROUND_R 0x18
#define HDN_BACKGROUND_G 0x30
#define HDN_BACKGROUND_B 0x50

/* Where the program draws (screen pixels of a 320 x 240 frame), and the page texels it samples. */
#define HDN_ROW1_Y 8
#define HDN_ROW2_Y 120
#define HDN_SPRITE4_X 8      /* u 0..63, v 0..31 of page 8 */
#define HDN_SPRITE_PAGE_X 88 /* u 0..31, v 0..31 of page 9: inside one region */
#define HDN_SPRITE_TWO_X 136 /* u 64..127, v 0..31: two regions side by side */
#define HDN_SPRITE_HALF_X 8  /* u 16..47, v 32..63 (second row): half over the region at u 0..31 */
#define HDN_SPRITE15_X 56    /* u 0..31, v 0..31 of page 12 (second row) */
#define HDN_SPRITE_SEMI_X 120 /* u 0..63, v 0..31 of page 13 (second row), semi-transparent */

static unsigned short hdn_tex4_word(unsigned x, unsigned y) {
    unsigned w = 0, k;
    for (k = 0; k < 4; k++) w |= (((x * 4 + k) * 5 + y * 3 + (y >> 2)) & 15) << (4 * k);
    return (unsigned short)w;
}

static unsigned short hdn_clut4(unsigned i) { return (unsigned short)(((i * 2 + 1) & 31) | ((31 - i) & 31) << 5 | 6 << 10); }

static unsigned short hdn_clut8(unsigned i) { return (unsigned short)((i & 31) | ((i >> 5) * 4 + 1) << 5 | ((i * 7) & 31) << 10 | 0x4000); }

static unsigned short hdn_tex8_word(unsigned x, unsigned y) {
    const unsigned a = (x * 2 + y * 13) & 255, b = (x * 2 + 1 + y * 13 + 100) & 255;
    return (unsigned short)(a | b << 8);
}

static inline unsigned short hdn_texs_word(unsigned x, unsigned y) {
    unsigned w = 0, k;
    for (k = 0; k < 4; k++) w |= (((x * 4 + k) + y * 7) & 15) << (4 * k);
    return (unsigned short)w;
}

static inline unsigned short hdn_cluts(unsigned i) { return (unsigned short)((31 - i) | (i * 2) << 5 | 20 << 10 | (i >= 8 ? 0x8000 : 0)); }

/* Only the program draws it: the host test expects the console picture there. */
static inline unsigned short hdn_tex15_word(unsigned x, unsigned y) {
    return (unsigned short)((x & 31) | ((y * 3) & 31) << 5 | ((x ^ y) & 31) << 10 | 1);
}

#endif
