// Launch timing scopes: each slow start-up stage measures itself and, when it ends, records
// itself in a process-wide ring of the newest 256 records. Scopes nest per thread. Any thread.
// The platform keeps it so that every layer that does slow start-up work can time it: the host's
// session and start-up worker, and the mod packages' media preparers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace PSXZorvekV4 {

enum class HostLaunchStage : uint32_t {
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
// One recorded stage.
struct HostLaunchTimingEntry {
    uint64_t seq;          // 1-based: the entries written so far, this one included
    uint64_t scope_id;     // 1-based in opening order
    uint64_t parent_id;    // the scope open on the same thread for the same ring, 0 for none
    uint64_t start_us;     // monotonic clock
    uint64_t duration_us;
    uint32_t stage;        // HostLaunchStage
    uint32_t ok;           // 1 when the scope's owner marked the stage as done before it ended
    uint32_t labels_truncated;  // a label was cut to 63 bytes
    char package[64];      // first label
    char feature[64];      // second label
};

constexpr size_t kHostLaunchTimingSlots = 256;

struct HostLaunchTimingRing {
    std::mutex mutex;
    HostLaunchTimingEntry entries[kHostLaunchTimingSlots] = {};
    uint64_t scope_counter = 0;
    uint64_t entry_counter = 0;
};

HostLaunchTimingRing &host_launch_timing_ring();

// Up to max of the newest records, oldest first; *total and *overwritten as the ring counts them.
size_t host_launch_timing_read(HostLaunchTimingRing &ring, HostLaunchTimingEntry *out, size_t max, uint64_t *total,
                               uint64_t *overwritten);

class HostLaunchTimingScope {
public:
    HostLaunchTimingScope(HostLaunchStage stage, const char *package, const char *feature,
                          HostLaunchTimingRing &ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope &) = delete;
    HostLaunchTimingScope &operator=(const HostLaunchTimingScope &) = delete;
    // Marks the stage as successful; a scope that ends unmarked (a failure, an exception)
    // records ok 0.
    void set_ok(bool ok) { m_entry.ok = ok ? 1 : 0; }

private:
    HostLaunchTimingRing &m_ring;
    HostLaunchTimingEntry m_entry;
    HostLaunchTimingRing *m_saved_ring;
    uint64_t m_saved_id;
};

}  // namespace PSXZorvekV4

// The process ring: up to capacity of its newest entries, oldest first (0 for a null out or
// capacity 0); *total the entries written, *overwritten those no longer held.
uint32_t host_launch_timing_snapshot(PSXZorvekV4::HostLaunchTimingEntry *out, uint32_t capacity, uint64_t *total,
                                     uint64_t *overwritten);
// The stage's name; "unknown" for a value no stage has.
const char *host_launch_timing_stage_name(uint32_t stage);
