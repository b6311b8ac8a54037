/* A 24-bit picture sample as SDK programs show one: the MDEC's tables set, the whole picture's
   run-length stream sent by DMA channel 0 in 32-word blocks (as DecDCTin sends it), then the
   picture taken back one 16-column stripe at a time and put into VRAM by DMA (as LoadImage),
   the display in 24-bit colour. Twice: first each stripe read by DMA channel 1 in 32-word
   blocks (as DecDCTout), then, after the stream again, each stripe read by the CPU from the
   data register, the status tested before every word; its 8 x 8 blocks put back in rows as a
   program reading by the CPU must. Then the status must say the output is empty: the last
   word emptied it. Prints the stripes each way got; a wait that runs into
   its limit ends that way's count.

   Built with SDK_MDEC24_MOVIE it is a movie between two stretches of play, for two netplay
   peers: each VBlank both pads are polled by SIO and move a sprite each (as the netplay guest
   does, the VBlank polled with interrupts off); from frame MOVIE_FIRST for MOVIE_FRAMES frames the display is in 24-bit colour, the
   picture is decoded by DMA every frame and the disc's MOVIE.XA (found in the volume's root
   directory) streams its XA channel 1 (the drive polled: Setfilter, Setmode XA and filter,
   ReadS); then a Pause and play again. Every
   256 frames it prints its state; it never exits. */
#include "sdk.h"
#include "sdk_mdec24.h"
#include "../mdec/mdec_stream.h"

#define LIMIT 400000
#define EMPTY 0x80000000u

static u16 s_stream[SDK_MDEC24_MAX_HALFWORDS] __attribute__((aligned(4)));
static u32 s_stripe[SDK_MDEC24_STRIPE_WORDS];

static int dma_done(int channel) {
    int t;
    for (t = 0; (DMA_CHCR(channel) & DMA_BUSY) && t < LIMIT; t++) {
    }
    return t < LIMIT;
}

static void tables(void) {
    u32 quant[32], scale[32];
    int i;
    mdec_stream_parameter_words(quant, scale);
    MDEC_DATA = 0x40000001;
    for (i = 0; i < 32; i++) MDEC_DATA = quant[i];
    MDEC_DATA = 0x60000000;
    for (i = 0; i < 32; i++) MDEC_DATA = scale[i];
}

static void send_stream(int halfwords) {
    MDEC_DATA = 0x30000000 | (u32)(halfwords / 2);   /* decode, 24-bit, unsigned */
    DMA_MADR(0) = (u32)s_stream & 0xFFFFFF;
    DMA_BCR(0) = (u32)(halfwords / 64) << 16 | 32;
    DMA_CHCR(0) = 0x01000201;
}

#ifndef SDK_MDEC24_MOVIE
static u32 s_raster[SDK_MDEC24_STRIPE_WORDS];

/* The CPU reads a macroblock as its four 8 x 8 blocks Y1..Y4, each row by row: 6 words a row
   of 8 pixels, 48 a block. In rows of 16 pixels (12 words) they are Y1|Y2 over Y3|Y4. */
static void blocks_to_rows(void) {
    int mb, blk, row, w;
    for (mb = 0; mb < SDK_MDEC24_STRIPE_MACROBLOCKS; mb++) {
        const u32 *in = s_stripe + mb * 192;
        u32 *out = s_raster + mb * 192;
        for (blk = 0; blk < 4; blk++)
            for (row = 0; row < 8; row++)
                for (w = 0; w < 6; w++) out[((blk / 2) * 8 + row) * 12 + (blk % 2) * 6 + w] = in[blk * 48 + row * 6 + w];
    }
}

#endif

static int read_by_dma(void) {
    int s;
    for (s = 0; s < SDK_MDEC24_STRIPES; s++) {
        DMA_MADR(1) = (u32)s_stripe & 0xFFFFFF;
        DMA_BCR(1) = (u32)(SDK_MDEC24_STRIPE_WORDS / 32) << 16 | 32;
        DMA_CHCR(1) = 0x01000200;
        if (!dma_done(1)) return s;
        sdk_load_image(SDK_MDEC24_DMA_X + s * 24, 0, 24, 240, s_stripe);
    }
    return s;
}

#ifndef SDK_MDEC24_MOVIE
/* Waits while the status says the output FIFO is empty: 0 when that ran into the limit. */
static int output_there(void) {
    int t;
    for (t = 0; (MDEC_CTRL & EMPTY) && t < LIMIT; t++) {
    }
    return t < LIMIT;
}

static int read_by_cpu(void) {
    int s, i;
    for (s = 0; s < SDK_MDEC24_STRIPES; s++) {
        for (i = 0; i < SDK_MDEC24_STRIPE_WORDS; i++) {
            if (!output_there()) return s;
            s_stripe[i] = MDEC_DATA;
        }
        blocks_to_rows();
        sdk_load_image(SDK_MDEC24_CPU_X + s * 24, 0, 24, 240, s_raster);
    }
    return s;
}
#endif

