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

int64_t now_micros() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ((int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec) / 1000;
}

bool copy_label(char (&dst)[64], const char *src) {
    if (!src) return false;
    size_t n = std::strlen(src);
    const bool cut = n > 63;
    if (cut) n = 63;
    std::memcpy(dst, src, n);
    dst[n] = 0;
    return cut;
}

const char *const kStageNames[] = {"provider_commit", "runtime_commit", "commit", "disc_hash",
                                   "prepare_resources", "media_provider", "resolve", "overlay_verify",
                                   "derived_disc", "save_state", "build_disc_index", "overlay_worker",
                                   "overlay_join", "plugin_activation", "plugin_callback", "provider_netplay_commit"};

}  // namespace

const char *host_launch_stage_name(uint32_t stage) { return stage <= 15 ? kStageNames[stage] : "unknown"; }

HostLaunchTimingRing &host_launch_timing_ring() {
    static HostLaunchTimingRing ring;
    return ring;
}

size_t host_launch_timing_read(HostLaunchTimingRing &ring, HostLaunchTimingRecord *out, size_t max, uint64_t *total,
                               uint64_t *overwritten) {
    std::lock_guard<std::mutex> lock(ring.mutex);
    const uint64_t n = ring.written;
    if (total) *total = n;
    if (overwritten) *overwritten = n > kHostLaunchTimingSlots ? n - kHostLaunchTimingSlots : 0;
    size_t k = (size_t)(n < kHostLaunchTimingSlots ? n : kHostLaunchTimingSlots);
    if (k > max) k = max;
    for (size_t i = 0; i < k; i++) out[i] = ring.records[(n - k + i) % kHostLaunchTimingSlots];
    return k;
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char *label, const char *detail,
                                             HostLaunchTimingRing &ring)
    : m_ring(ring), m_record{}, m_saved_ring(host_launch_timing_parent.ring), m_saved_id(host_launch_timing_parent.id) {
    {
        std::lock_guard<std::mutex> lock(m_ring.mutex);
        m_record.id = ++m_ring.next_id;
    }
    m_record.parent = m_saved_ring == &m_ring ? m_saved_id : 0;
    m_record.stage = stage;
    const bool cut_label = copy_label(m_record.label, label);
    const bool cut_detail = copy_label(m_record.detail, detail);
    if (cut_label || cut_detail) m_record.flags |= 1;
    m_record.start = now_micros();
    host_launch_timing_parent = {&m_ring, m_record.id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    m_record.duration = now_micros() - m_record.start;
    host_launch_timing_parent = {m_saved_ring, m_saved_id};
    std::lock_guard<std::mutex> lock(m_ring.mutex);
    const uint64_t n = m_ring.written++;
    m_record.sequence = n + 1;
    m_ring.records[n % kHostLaunchTimingSlots] = m_record;
}

}  // namespace PSXZorvekV4
