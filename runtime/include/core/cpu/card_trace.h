// Memory-card traffic hooks of the translated-code runtime's diagnostics: the summary ring of
// completed sector reads, and the capture of the guest store that keeps a byte read from a card.
#pragma once
#include <cstdint>

extern "C" {
void card_read_summary_record(int slot, int command, int sector, int checksum, int data_index, const uint8_t data[128]);
void card_data_writes_arm(uint8_t byte, int card_state, int data_index, int slot);
}
