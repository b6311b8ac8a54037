// Neutral stand-in for the PGXP memory shadow until it exists: nothing to invalidate.
#include "pgxp.h"

void pgxp_invalidate_word(uint32_t) {}
