// The host PC sampler (host_sampler) and the starvation ring (starvation_ring): offered to their
// callers, empty in this design (nothing samples, nothing is recorded), so readers find no entries.
#pragma once
#include <cstdint>

extern "C" {

struct HostPcSample {
    uint64_t time_us;
    uint64_t pc;       // relative to host_sampler_image_base()
    uint32_t thread;
    uint32_t frame;    // the debug frame counter at the sample
    int32_t pass;      // the render pass running then
};

struct StarvationEntry {
    uint64_t time_us;
    uint32_t source;
    uint32_t value;
    uint32_t frame;
};

enum { HOST_SAMPLER_CAPACITY = 1048576 };

void host_sampler_start(void);
int host_sampler_supported(void);                 // 0
uint64_t host_sampler_seq(void);                  // 0: nothing advances it
const void *host_sampler_image_base(void);        // null
int host_sampler_get(uint64_t seq, HostPcSample *out);

void starvation_ring_record(uint32_t source, uint32_t value);
void starvation_watchdog_heartbeat(void);
void starvation_ring_dump(const char *reason);
void starvation_ring_reset(void);
uint64_t starvation_ring_total(void);             // 0
int starvation_ring_get(uint64_t seq, StarvationEntry *out);

}  // extern "C"
