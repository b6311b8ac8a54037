// Stand-in for the loader's call-site probe until the loader's candidate selection records it: the
// armed address reads back and no call is probed. The candidate question of the dispatch freeze.
#include "overlay_candidates.h"
#include "overlay_debug_services.h"

namespace {

uint32_t s_cps_probe = 0;
uint32_t s_named_candidate = 0;

}  // namespace

extern "C" {

void overlay_loader_cps_probe_set(uint32_t address) { s_cps_probe = address & 0x1FFFFFFFu; }

void overlay_loader_cps_probe_get(uint32_t *probe, uint64_t *count, uint32_t *chosen, int *index, int *ranges,
                                  int *crc_match, int *outcome, int *in_range) {
    if (probe) *probe = s_cps_probe;
    if (count) *count = 0;
    if (chosen) *chosen = 0;
    if (index) *index = -2;
    if (ranges) *ranges = -1;
    if (crc_match) *crc_match = -1;
    if (outcome) *outcome = -1;
    if (in_range) *in_range = 0;
}

int overlay_loader_is_candidate_entry(uint32_t phys) {
    return (s_named_candidate && phys == s_named_candidate) || overlay_candidate_chain(phys, nullptr, 0) > 0;
}

void overlay_loader_test_name_candidate(uint32_t phys) { s_named_candidate = phys & 0x1FFFFFFFu; }

}  // extern "C"
