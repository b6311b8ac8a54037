/* Plays a "movie" as a game does: each new picture is drawn into the shown buffer right after a
   VBlank, one MDEC decode runs (DMA in, DMA out) as a movie's frame decode would, and the picture
   stays for 10 VBlanks. Eight pictures of grey cells (fmv_hd_frames.h), then the program exits.
   Built with FMV_DEPTH24 the display is 24-bit, as a movie's is, and each picture is uploaded
   as 24-bit pixels of the same greys; with FMV_LOOP the movie plays again and again. */
#include "gpu_guest.h"
#include "../mdec/mdec_guest.h"
#include "../mdec/mdec_stream.h"
#include "fmv_hd_frames.h"

#define I_STAT (*(volatile u32 *)0x1F801070)

static u16 stream[MDEC_COLOUR_BLOCKS * 48 + 64] __attribute__((aligned(4)));
static u32 tables[32];
static u32 scale[32];

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

static void dma_block(int n, const void *addr, u32 words) {
    DMA_MADR(n) = (u32)addr & 0xFFFFFF;
    DMA_BCR(n) = (words / 32) << 16 | 32;
    DMA_CHCR(n) = n == 0 ? 0x01000201 : 0x01000200;
    while (DMA_CHCR(n) & 0x01000000) {
    }
}

static void mdec_setup(void) {
    mdec_stream_parameter_words(tables, scale);
    MDEC_CTRL = 0x80000000;
    MDEC_CTRL = 0x60000000;
    DMA_DPCR |= 0x88;
    MDEC_DATA = 0x40000001 | 32;
    dma_block(0, tables, 32);
    MDEC_DATA = 0x60000000 | 32;
    dma_block(0, scale, 32);
}

static void mdec_decode_one(unsigned seed) {
    int n = mdec_stream_make(stream, MDEC_COLOUR_BLOCKS, seed);
    MDEC_DATA = 0x30000000 | (u32)n / 2;
    dma_block(0, stream, (u32)n / 2);
    dma_block(1, (const void *)MDEC_OUT_RGB24, MDEC_COLOUR_MACROBLOCKS * 192);
}

#ifdef FMV_DEPTH24
/* The picture as 24-bit pixels: a cell of 20 pixels is 60 bytes, 15 words of its grey. */
static void draw_picture(unsigned k) {
    unsigned i, j = 0, w, y;
    gp0(0xA0000000);
    gp0(xy(0, 0));
    gp0(xy(480, 240));   /* 320 pixels of 3 bytes: 480 VRAM words a row */
    for (y = 0; y < 240; y++) {
        while ((j + 1) * 240 / FMV_GRID_H <= y) j++;   /* rows cut at j * 240 / 9, as drawn */
        for (i = 0; i < FMV_GRID_W; i++) {
            const u32 c5 = fmv_cell5(k, i, j), grey = c5 << 3 | c5 >> 2;
            for (w = 0; w < 15; w++) gp0(grey * 0x01010101u);
        }
    }
}
#else
static void draw_picture(unsigned k) {
    unsigned i, j;
    for (j = 0; j < FMV_GRID_H; j++) {
        int y0 = (int)(j * 240 / FMV_GRID_H), y1 = (int)((j + 1) * 240 / FMV_GRID_H);
        for (i = 0; i < FMV_GRID_W; i++) {
            int v = (int)fmv_cell5(k, i, j) << 3;
            gp0(0x60000000 | rgb(v, v, v));   /* monochrome rectangle */
            gp0(xy((int)i * 20, y0));
            gp0(xy(20, y1 - y0));
        }
    }
}
#endif

int main(void) {
    unsigned k;
    int frame;
    gp1(0x00000000);
#ifdef FMV_DEPTH24
    gp1(0x08000011);             /* 320 x 240, NTSC, 24-bit */
#else
    gp1(0x08000001);             /* 320 x 240, NTSC, 15-bit */
#endif
    gp1(0x06C60260);
    gp1(0x07040010);
    gp1(0x05000000);
    gpu_draw_env(0, 0, 319, 239, 0, 0);
    mdec_setup();
    for (k = 0; k < FMV_FRAMES; k++) {
        wait_vblank();
        draw_picture(k);
        mdec_decode_one(MDEC_COLOUR_SEED + k);
        if (k == 0) gp1(0x03000000);   /* display on */
        for (frame = 1; frame < FMV_VBLANKS_EACH; frame++) wait_vblank();
#ifdef FMV_LOOP
        if (k == FMV_FRAMES - 1) k = (unsigned)-1;
#endif
    }
    wait_vblank();
    kit_exit(0);
}
