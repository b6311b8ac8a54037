/* What the 24-bit picture program and its host test agree on: the picture's run-length stream,
   made by a seeded generator (plain C, for the guest compiler and the host's alike), and where
   the two decoded copies land in VRAM. The picture is 320 x 240 in 20 stripes of 16 columns, each
   15 macroblocks from top to bottom, as movie frames are laid out. */
#ifndef SDK_MDEC24_H
#define SDK_MDEC24_H

#define SDK_MDEC24_STRIPES 20
#define SDK_MDEC24_STRIPE_MACROBLOCKS 15
#define SDK_MDEC24_STRIPE_WORDS (16 * 240 * 3 / 4)   /* 24-bit pixels of a stripe */
#define SDK_MDEC24_DMA_X 0                           /* copy read by DMA channel 1 */
#define SDK_MDEC24_CPU_X 480                         /* copy read by the CPU */
#define SDK_MDEC24_MAX_HALFWORDS 16384

static inline unsigned sdk_mdec24_rand(unsigned *x) {
    *x = *x * 1103515245u + 12345u;
    return *x >> 16;
}

static inline unsigned short sdk_mdec24_word(int high6, int value) {
    return (unsigned short)(((unsigned)high6 << 10) | ((unsigned)value & 0x3FF));
}

/* One block: its DC with quantiser scale q, up to three AC terms, the end mark. */
static inline int sdk_mdec24_block(unsigned *x, unsigned short *out, int q, int dc) {
    int n = 0, k = 0, i, terms = (int)(sdk_mdec24_rand(x) % 4);
    out[n++] = sdk_mdec24_word(q, dc);
    for (i = 0; i < terms; i++) {
        const int run = (int)(sdk_mdec24_rand(x) % 6);
        const int value = (int)(sdk_mdec24_rand(x) % 61) - 30;
        k += run + 1;
        if (k > 40) break;
        out[n++] = sdk_mdec24_word(run, value);
    }
    out[n++] = 0xFE00;
    return n;
}

/* The whole picture, padded with end marks to whole 32-word DMA blocks. Blue-to-red across,
   dark-to-light down, with texture from the AC terms. Returns the halfwords. */
static inline int sdk_mdec24_stream(unsigned short *out) {
    unsigned x = 0x5EED24u;
    int n = 0, s, m, b;
    for (s = 0; s < SDK_MDEC24_STRIPES; s++) {
        for (m = 0; m < SDK_MDEC24_STRIPE_MACROBLOCKS; m++) {
            n += sdk_mdec24_block(&x, out + n, 4, s * 12 - 120);   /* Cr */
            n += sdk_mdec24_block(&x, out + n, 4, 110 - s * 11);   /* Cb */
            for (b = 0; b < 4; b++) n += sdk_mdec24_block(&x, out + n, 2, m * 16 - 110 + b * 4);
        }
    }
    while (n % 64) out[n++] = 0xFE00;
    return n;
}

#endif
