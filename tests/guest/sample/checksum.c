/* Sample guest program: fills a table, checksums it, reports through the result block and TTY. */
#include "kit.h"
#include "checksum_table.h"

static u32 table[CHECKSUM_WORDS];

int main(void) {
    u32 x = CHECKSUM_SEED, crc = 0xFFFFFFFFu, sum = 0;
    int i, k;
    kit_result_begin();
    for (i = 0; i < CHECKSUM_WORDS; i++) {
        x = checksum_next(x);
        table[i] = x;
    }
    for (i = 0; i < CHECKSUM_WORDS; i++) {
        for (k = 0; k < 4; k++) crc = checksum_crc32_byte(crc, (u8)(table[i] >> (8 * k)));
        sum += table[i] ^ (u32)i;
    }
    crc = ~crc;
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
