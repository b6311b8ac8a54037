// Raw 2352-byte CD-ROM sectors for test fixtures: sync, header, EDC and the P and Q parity
// of the CD-ROM error correction, as drives check them.
#pragma once
#include <cstddef>
#include <cstdint>

// EDC: CRC-32 with the reflected polynomial 0xD8018001, initial value 0, no final inversion.
uint32_t cd_test_edc(const uint8_t *data, size_t len);

// Mode 2 Form 1 sector at `lba` (header time lba + 150) holding 2048 user bytes.
void cd_test_write_mode2_form1(uint8_t out[2352], uint32_t lba, const uint8_t user[2048], uint8_t submode = 0x08);

// Mode 1 sector at `lba` holding 2048 user bytes.
void cd_test_write_mode1(uint8_t out[2352], uint32_t lba, const uint8_t user[2048]);

// Checks the P and Q parity of a sector by its syndromes (Mode 2 sectors with their header
// taken as zero, as the parity was computed). 1 when every codeword is clean.
int cd_test_parity_ok(const uint8_t sector[2352]);
