/* The sample program's computation, shared by the guest program and the host test that
   predicts its result: a CRC-32 and a word sum over a pseudo-random table. */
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

#endif
