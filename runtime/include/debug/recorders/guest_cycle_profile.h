// Guest cycle profile: every so many guest cycles, one sample of where the emulation is.
#pragma once
#include <cstdint>
#include <cstdio>

struct GcpSample {
    uint64_t cycle;
    uint32_t frame;
    uint32_t block;
    uint32_t fn;
    uint32_t ra;
    uint32_t native;
    uint32_t disp;
    uint32_t weight;
    uint8_t phase;
    uint8_t flags;   // 1 while an exception handler runs
};

constexpr uint64_t GCP_CAPACITY = 524288;

// Puts the profile on the core's sample hook (chained in front of a hook already there) with the
// period PSX_GCP_PERIOD (strtoul base 0) or 4096; 0 never samples. Returns the period.
uint32_t guest_cycle_profile_install(void);
// The sample hook: takes a sample when the profile's own sample point is due.
void gcp_on_cycle(uint64_t now, uint32_t samples_due, uint64_t due_cycle);
void gcp_record(uint64_t cycle, uint32_t weight);
uint32_t guest_cycle_profile_period(void);
uint64_t guest_cycle_profile_total(void);
uint64_t guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
int guest_cycle_profile_get(uint64_t seq, GcpSample *out);
// Writes the held samples of frames frame_lo..frame_hi as CSV into f, with their number and the
// sum of their weights (either pointer may be null); 0 for a null stream.
int guest_cycle_profile_write_csv(FILE *f, uint64_t frame_lo, uint64_t frame_hi, uint64_t *out_count,
                                  uint64_t *out_weight);
