// What the dispatch files of the module room share: validation of candidates against the live
// guest bytes, the lookup by code range, the native call with its gates, and the counters they
// keep. Main thread.
#pragma once
#include <cstdint>

struct CPUState;
struct OverlayCandidate;

struct OverlayDispatchCounters {
    uint64_t interpreted, native_dispatches, gen_fastpath, rehash, rehash_miss, revalidated, invalidated,
        stale_blocked, would_run, calls, self_mod, segment_native, segment_alias_interp, miss_hits, range_hits;
};
OverlayDispatchCounters &overlay_counters();

// Validation of a candidate (every lookup makes it): 1 when its ranges hold the bytes it was
// built from and every delay slot is covered. Moves it between valid and stale; exact lookups
// count a revalidation.
int overlay_candidate_validate(OverlayCandidate &c, bool exact);
// The last CRC a validation computed, and whether one was computed since it was last read.
uint32_t overlay_validation_last_crc(int *fresh);
// The candidate whose ranges hold the address (segment bits and physical address), valid and
// not blocked, the highest tier first, the latest registered among equals; -1 when none.
int overlay_find_by_range(uint32_t segment, uint32_t phys);
void overlay_range_cache_reset(void);

// Native execution, and the native call of one candidate: exact (pc word cleared) or a range
// run resuming at address. 1 when the module ran the code; 0 when it reported a bad entry, the
// interpreter then runs the address.
int overlay_native_exec_on(void);
int overlay_native_call(CPUState *cpu, int candidate, uint32_t address, bool range);
// 1 when the physical address is in the native blocklist (the hit counted).
int overlay_native_blocked(uint32_t phys);
// Reads the switches of native execution and the blocklist (loader initialisation).
void overlay_native_init(void);

// The candidate-selection probe (one armed physical pc): a range lookup there and what it
// found (-1 none), then the outcome of the candidate's run.
enum : int {
    OVERLAY_PROBE_NONE = 0,          // no range candidate
    OVERLAY_PROBE_RAN = 2,           // ran natively
    OVERLAY_PROBE_DEVICE_TOUCH = 3,  // refused for its device-touch flag
    OVERLAY_PROBE_WOULD_RUN = 4,     // native execution off, or the address blocklisted
    OVERLAY_PROBE_GATED = 5,         // held back by the shadow-comparison gate
};
bool overlay_cps_probe_armed(uint32_t phys);
void overlay_cps_probe_found(uint32_t phys, int index);
void overlay_cps_probe_outcome(int outcome);
