// Launch timing scopes: each slow start-up stage measures itself and, when it ends, records
// itself in a process-wide ring of the newest 256 records. Scopes nest per thread. Any thread.
// The platform keeps it so that every layer that does slow start-up work can time it: the host's
// session and start-up worker, and the mod packages' media preparers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace PSXZorvekV4 {

enum HostLaunchStage : uint32_t {
    provider_commit = 0,
    runtime_commit,
    commit,
    disc_hash,
    prepare_resources,
    media_provider,
    resolve,
    overlay_verify,
    derived_disc,
    save_state,
    build_disc_index,
    overlay_worker,
    overlay_join,
    plugin_activation,
    plugin_callback,
    provider_netplay_commit,
};
const char *host_launch_stage_name(uint32_t stage);

struct HostLaunchTimingRecord {
    uint64_t sequence;
    uint64_t id;
    uint64_t parent;
    int64_t start;     // microseconds, monotonic clock
    int64_t duration;  // microseconds
    uint32_t stage;
    uint32_t ok;     // 1 when the scope's owner marked the stage as done before it ended
    uint32_t flags;  // bit 0: a label was cut to 63 characters
    char label[64];
    char detail[64];
};

constexpr size_t kHostLaunchTimingSlots = 256;

struct HostLaunchTimingRing {
    std::mutex mutex;
    HostLaunchTimingRecord records[kHostLaunchTimingSlots] = {};
    uint64_t next_id = 0;
    uint64_t written = 0;
};

HostLaunchTimingRing &host_launch_timing_ring();

// Up to max of the newest records, oldest first; *total and *overwritten as the ring counts them.
size_t host_launch_timing_read(HostLaunchTimingRing &ring, HostLaunchTimingRecord *out, size_t max, uint64_t *total,
                               uint64_t *overwritten);

class HostLaunchTimingScope {
public:
    HostLaunchTimingScope(HostLaunchStage stage, const char *label, const char *detail,
                          HostLaunchTimingRing &ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope &) = delete;
    HostLaunchTimingScope &operator=(const HostLaunchTimingScope &) = delete;
    // Marks the stage as successful; a scope that ends unmarked (a failure, an exception)
    // records ok 0.
    void set_ok(bool ok) { m_record.ok = ok ? 1 : 0; }

private:
    HostLaunchTimingRing &m_ring;
    HostLaunchTimingRecord m_record;
    HostLaunchTimingRing *m_saved_ring;
    uint64_t m_saved_id;
};

}  // namespace PSXZorvekV4
