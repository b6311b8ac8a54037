/* A steady sound for the host audio output: voice 0 loops a 28-sample ADPCM block (a stepped
   sine, one period per block) at pitch 0x0800, voice 1 the same block more quietly at pitch
   0x0B51. Together they repeat only every 114,688 samples, so a stretch of the output has one
   place in the run. Then an empty loop (which idle skip passes in large steps) until psxrun's
   --frames ends the run, or, built with SPU_TONE_VBLANKS, that many VBlanks and the kit's exit
   (a session of the program ends there). */
#include "spu_guest.h"

static u16 block[8];

/* Voice n loops the block at 0x1000 at its pitch and volumes, with a fast attack. */
static void loop_voice(int n, u16 vol_l, u16 vol_r, u16 pitch) {
    SPU_VOICE(n, V_VOL_L) = vol_l;
    SPU_VOICE(n, V_VOL_R) = vol_r;
    SPU_VOICE(n, V_PITCH) = pitch;
    SPU_VOICE(n, V_START) = 0x1000 >> 3;
    SPU_VOICE(n, V_REPEAT) = 0x1000 >> 3;
    SPU_VOICE(n, V_ADSR_LO) = 0x000F;
    SPU_VOICE(n, V_ADSR_HI) = 0x1FC0;
}

int main(void) {
    /* Nibbles of one sine period, 28 samples, shift 0 filter 0 (sample = nibble << 12). */
    static const u8 nib[28] = {0, 2, 3, 5, 6, 7, 7, 7, 7, 6, 5, 3, 2, 0, 0, 14, 13, 11, 10, 9, 9, 9, 9, 10, 11, 13, 14, 0};
    int i;
    block[0] = (u16)(0x0000 | 0x07 << 8); /* shift 0, filter 0; loop start, end, repeat */
    for (i = 0; i < 7; i++)
        block[1 + i] = (u16)(nib[4 * i] | nib[4 * i + 1] << 4 | nib[4 * i + 2] << 8 | nib[4 * i + 3] << 12);
    SPU_CNT = 0x8000;
    spu_upload_port(0x1000, block, 8);
    SPU_REG(0x1D80) = 0x3FFF;
    SPU_REG(0x1D82) = 0x3FFF;
    loop_voice(0, 0x2000, 0x2000, 0x0800);
    loop_voice(1, 0x0C00, 0x0A00, 0x0B51);
    SPU_REG(0x1D88) = 3;
#ifdef SPU_TONE_VBLANKS
    wait_vblanks(SPU_TONE_VBLANKS);
    kit_exit(0);
#endif
    for (;;) {
    }
    return 0;
}
