// The engine's named counters go to the sink the mods layer registers (its plug-in counters);
// without one they are not kept.
#include <cstdint>

#include "ws_engine.h"
#include "ws_internal.h"

namespace {
void (*s_sink)(const char *name, int64_t n);
}  // namespace

void gpu_ws_set_counter_sink(void (*sink)(const char *name, int64_t n)) { s_sink = sink; }

void ws_counter_add(const char *name, int64_t n) {
    if (s_sink) s_sink(name, n);
}
