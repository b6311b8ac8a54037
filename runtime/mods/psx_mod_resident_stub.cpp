// Stands in for the mod runtime's counters and resident disc packs until the mod runtime exists:
// no counter is kept, no pack is resident and the event ring is empty.
#include <cstdio>

#include "psx_mod_runtime.h"

uint32_t psx_mod_counters_snapshot(const char **, uint64_t *, uint64_t *, uint32_t, uint64_t *overflow) {
    if (overflow) *overflow = 0;
    return 0;
}

namespace {
int write_fitting(char *dst, uint32_t size, const char *text) {
    if (!dst || size == 0) return 0;
    const int n = std::snprintf(dst, size, "%s", text);
    return n >= 0 && (uint32_t)n < size;
}
}  // namespace

int psx_resident_status_json(char *dst, uint32_t size) { return write_fitting(dst, size, "[]"); }

int psx_resident_events_json(char *dst, uint32_t size, uint64_t, uint64_t, uint32_t) {
    return write_fitting(dst, size, "{\"total\":0,\"capacity\":0,\"entries\":[]}");
}
