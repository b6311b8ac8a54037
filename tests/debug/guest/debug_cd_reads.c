/* Guest for the load and CD-ROM history commands: reads sectors 20 and 21 of the disc by DMA
   (ReadN at 1x, 2048 bytes each) into one buffer whose address it puts first in the result
   block, pauses the drive, says it is ready and counts in RAM until the host ends the process. */
#include "../../guest/cdrom/cdrom_guest.h"

static u8 s_buffer[2048] __attribute__((aligned(4)));
static volatile u32 s_counter;

/* The next answer that is not a data-ready one. */
static void wait_skipping_data(struct cd_answer *a) {
    do cd_wait(a);
    while (a->type == 1);
}

int main(void) {
    static const u8 mode = 0x00;
    struct cd_answer a;
    int k;

    kit_result_begin();
    kit_result_push((u32)s_buffer);
    cd_init_registers();
    cd_command(0x0A, 0, 0);   /* Init */
    cd_wait(&a);
    cd_wait(&a);
    cd_command(0x0E, &mode, 1);
    cd_wait(&a);
    cd_setloc(20);
    cd_command(0x06, 0, 0);   /* ReadN */
    cd_wait(&a);
    for (k = 0; k < 2; k++) {
        cd_wait(&a);
        if (a.type != 1) break;
        cd_read_dma(s_buffer, 2048);
    }
    kit_result_push((u32)k);
    cd_command(0x09, 0, 0);   /* Pause */
    wait_skipping_data(&a);
    wait_skipping_data(&a);
    kit_result_end(1);
    kit_puts("debug guest ready\n");
    for (;;) s_counter++;
    return 0;
}
