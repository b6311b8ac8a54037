/* A sample uploaded the way a bare-metal program made on the console uploads it: SPUCNT set to
   DMA-write transfers, channel 4's MADR and BCR (0x02CD0004: 717 blocks of 4 words) and CHCR
   (0x01000201, start in sync mode 1) written, and only then DPCR (0x00080000, channel 4
   enabled). The program waits for SPUSTAT bit 10 to clear, sets the volumes, the reverb and
   voice 0 with word writes and keys the voice on with a word write. The sample is one sine
   period of 28 samples per ADPCM block (the last block ends it), played at pitch
   SPU_DMA_LATE_PITCH: a note of SPU_DMA_LATE_PITCH * 44100 / 4096 / 28 Hz. Then an empty loop
   until psxrun's --frames ends the run. */
#include "spu_guest.h"
#include "spu_dma_late.h"

#define WORD(a) (*(volatile u32 *)(0x1F800000u + (a)))

static u16 sample[SPU_DMA_LATE_BLOCKS * 8];

int main(void) {
    /* Nibbles of one sine period, 28 samples, shift 0 filter 0 (sample = nibble << 12). */
    static const u8 nib[28] = {0, 2, 3, 5, 6, 7, 7, 7, 7, 6, 5, 3, 2, 0, 0, 14, 13, 11, 10, 9, 9, 9, 9, 10, 11, 13, 14, 0};
    int b, i;
    for (b = 0; b < SPU_DMA_LATE_BLOCKS; b++) {
        u16 *block = &sample[8 * b];
        block[0] = (u16)((b == SPU_DMA_LATE_BLOCKS - 1 ? 0x01 : 0x00) << 8);   /* the last block ends the note */
        for (i = 0; i < 7; i++)
            block[1 + i] = (u16)(nib[4 * i] | nib[4 * i + 1] << 4 | nib[4 * i + 2] << 8 | nib[4 * i + 3] << 12);
    }

    SPU_CNT = 0xC020;                       /* enabled, unmuted, transfers by DMA write */
    SPU_REG(0x1DAC) = 0x0004;               /* transfer control: plain 16-bit writes */
    SPU_TADDR = SPU_DMA_LATE_ADDR >> 3;
    DMA4_MADR = (u32)sample & 0xFFFFFF;
    DMA4_BCR = 0x02CD0004;
    DMA4_CHCR = 0x01000201;
    DMA_DPCR = 0x00080000;
    while (SPU_STAT & 0x0400) {
    }

    WORD(0x1D80) = 0x3FFF3FFF;              /* main volume left and right */
    WORD(0x1D84) = 0x00000000;              /* reverb output volume */
    WORD(0x1D98) = 0x00000000;              /* no voice into the reverb */
    WORD(0x1DA0) = 0xF0000000;              /* reverb work area at 0x78000 */
    WORD(0x1C00) = 0x3FFF3FFF;              /* voice 0: volume left and right */
    WORD(0x1C04) = (u32)(SPU_DMA_LATE_ADDR >> 3) << 16 | SPU_DMA_LATE_PITCH;
    WORD(0x1C08) = 0x1FC0u << 16 | 0x000F;  /* ADSR: fast attack, sustain held */
    WORD(0x1C0C) = (u32)(SPU_DMA_LATE_ADDR >> 3) << 16;
    WORD(0x1D88) = 0x00000001;              /* key on voice 0 */
    for (;;) {
    }
    return 0;
}
