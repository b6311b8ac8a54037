// Stands in for the latency ring until it is built: no per-frame latency records are kept and no
// summaries are printed; only the back end and present mode the session names are remembered,
// which is what the ring's summaries would be labelled with.
#include "latency_ring.h"

#include <atomic>
#include <cstring>

namespace {
// One of the three names the session gives; main thread only, read by the debug server.
std::atomic<const char *> s_backend{""};
std::atomic<int> s_present_mode{0};

const char *known_name(const char *name) {
    static const char *const kNames[] = {"software", "opengl", "vulkan"};
    for (const char *n : kNames)
        if (std::strcmp(n, name) == 0) return n;
    return nullptr;
}
}  // namespace

void latency_ring_set_backend(const char *name) {
    if (!name || !*name) return;
    // The ring keeps the pointer: only the fixed names are stored, never a caller's buffer.
    if (const char *n = known_name(name)) s_backend.store(n);
}

void latency_ring_set_present_mode(int mode) { s_present_mode.store(mode); }
const char *latency_ring_backend(void) { return s_backend.load(); }
int latency_ring_present_mode(void) { return s_present_mode.load(); }

void latency_ring_reset_for_test(void) {
    s_backend.store("");
    s_present_mode.store(0);
}
