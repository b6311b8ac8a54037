/* Guest for the memory-card and SIO dump commands: reads sector 0 of the card in slot 1 through
   the SIO port as a game's driver does (probe, read command, address, 128 data bytes, checksum,
   end byte), puts a table of three event control blocks where the kernel keeps its table
   pointer and size (0x120, 0x124; block i's words are 0xEC000000 + 16 i + word), says it is
   ready and counts in RAM until the host ends the process. */
#include "../../guest/sio/sio_guest.h"

static volatile u32 s_counter;
static u32 s_blocks[3][7];

int main(void) {
    static const u8 head[6] = {0x81, 0x52, 0x00, 0x00, 0x00, 0x00};
    int i;

    kit_result_begin();
    sio_select(0);
    for (i = 0; i < 6; i++) push_answer(sio_xchg(head[i]));
    for (i = 0; i < 4 + 128 + 2; i++) sio_xchg(0);
    sio_deselect();
    push_answers_end();
    kit_result_end(1);
    for (i = 0; i < 3 * 7; i++) s_blocks[i / 7][i % 7] = 0xEC000000u + 16 * (u32)(i / 7) + (u32)(i % 7);
    *(volatile u32 *)0x80000120 = (u32)s_blocks;
    *(volatile u32 *)0x80000124 = sizeof s_blocks;
    kit_puts("debug guest ready\n");
    for (;;) s_counter++;
    return 0;
}
