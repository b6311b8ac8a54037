/* How much main RAM the machine has, as a program sees it: a word at the same offset of each
   2 MiB block, written from the top block down, and read back; a block that mirrors block 0
   reads the last value written there. The result block holds the four read-backs and the size
   in bytes of the blocks that kept their own value. */
#include "kit.h"

#define MODS_RAM_OFFSET 0x001E0000u
#define MODS_RAM_BLOCK  0x00200000u

int main(void) {
    u32 k, size = 0;
    volatile u32 *word[4];
    kit_result_begin();
    for (k = 0; k < 4; k++) word[k] = (volatile u32 *)(0x80000000u + k * MODS_RAM_BLOCK + MODS_RAM_OFFSET);
    for (k = 4; k-- > 0;) *word[k] = 0xA0000000u + k;
    for (k = 0; k < 4; k++) {
        const u32 seen = *word[k];
        kit_result_push(seen);
        if (seen == 0xA0000000u + k) size += MODS_RAM_BLOCK;
    }
    kit_result_push(size);
    kit_puts("mods_ram: ");
    kit_put_hex(size);
    kit_puts("\n");
    kit_result_end(1);
    kit_exit(0);
}
