/* The MDEC test material shared by the guest program and the host test that checks it: the
   quantisation and scale tables, and a seeded generator of run-length streams. Plain C with
   no library calls, so that both the guest compiler and the host compiler take it. */
#ifndef MDEC_STREAM_H
#define MDEC_STREAM_H

/* Cosine basis rows (8 rows of 8), as the decoder's scale command takes them. */
static const short mdec_stream_scale[64] = {
    23170, 23170, 23170, 23170, 23170, 23170, 23170, 23170,
    32137, 27245, 18204, 6393, -6393, -18204, -27245, -32137,
    30273, 12539, -12539, -30273, -30273, -12539, 12539, 30273,
    27245, -6393, -32137, -18204, 18204, 32137, 6393, -27245,
    23170, -23170, -23170, 23170, 23170, -23170, -23170, 23170,
    18204, -32137, 6393, 27245, -27245, -6393, 32137, -18204,
    12539, -30273, 30273, -12539, -12539, 30273, -30273, 12539,
    6393, -18204, 27245, -32137, 32137, -27245, 18204, -6393,
};

/* Luminance table, then chrominance table, by scan position. */
static inline unsigned char mdec_stream_quant(int table, int k) {
    return (unsigned char)(table ? 3 + (k * 5) % 23 : 2 + (k * 3) % 17);
}

/* The two quantisation tables as the set-tables command's 32 parameter words (four scan
   positions a word, low byte first), and the scale command's 32 words (two rows' entries a word). */
static inline void mdec_stream_parameter_words(unsigned *tables, unsigned *scale) {
    int i;
    for (i = 0; i < 16; i++) {
        int k = 4 * i;
        tables[i] = (unsigned)mdec_stream_quant(0, k) | (unsigned)mdec_stream_quant(0, k + 1) << 8 |
                    (unsigned)mdec_stream_quant(0, k + 2) << 16 | (unsigned)mdec_stream_quant(0, k + 3) << 24;
        tables[16 + i] = (unsigned)mdec_stream_quant(1, k) | (unsigned)mdec_stream_quant(1, k + 1) << 8 |
                         (unsigned)mdec_stream_quant(1, k + 2) << 16 | (unsigned)mdec_stream_quant(1, k + 3) << 24;
    }
    for (i = 0; i < 32; i++)
        scale[i] = (unsigned)(unsigned short)mdec_stream_scale[2 * i] |
                   (unsigned)(unsigned short)mdec_stream_scale[2 * i + 1] << 16;
}

#define MDEC_STREAM_END 0xFE00u

static inline unsigned mdec_stream_rand(unsigned *x) {
    *x = *x * 1103515245u + 12345u;
    return *x >> 16;
}

static inline unsigned short mdec_stream_word(int run_or_q, int value) {
    return (unsigned short)(((unsigned)run_or_q << 10) | ((unsigned)value & 0x3FF));
}

/* One block at out: a DC word, a few AC terms and the end mark. Kind 0 ends normally; kind 1
   runs to position 63 exactly (the end mark is then left over as filler); kind 2 jumps past
   63. Returns the halfwords written. */
static inline int mdec_stream_block(unsigned *x, unsigned short *out, int kind) {
    int n = 0, k = 0, terms = (int)(mdec_stream_rand(x) % 7), i, q, dc;
    q = 1 + (int)(mdec_stream_rand(x) % 12); /* one draw per statement: the order is fixed */
    dc = (int)(mdec_stream_rand(x) % 601) - 300;
    out[n++] = mdec_stream_word(q, dc);
    for (i = 0; i < terms && k < 40; i++) {
        int run = (int)(mdec_stream_rand(x) % 5);
        int value = (int)(mdec_stream_rand(x) % 41) - 20;
        out[n++] = mdec_stream_word(run, value);
        k += run + 1;
    }
    if (kind == 1) out[n++] = mdec_stream_word(62 - k, (int)(mdec_stream_rand(x) % 9) - 4);
    if (kind == 2) out[n++] = mdec_stream_word(63, 5);
    out[n++] = MDEC_STREAM_END;
    return n;
}

/* A stream of `blocks` blocks (at least 2) whose length is a multiple of 64 halfwords (whole
   32-word DMA blocks): end-mark filler goes before the last block, which always ends normally.
   out needs room for blocks * 48 + 64 halfwords. Returns the halfwords written. */
static inline int mdec_stream_make(unsigned short *out, int blocks, unsigned seed) {
    unsigned x = seed;
    int n = 0, b, pad;
    for (b = 0; b + 1 < blocks; b++) {
        unsigned r = mdec_stream_rand(&x) % 8;
        n += mdec_stream_block(&x, out + n, r == 0 ? 1 : r == 1 ? 2 : 0);
    }
    {
        unsigned short last[48];
        unsigned short *p = out + n;
        int m = mdec_stream_block(&x, last, 0), i;
        pad = (64 - (n + m) % 64) % 64;
        for (i = 0; i < pad; i++) *p++ = MDEC_STREAM_END;
        for (i = 0; i < m; i++) *p++ = last[i];
        n += pad + m;
    }
    return n;
}

#endif
