/* The sample program's computation, shared by the guest programs that show it (the sample and
   the demo) and the host test that predicts its result: a CRC-32 and a word sum over a
   pseudo-random table. */
#ifndef CHECKSUM_TABLE_H
#define CHECKSUM_TABLE_H

#define CHECKSUM_WORDS 256
#define CHECKSUM_SEED  0x5EEDu

static inline unsigned int checksum_next(unsigned int x) { return x * 1103515245u + 12345u; }

static inline unsigned int checksum_crc32_byte(unsigned int crc, unsigned char b) {
    int k;
    crc ^= b;
    for (k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    return crc;
}

/* Fills table and returns the CRC-32 of its bytes and the sum of its words, each xored with
   its index. */
static inline void checksum_compute(unsigned int table[CHECKSUM_WORDS], unsigned int *crc_out,
                                    unsigned int *sum_out) {
    unsigned int x = CHECKSUM_SEED, crc = 0xFFFFFFFFu, sum = 0;
    int i, k;
    for (i = 0; i < CHECKSUM_WORDS; i++) table[i] = x = checksum_next(x);
    for (i = 0; i < CHECKSUM_WORDS; i++) {
        for (k = 0; k < 4; k++) crc = checksum_crc32_byte(crc, (unsigned char)(table[i] >> (8 * k)));
        sum += table[i] ^ (unsigned int)i;
    }
    *crc_out = ~crc;
    *sum_out = sum;
}

#endif
