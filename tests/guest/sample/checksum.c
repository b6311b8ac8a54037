/* Sample guest program: fills a table, checksums it, reports through the result block and TTY. */
#include "kit.h"
#include "checksum_table.h"

static u32 table[CHECKSUM_WORDS];

int main(void) {
    u32 crc, sum;
    kit_result_begin();
    checksum_compute(table, &crc, &sum);
    kit_result_push(crc);
    kit_result_push(sum);
    kit_puts("checksum crc=");
    kit_put_hex(crc);
    kit_puts(" sum=");
    kit_put_hex(sum);
    kit_putchar('\n');
    kit_result_end(1);
    return 0;
}
