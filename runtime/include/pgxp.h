// PGXP memory shadow: host and DMA stores drop the precise value of the word they overwrite.
#pragma once
#include <cstdint>

extern "C" {
void pgxp_invalidate_word(uint32_t phys);
}
