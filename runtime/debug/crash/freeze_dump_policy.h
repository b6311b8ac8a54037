// Wedge classification of a window of heartbeat samples and the automatic freeze-dump policy.
// Pure computations on the records handed in.
#pragma once
#include <cstdint>

struct WedgeSample {
    uint64_t frame, exc_re, dirty_insns;
    uint32_t cur_fn, store_pc;
};

struct FreezeDumpPolicy {
    uint32_t dumps_written, dumps_failed, events_suppressed, quiet_samples, episode_kind, pending_kind, other_failures,
        hard_failures, other_done, hard_done, episode_active;
};

struct FreezeDistinctSet {
    uint32_t values[9];
    uint32_t count;
};

const char *freeze_wedge_kind_name(unsigned kind);
unsigned freeze_wedge_classify(const WedgeSample *window, unsigned count, int diversity, int (*mdec_recent)(unsigned frames));
int freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest,
                               int (*sample_fn)(uint64_t seq, int *fn, int *in_exception));
int freeze_distinct_add(FreezeDistinctSet *set, int value);
int freeze_dump_policy_observe(FreezeDumpPolicy *policy, unsigned kind, int fatal_present);
void freeze_dump_policy_record_result(FreezeDumpPolicy *policy, int ok);
