/* Runs until the host stops it, polling the pad on port 1 (digital poll) once every VBlank, the
   way a game's frame loop reads its controller. Result block: values[0] the VBlanks counted,
   values[1] the latest button word, values[2 + n % 58] the word of VBlank n (0x10000 when the
   pad did not answer). */
#include "sio_guest.h"

#define RING 58

static const u8 k_poll[] = {0x01, 0x42, 0x00, 0x00, 0x00};

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {}
    I_STAT = ~1u;
}

int main(void) {
    u32 frame, word, b[5];
    int i;

    kit_result_begin();
    KIT_RESULT->count = KIT_RESULT_VALUES;
    for (frame = 0;; frame++) {
        wait_vblank();
        sio_select(0);
        for (i = 0; i < 5; i++) b[i] = sio_xchg(k_poll[i]) & 0xFF;
        sio_deselect();
        word = b[1] == 0x41 ? (b[3] | b[4] << 8) : 0x10000;
        KIT_RESULT->values[2 + frame % RING] = word;
        KIT_RESULT->values[1] = word;
        KIT_RESULT->values[0] = frame + 1;
    }
}
