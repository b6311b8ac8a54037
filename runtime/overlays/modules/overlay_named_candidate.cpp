// The candidate question of the dispatch freeze: the entry of a registered function, or the
// address psxrun's --overlay-candidate names (the freeze's test seam).
#include "overlay_candidates.h"
#include "overlay_debug_services.h"

namespace {

uint32_t s_named_candidate = 0;

}  // namespace

extern "C" {

int overlay_loader_is_candidate_entry(uint32_t phys) {
    return (s_named_candidate && phys == s_named_candidate) || overlay_candidate_chain(phys, nullptr, 0) > 0;
}

void overlay_loader_test_name_candidate(uint32_t phys) { s_named_candidate = phys & 0x1FFFFFFFu; }

}  // extern "C"
