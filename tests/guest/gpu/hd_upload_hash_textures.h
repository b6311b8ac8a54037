/* The textures of the HD upload-hash program, made word for word the same by the program and by
   the host test that builds texture packs for it: a 4-bit texture with two palettes, an 8-bit
   one with its palette, four 15-bit ones and a block that overwrites half of the third. */
#ifndef HD_UPLOAD_HASH_TEXTURES_H
#define HD_UPLOAD_HASH_TEXTURES_H

/* VRAM places, in words and rows. */
#define HDU_TEX4_X 512   /* 64 x 64 texels: 16 words x 64 rows (texture page 8) */
#define HDU_TEX8_X 576   /* 64 x 64 texels: 32 words x 64 rows (page 9) */
#define HDU_TEX15_X 640  /* four of 32 x 32 at (640, 0), (672, 0), (640, 32), (672, 32) (page 10) */
#define HDU_CLUT_Y 480
#define HDU_CLUT_A_X 0
#define HDU_CLUT_B_X 16
#define HDU_CLUT8_Y 481  /* 256 entries from column 0 */
#define HDU_HALF_X 640   /* 32 x 16 words over the bottom half of the third 15-bit texture */
#define HDU_HALF_Y 48
#define HDU_BACKGROUND_R 0x18
#define HDU_BACKGROUND_G 0x30
#define HDU_BACKGROUND_B 0x50

/* Where the program draws each texture (screen pixels of a 320 x 240 frame). */
#define HDU_SPRITE4A_X 8
#define HDU_SPRITE4B_X 80
#define HDU_SPRITE8_X 152
#define HDU_SPRITES_TOP_Y 8
#define HDU_SPRITE15_X(n) (8 + 40 * (n))
#define HDU_SPRITE15_Y 96

/* 4-bit texel indices, four to a word; index 0 is used (its palette entries are not zero). */
static inline unsigned short hdu_tex4_word(unsigned x, unsigned y) {
    unsigned w = 0, k;
    for (k = 0; k < 4; k++) w |= (((x * 4 + k) * 3 + y * 5 + (y >> 3)) & 15) << (4 * k);
    return (unsigned short)w;
}

static inline unsigned short hdu_clut_a(unsigned i) { return (unsigned short)(((i * 2 + 1) & 31) | ((31 - i) & 31) << 5 | 4 << 10); }
static inline unsigned short hdu_clut_b(unsigned i) { return (unsigned short)(7 | ((i * 2) & 31) << 5 | ((i + 9) & 31) << 10); }

/* 8-bit palette: 256 different colours, none of them 0. */
static inline unsigned short hdu_clut8(unsigned i) { return (unsigned short)((i & 31) | ((i >> 5) * 4 + 1) << 5 | ((i * 7) & 31) << 10 | 0x4000); }

static inline unsigned short hdu_tex8_word(unsigned x, unsigned y) {
    const unsigned a = (x * 2 + y * 11) & 255, b = (x * 2 + 1 + y * 11 + 128) & 255;
    return (unsigned short)(a | b << 8);
}

/* Texture n (0..3) of 15 bits; the first has a few texels of 0 (transparent on the console). */
static inline unsigned short hdu_tex15_word(unsigned n, unsigned x, unsigned y) {
    if (n == 0 && (x + 2 * y) % 11 == 0) return 0;
    return (unsigned short)(((x + n * 7) & 31) | ((y + n * 3) & 31) << 5 | ((x ^ y ^ (n * 9)) & 31) << 10);
}

static inline unsigned short hdu_half_word(unsigned x, unsigned y) { return (unsigned short)(0x1F | ((x + y) & 31) << 10); }

#endif
