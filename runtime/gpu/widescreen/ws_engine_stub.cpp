// Stand-in for what the widescreen engine asks of parts still to come: plug-in counters (the
// mod runtime's) and the dome sites of the title configuration are not kept.
#include <cstddef>
#include <cstdint>

#include "ws_engine.h"
#include "ws_internal.h"

int ws_clear_reveal = 0;

void psx_mod_counter_add(const char *, int64_t) {}

void gte_ws_configure_dome_sites(const uint32_t *, size_t) {}
