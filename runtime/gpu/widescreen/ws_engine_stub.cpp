// Stands in for the mod runtime's plug-in counters, which the widescreen engine adds to.
#include <cstdint>

#include "ws_internal.h"

void psx_mod_counter_add(const char *, int64_t) {}
