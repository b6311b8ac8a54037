// The player's master volume; start-up sets it from the settings.
#include "host_volume.h"

#include <atomic>

#include "host_osd.h"

namespace {
// Holds the volume as a percentage that each store clamps to 0..100, in an atomic that other
// threads can read without a lock.
std::atomic<int> s_volume{100};

int clamp_volume(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }
}  // namespace

int host_volume_get(void) { return s_volume.load(std::memory_order_relaxed); }

void host_volume_set(int volume) { s_volume.store(clamp_volume(volume), std::memory_order_relaxed); }

int host_volume_adjust(int delta) {
    // From 95, a delta of 10 stores and shows 100.
    const int v = clamp_volume(host_volume_get() + delta);
    s_volume.store(v, std::memory_order_relaxed);
    host_osd_show_volume(v, 2000);
    return v;
}