#ifdef SDK_MDEC24_MOVIE
#ifndef MOVIE_FIRST
#define MOVIE_FIRST 600
#endif
#ifndef MOVIE_FRAMES
#define MOVIE_FRAMES 120
#endif

#define SIO_DATA (*(volatile u8 *)0x1F801040)
#define SIO_STAT (*(volatile u16 *)0x1F801044)
#define SIO_CTRL (*(volatile u16 *)0x1F80104A)
#define I_STAT IO32(0x1F801070)
#define I_MASK IO32(0x1F801074)
#define CD_INDEX (*(volatile u8 *)0x1F801800)
#define CD_REG1 (*(volatile u8 *)0x1F801801)
#define CD_REG2 (*(volatile u8 *)0x1F801802)
#define CD_REG3 (*(volatile u8 *)0x1F801803)

#define PAD_UP 0x0010
#define PAD_RIGHT 0x0020
#define PAD_DOWN 0x0040
#define PAD_LEFT 0x0080

struct sprite {
    int x, y;
};

/* One byte with SIO0: its answer, bit 8 set when the pad acknowledged it. */
static u32 sio_xchg(u8 b) {
    int n;
    u32 rx, ack = 0;
    I_STAT = ~0x80u;
    SIO_DATA = b;
    for (n = 0; n < 4000 && !(SIO_STAT & 2); n++) {
    }
    rx = SIO_DATA;
    for (n = 0; n < 4000; n++)
        if (I_STAT & 0x80) {
            ack = 0x100;
            break;
        }
    I_STAT = ~0x80u;
    SIO_CTRL = (u16)(SIO_CTRL | 0x10);
    return rx | ack;
}

