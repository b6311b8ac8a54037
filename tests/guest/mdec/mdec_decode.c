/* The MDEC through its ports and DMA: reset, tables, then one stream decoded as 24-bit colour,
   15-bit colour (bit 15 and signed), 8-bit signed and 4-bit monochrome, a 0-word decode and a
   decode cut inside a macroblock. Parameters go in by DMA channel 0 and pixels come out by
   channel 1, both in block mode with 32-word blocks. The result block carries the status word
   at each step; the pixels land at the MDEC_OUT_* addresses. */
#include "kit.h"
#include "mdec_guest.h"
#include "mdec_stream.h"

static u16 colour[MDEC_COLOUR_BLOCKS * 48 + 64] __attribute__((aligned(4)));
static u16 mono[MDEC_MONO_BLOCKS * 48 + 64] __attribute__((aligned(4)));
static u32 tables[32];
static u32 scale[32];

static void status(void) { kit_result_push(MDEC_CTRL); }

static void dma_block(int n, const void *addr, u32 words) {
    DMA_MADR(n) = (u32)addr & 0xFFFFFF;
    DMA_BCR(n) = (words / 32) << 16 | 32;
    DMA_CHCR(n) = n == 0 ? 0x01000201 : 0x01000200;
    while (DMA_CHCR(n) & 0x01000000) {
    }
}

/* Command word by the port, parameters by DMA 0, then (when out_words) pixels by DMA 1. */
static void run(u32 command, const void *params, u32 words, u32 out_addr, u32 out_words) {
    MDEC_DATA = command | words;
    status();
    if (words) dma_block(0, params, words);
    status();
    if (!out_words) return;
    dma_block(1, (const void *)out_addr, out_words);
    status();
}

int main(void) {
    int i, colour_n, mono_n;
    kit_result_begin();
    mdec_stream_parameter_words(tables, scale);
    colour_n = mdec_stream_make(colour, MDEC_COLOUR_BLOCKS, MDEC_COLOUR_SEED);
    mono_n = mdec_stream_make(mono, MDEC_MONO_BLOCKS, MDEC_MONO_SEED);

    MDEC_CTRL = 0x80000000;
    status();
    MDEC_CTRL = 0x60000000;
    status();
    DMA_DPCR |= 0x88;
    run(0x40000001, tables, 32, 0, 0);
    run(0x60000000, scale, 32, 0, 0);
    run(0x30000000, colour, (u32)colour_n / 2, MDEC_OUT_RGB24, MDEC_COLOUR_MACROBLOCKS * 192);
    run(0x3E000000, colour, (u32)colour_n / 2, MDEC_OUT_RGB15, MDEC_COLOUR_MACROBLOCKS * 128);
    run(0x2C000000, mono, (u32)mono_n / 2, MDEC_OUT_MONO8, MDEC_MONO_BLOCKS * 16);
    run(0x20000000, mono, (u32)mono_n / 2, MDEC_OUT_MONO4, MDEC_MONO_BLOCKS * 8);
    run(0x30000000, colour, 0, 0, 0);
    /* Six words through the port: the stream ends inside the first macroblock. */
    MDEC_DATA = 0x30000000 | MDEC_CUT_WORDS;
    for (i = 0; i < MDEC_CUT_WORDS; i++) MDEC_DATA = (u32)colour[2 * i] | (u32)colour[2 * i + 1] << 16;
    status();
    kit_result_end(1);
    kit_exit(0);
}
