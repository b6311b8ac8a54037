/* Sound: one 28-sample ADPCM block holding a period of a sine, looped, at SPU RAM 0x1000.
   Voice 0 plays the start-up tone, voice 1 a note for a pressed button. */
#include "demo.h"
#include "../spu/spu_guest.h"

#define BLOCK 0x1000
#define KON_LO SPU_REG(0x1D88)
#define KOFF_LO SPU_REG(0x1D8C)

/* Pitches of a C major scale from C5 (523 Hz) for this waveform: 4096 * f * 28 / 44100. */
static const u16 k_notes[16] = {1361, 1527, 1714, 1816, 2038, 2288, 2568, 2721,
                                3054, 3428, 3632, 4077, 4576, 5137, 5442, 6108};

static void voice(int n, u16 pitch, u16 volume) {
    SPU_VOICE(n, V_VOL_L) = volume;
    SPU_VOICE(n, V_VOL_R) = volume;
    SPU_VOICE(n, V_PITCH) = pitch;
    SPU_VOICE(n, V_START) = BLOCK >> 3;
    SPU_VOICE(n, V_REPEAT) = BLOCK >> 3;
    SPU_VOICE(n, V_ADSR_LO) = 0x000F;   /* fastest attack, full sustain */
    SPU_VOICE(n, V_ADSR_HI) = 0x1FC6;   /* held while keyed, a short release */
}

void sound_start(void) {
    /* One period, shift 0 and filter 0 (a sample is its nibble << 12). */
    static const u8 nib[28] = {0, 2, 3, 5, 6, 7, 7, 7, 7, 6, 5, 3, 2, 0,
                               0, 14, 13, 11, 10, 9, 9, 9, 9, 10, 11, 13, 14, 0};
    static u16 block[8];
    int i;
    block[0] = 0x07 << 8;               /* loop start, loop end, repeat */
    for (i = 0; i < 7; i++)
        block[1 + i] = (u16)(nib[4 * i] | nib[4 * i + 1] << 4 | nib[4 * i + 2] << 8 | nib[4 * i + 3] << 12);
    SPU_CNT = 0xC000;                   /* on, not muted */
    spu_upload_port(BLOCK, block, 8);
    SPU_REG(0x1D80) = 0x3FFF;
    SPU_REG(0x1D82) = 0x3FFF;
    SPU_REG(0x1D98) = 0;                /* no reverb */
    SPU_REG(0x1D9A) = 0;
}

void tone_start(u16 pitch) {
    voice(0, pitch, 0x2000);
    KON_LO = 1;
}

void tone_stop(void) { KOFF_LO = 1; }

void note_play(int index) {
    voice(1, k_notes[index & 15], 0x1800);
    KON_LO = 2;
}

void note_stop(void) { KOFF_LO = 2; }