static void poll_pad(int port, u8 out[7]) {
    static const u8 poll[] = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    int i;
    for (i = 0; i < 7; i++) out[i] = 0xFF;
    SIO_CTRL = (u16)(0x1003 | (port ? 0x2000 : 0));
    for (i = 0; i < (int)sizeof poll; i++) {
        const u32 a = sio_xchg(poll[i]);
        if (i >= 2) out[i - 2] = (u8)a;
        if (!(a & 0x100)) break;
    }
    SIO_CTRL = 0;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void move(struct sprite *s, const u8 p[7]) {
    const u32 buttons = p[0] | p[1] << 8;
    if (!(buttons & PAD_LEFT)) s->x -= 2;
    if (!(buttons & PAD_RIGHT)) s->x += 2;
    if (!(buttons & PAD_UP)) s->y -= 2;
    if (!(buttons & PAD_DOWN)) s->y += 2;
    s->x = clamp(s->x, 0, 304);
    s->y = clamp(s->y, 0, 224);
}

static void fill(u32 colour, int x, int y, int w, int h) {
    GPU_GP0 = 0x02000000u | colour;
    GPU_GP0 = (u32)y << 16 | (u32)x;
    GPU_GP0 = (u32)h << 16 | (u32)w;
}

/* A drive command by polling (the drive's interrupt stays masked): its first answer's type. */
static int cd_command(u8 cmd, const u8 *params, int n) {
    int i, t = 0;
    CD_INDEX = 0;
    for (i = 0; i < n; i++) CD_REG2 = params[i];
    CD_REG1 = cmd;
    CD_INDEX = 1;
    for (i = 0; i < LIMIT && !t; i++) t = CD_REG3 & 7;
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    return t;
}

/* Answers of the stream (an end-of-file INT4, a Pause's INT2) acknowledged as they come. */
static void cd_drain(void) {
    CD_INDEX = 1;
    if (CD_REG3 & 7) CD_REG3 = 0x1F;
}

/* The second answer of a command (a data interrupt of a sector still arriving skipped). */
static int cd_second(void) {
    int i, t = 0;
    do {
        CD_INDEX = 1;
        for (i = 0, t = 0; i < LIMIT * 8 && !t; i++) t = CD_REG3 & 7;
        CD_REG3 = 0x1F;
    } while (t == 1);
    return t;
}

static void cd_setloc(int lba) {
    const int abs = lba + 150;
    u8 msf[3];
    msf[0] = (u8)((abs / 4500 / 10) << 4 | abs / 4500 % 10);
    msf[1] = (u8)((abs / 75 % 60 / 10) << 4 | abs / 75 % 60 % 10);
    msf[2] = (u8)((abs % 75 / 10) << 4 | abs % 75 % 10);
    cd_command(0x02, msf, 3);
}

static u8 s_sector[2048] __attribute__((aligned(4)));

/* One 2048-byte sector by ReadN, its bytes taken from the data FIFO; 1 when it came. */
static int cd_read(int lba) {
    int i, t = 0;
    cd_setloc(lba);
    if (cd_command(0x06, 0, 0) != 3) return 0;
    CD_INDEX = 1;
    for (i = 0; i < LIMIT * 8 && !t; i++) t = CD_REG3 & 7;
    if (t == 1) {
        CD_INDEX = 0;
        CD_REG3 = 0x80;
        for (i = 0; i < 2048; i++) s_sector[i] = CD_REG2;
    }
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    if (cd_command(0x09, 0, 0) == 3) cd_second();
    return t == 1;
}

static u32 le32(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

/* The first sector of a file of the root directory, found by the program's own reads (its
   polling loops in its own code, where a rollback may resume them); -1 when it is not there. */
static int find_file(const char *name, int len) {
    u32 at;
    int i;
    if (cd_command(0x0A, 0, 0) != 3 || cd_second() != 2) return -1;   /* Init: the disc spun up */
    if (!cd_read(16)) return -1;
    if (!cd_read((int)le32(s_sector + 156 + 2))) return -1;
    for (at = 0; at + 33 < 2048 && s_sector[at];) {
        const u8 *rec = s_sector + at;
        if (rec[32] >= len) {
            for (i = 0; i < len && rec[33 + i] == (u8)name[i]; i++) {
            }
            if (i == len) return (int)le32(rec + 2);
        }
        at += rec[0];
    }
    return -1;
}

static void xa_start(int lba) {
    static const u8 filter[2] = {1, 1};
    static const u8 mode[1] = {0x48};   /* XA-ADPCM, filtered */
    cd_command(0x0D, filter, 2);
    cd_command(0x0E, mode, 1);
    cd_setloc(lba);
    cd_command(0x1B, 0, 0);
}

int main(void) {
    const int halfwords = sdk_mdec24_stream(s_stream);
    int lba = -1;
    struct sprite a = {64, 112}, b = {240, 112};
    u32 frame, rng = 0x12345678u;
    u8 p1[7], p2[7];
    int i;
    sdk_display(0);
    MDEC_CTRL = 0x80000000;
    MDEC_CTRL = 0x60000000;
    DMA_DPCR |= 0x88;
    tables();
    /* The VBlank is polled as the netplay guest polls it and the drive as well: both run in the
       program's own code, where a rollback resumes them, not in the kernel's calls. */
    I_MASK = 0;
    for (frame = 1;; frame++) {
        while (!(I_STAT & 1)) {
        }
        I_STAT = ~1u;
        poll_pad(0, p1);
        poll_pad(1, p2);
        move(&a, p1);
        move(&b, p2);
        rng = rng * 1103515245u + 12345u + frame;
        for (i = 0; i < 7; i++) rng = (rng ^ p1[i]) * 16777619u ^ p2[i];
        cd_drain();
        /* The drive works only while the 24-bit display is on: every seat then waits for the
           others' inputs and no snapshot of its work is loaded. */
        if (frame == MOVIE_FIRST) {
            sdk_display(1);
            lba = find_file("MOVIE.XA;1", 10);
            if (lba > 0) xa_start(lba);
            printf("movie lba %d\n", lba);
        }
        if (frame >= MOVIE_FIRST && frame < MOVIE_FIRST + MOVIE_FRAMES) {
            send_stream(halfwords);
            read_by_dma();
            dma_done(0);
        } else {
            fill(0x000000, 0, 0, 320, 240);
            fill(0x0000FF, a.x, a.y, 16, 16);
            fill(0xFF0000, b.x, b.y, 16, 16);
        }
        if (frame == MOVIE_FIRST + MOVIE_FRAMES) {
            if (cd_command(0x09, 0, 0) == 3) cd_second();
            sdk_display(0);
            printf("movie end frame %d\n", (int)frame);
        }
        if ((frame & 255) == 0) printf("netplay frame=%08x rng=%08x\n", frame, rng);
    }
}
#else
int main(void) {
    const int halfwords = sdk_mdec24_stream(s_stream);
    int by_dma, by_cpu;
    sdk_vsync_init();
    sdk_display(1);
    MDEC_CTRL = 0x80000000;
    MDEC_CTRL = 0x60000000;
    DMA_DPCR |= 0x88;
    tables();

    send_stream(halfwords);
    by_dma = read_by_dma();
    dma_done(0);

    send_stream(halfwords);
    by_cpu = read_by_cpu();
    dma_done(0);
    printf("stripes dma %d cpu %d, then %s\n", by_dma, by_cpu, (MDEC_CTRL & EMPTY) ? "empty" : "not empty");
    sdk_vsync();
    exit_b0(0);
}
#endif
