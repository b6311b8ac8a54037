// Interpreter diagnostics fed by the RAM store sequence.
#pragma once
#include <cstdint>

extern "C" {
// Set while the card-data write diagnostics watch RAM stores; the store path calls
// card_data_writes_check only then.
extern int g_card_data_writes_watch;
void card_data_writes_check(uint32_t p, uint32_t value, int width);
}
