// Sub-channel Q records made up from a track table.
//
// The record layout used by the disc-image layer: 0 control/ADR, 1 track (BCD), 2 index (BCD),
// 3-5 relative minutes, seconds, frames (BCD), 6-8 absolute minutes, seconds, frames (BCD),
// 9 zero, 10-11 the inverted CRC-16 of bytes 0-9, low byte first. The console's own order puts
// the zero byte at 6, the absolute time at 7-9 and the CRC high byte first:
// cd_subq_to_console converts, for anything the guest reads.
#pragma once
#include <cstdint>

uint8_t cd_bcd(uint32_t value);  // two BCD digits of value mod 100

// CRC-16, polynomial 0x1021, initial value 0, most significant bit first.
uint16_t cd_subq_crc16(const uint8_t *data, uint32_t len);

// Fills a record for a sector `relative` frames into track `track` at disc LBA `lba`.
void cd_subq_build(uint8_t q[12], bool audio, int track, uint32_t relative, uint32_t lba);

// The same record in the console's byte order, CRC recomputed over that order.
void cd_subq_to_console(const uint8_t record[12], uint8_t out[12]);
