/*
 * Times nested stretches of host work and keeps the latest ones in a fixed ring. A scope object
 * takes an id under the ring's mutex, becomes its thread's current scope, and on destruction
 * restores the previous one and writes its entry. Entries therefore appear in order of completion,
 * an inner scope before its outer one, with parent_id linking them. Scopes must end on the thread
 * that began them, in reverse order.
 */
#include "host_launch_timing.h"

#include <cstring>
#include <ctime>

namespace PSXZorvekV4 {

namespace {

struct CurrentScope {
    HostLaunchTimingRing *ring;
    uint64_t id;
};
thread_local CurrentScope host_launch_timing_parent = {nullptr, 0};

uint64_t now_micros() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ((uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec) / 1000u;
}

// Returns true when the text was cut: a 70-byte label keeps 63 bytes plus the terminator. A null
// source leaves dst untouched, so the caller must have zeroed it.
bool copy_label(char (&dst)[64], const char *src) {
    if (!src) return false;
    size_t n = std::strlen(src);
    const bool cut = n > 63;
    if (cut) n = 63;
    std::memcpy(dst, src, n);
    dst[n] = 0;
    return cut;
}

// Indexed by the numeric stage, so a name's position must equal its stage value.
const char *const kStageNames[] = {"provider_commit", "runtime_commit", "commit", "disc_hash",
                                   "prepare_resources", "media_provider", "resolve", "overlay_verify",
                                   "derived_disc", "save_state", "build_disc_index", "overlay_worker",
                                   "overlay_join", "plugin_activation", "plugin_callback", "provider_netplay_commit"};

}  // namespace

HostLaunchTimingRing &host_launch_timing_ring() {
    static HostLaunchTimingRing ring;
    return ring;
}

size_t host_launch_timing_read(HostLaunchTimingRing &ring, HostLaunchTimingEntry *out, size_t max, uint64_t *total,
                               uint64_t *overwritten) {
    std::lock_guard<std::mutex> lock(ring.mutex);
    const uint64_t n = ring.entry_counter;
    if (total) *total = n;
    if (overwritten) *overwritten = n > kHostLaunchTimingSlots ? n - kHostLaunchTimingSlots : 0;
    size_t k = (size_t)(n < kHostLaunchTimingSlots ? n : kHostLaunchTimingSlots);
    if (k > max) k = max;
    // Copies the newest k entries, oldest first: n = 10 and k = 3 give counters 7, 8 and 9, each
    // wrapped to its slot.
    for (size_t i = 0; i < k; i++) out[i] = ring.entries[(n - k + i) % kHostLaunchTimingSlots];
    return k;
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char *package, const char *feature,
                                             HostLaunchTimingRing &ring)
    : m_ring(ring), m_entry{}, m_saved_ring(host_launch_timing_parent.ring), m_saved_id(host_launch_timing_parent.id) {
    {
        std::lock_guard<std::mutex> lock(m_ring.mutex);
        m_entry.scope_id = ++m_ring.scope_counter;
    }
    // Ids are counted per ring, so an enclosing scope from another ring is recorded as 0, not as a
    // misleading id.
    m_entry.parent_id = m_saved_ring == &m_ring ? m_saved_id : 0;
    m_entry.stage = (uint32_t)stage;
    const bool cut_package = copy_label(m_entry.package, package);
    const bool cut_feature = copy_label(m_entry.feature, feature);
    m_entry.labels_truncated = cut_package || cut_feature ? 1 : 0;
    // Read after the lock and the label copies, which keeps their cost out of the duration.
    m_entry.start_us = now_micros();
    host_launch_timing_parent = {&m_ring, m_entry.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    // Taken before locking, so waiting for the mutex is not measured.
    m_entry.duration_us = now_micros() - m_entry.start_us;
    host_launch_timing_parent = {m_saved_ring, m_saved_id};
    std::lock_guard<std::mutex> lock(m_ring.mutex);
    const uint64_t n = m_ring.entry_counter++;
    m_entry.seq = n + 1;
    m_ring.entries[n % kHostLaunchTimingSlots] = m_entry;
}

}  // namespace PSXZorvekV4

uint32_t host_launch_timing_snapshot(PSXZorvekV4::HostLaunchTimingEntry *out, uint32_t capacity, uint64_t *total,
                                     uint64_t *overwritten) {
    using namespace PSXZorvekV4;
    // A null out becomes capacity 0, which still delivers the totals.
    return (uint32_t)host_launch_timing_read(host_launch_timing_ring(), out, out ? capacity : 0, total, overwritten);
}

const char *host_launch_timing_stage_name(uint32_t stage) {
    using PSXZorvekV4::kStageNames;
    return stage < sizeof kStageNames / sizeof kStageNames[0] ? kStageNames[stage] : "unknown";
}
