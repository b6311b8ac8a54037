// Neutral stand-in for the MDEC decoder until it exists: reads 0, writes ignored.
#include "mdec.h"

uint32_t mdec_read(uint32_t) { return 0; }
void mdec_write(uint32_t, uint32_t) {}
