// Stands in for the mod runtime's resident disc packs until they exist: no pack is resident and
// the event ring is empty.
#include <cstdio>

#include "psx_mod_runtime.h"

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
