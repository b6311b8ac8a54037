// Fixtures' direct writes of I_STAT and I_MASK, each with the pending mark the block end reads.
#pragma once
#include <cstdint>

#include "psx_hot_flags.h"

inline void psx_irq_set_stat(uint32_t stat) {
    i_stat = stat;
    psx_irq_mark_pending();
}
inline void psx_irq_set_mask(uint32_t mask) {
    i_mask = mask;
    psx_irq_mark_pending();
}
inline void psx_irq_set_lines(uint32_t stat, uint32_t mask) {
    i_stat = stat;
    i_mask = mask;
    psx_irq_mark_pending();
}
