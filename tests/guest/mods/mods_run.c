/* A program the mods change as a player's mods would: a word of its data that a main_exe patch
   replaces at the entry point, a file of its disc that an overlay covers, and a VBlank count
   that a plug-in writes into RAM. Reads all three and leaves them in the result block
   (mods_run.h), and prints them. */
#include "mods_iso.h"
#include "mods_run.h"

volatile u32 mods_run_word = MODS_RUN_STOCK;
static u8 s_sector[2048] __attribute__((aligned(4)));

static void wait_vblanks(int n) {
    volatile u32 *i_stat = (volatile u32 *)0x1F801070;
    *i_stat = ~1u;
    while (n > 0) {
        if (*i_stat & 1) {
            *i_stat = ~1u;
            n--;
        }
    }
}

int main(void) {
    struct cd_answer a;
    u32 lba = 0, size = 0, i;

    kit_result_begin();
    kit_result_push(mods_run_word);
    cd_init_registers();
    cd_command(0x0A, 0, 0);
    cd_wait(&a);
    cd_wait(&a);
    kit_result_push((u32)mods_find_path("DATA", "A.BIN", &lba, &size));
    mods_read_sector((int)lba, 0, s_sector);
    kit_result_push(mods_le32(s_sector + 8));
    wait_vblanks(MODS_RUN_WAIT_VBLANKS);
    kit_result_push(*(volatile u32 *)MODS_RUN_VBLANK_SLOT);
    for (i = 0; i < MODS_RUN_RESULTS; i++) {
        kit_puts("mods_run: ");
        kit_put_hex(KIT_RESULT->values[i]);
        kit_puts("\n");
    }
    kit_puts("mods_run done\n");
    kit_result_end(1);
    kit_exit(0);
}
