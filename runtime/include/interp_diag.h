// Interpreter diagnostics fed by the RAM store sequence.
#pragma once
#include <cstdint>

extern "C" {
void card_data_writes_check(uint32_t p, uint32_t value, int width);
}
