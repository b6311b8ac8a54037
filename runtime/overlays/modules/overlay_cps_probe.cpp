// The candidate-selection probe: for one armed physical pc, what the range lookups of dispatch
// found there (the candidate, its ranges, whether it matched, how many candidates hold the pc)
// and how the run ended.
#include "overlay_candidates.h"
#include "overlay_debug_services.h"
#include "overlay_dispatch_internal.h"
#include "overlay_modules.h"

namespace {

struct Probe {
    uint32_t pc;   // 0: unarmed
    uint64_t count;
    uint32_t found_entry;
    int index, ranges, matched, outcome, in_range;
};
Probe s_probe = {0, 0, 0, -2, -1, -1, -1, 0};

// Candidates not blocked with a range that holds phys, whatever their segment.
int holding(uint32_t phys) {
    int n = 0;
    for (int i = 0, count = overlay_candidate_count(); i < count; i++) {
        const OverlayCandidate &c = *overlay_candidate_at(i);
        if (c.state == 2) continue;
        for (int r = 0; r < c.range_count; r++)
            if (phys >= c.start[r] && phys - c.start[r] < c.length[r]) {
                n++;
                break;
            }
    }
    return n;
}

}  // namespace

bool overlay_cps_probe_armed(uint32_t phys) { return s_probe.pc != 0 && s_probe.pc == phys; }

void overlay_cps_probe_found(uint32_t phys, int index) {
    Probe &p = s_probe;
    p.count++;
    p.index = index;
    p.in_range = holding(phys);
    const OverlayCandidate *c = overlay_candidate_at(index);
    if (!c) {
        p.found_entry = 0;
        p.ranges = p.matched = -1;
        p.outcome = OVERLAY_PROBE_NONE;
        return;
    }
    p.found_entry = c->entry;
    p.ranges = c->range_count;
    p.matched = 1;   // the lookup returns validated candidates only
    p.outcome = -1;
}

void overlay_cps_probe_outcome(int outcome) { s_probe.outcome = outcome; }

extern "C" {

void overlay_loader_cps_probe_set(uint32_t address) { s_probe = {address & 0x1FFFFFFFu, 0, 0, -2, -1, -1, -1, 0}; }

void overlay_loader_cps_probe_get(uint32_t *probe, uint64_t *count, uint32_t *chosen, int *index, int *ranges,
                                  int *crc_match, int *outcome, int *in_range) {
    const Probe &p = s_probe;
    if (probe) *probe = p.pc;
    if (count) *count = p.count;
    if (chosen) *chosen = p.found_entry;
    if (index) *index = p.index;
    if (ranges) *ranges = p.ranges;
    if (crc_match) *crc_match = p.matched;
    if (outcome) *outcome = p.outcome;
    if (in_range) *in_range = p.in_range;
}

}  // extern "C"
