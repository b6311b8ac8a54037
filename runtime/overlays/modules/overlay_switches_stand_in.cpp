// Stand-in for the loader's native-run switches until compiled overlay functions run in place of
// the interpreter: native execution, shadow comparison, interrupt suppression, the call-site
// probe and the native block list are kept and read back, and nothing runs natively, so nothing
// is suppressed, probed or blocked.
#include <cstring>

#include "overlay_candidates.h"
#include "overlay_debug_services.h"

namespace {

constexpr int kNativeBlockMax = 64;

int s_native_exec = 1;
int s_diff_mode = 0;
int s_irq_suppress = 0, s_irq_rate_limit = 0;
uint64_t s_irq_suppressed = 0;
uint32_t s_cps_probe = 0;
uint32_t s_native_block[kNativeBlockMax];
int s_native_block_count = 0;
uint64_t s_native_block_hits = 0;
uint32_t s_named_candidate = 0;

}  // namespace

extern "C" {

int overlay_loader_set_native_exec(int flag) { return s_native_exec = flag != 0; }
int overlay_loader_set_diff_mode(int flag) { return s_diff_mode = flag != 0; }
int overlay_loader_native_exec(void) { return s_native_exec; }
int overlay_loader_diff_mode(void) { return s_diff_mode; }

int overlay_loader_set_irq_suppress(int on, int rate_limit) {
    s_irq_suppress = on != 0;
    s_irq_rate_limit = rate_limit;
    s_irq_suppressed = 0;
    return s_irq_suppress;
}

void overlay_loader_get_irq_suppress(int *on, int *rate_limit, uint64_t *suppressed) {
    if (on) *on = s_irq_suppress;
    if (rate_limit) *rate_limit = s_irq_rate_limit;
    if (suppressed) *suppressed = s_irq_suppressed;
}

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

int overlay_loader_native_block_add(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    for (int i = 0; i < s_native_block_count; i++)
        if (s_native_block[i] == p) return s_native_block_count;
    if (s_native_block_count == kNativeBlockMax) return -1;
    s_native_block[s_native_block_count++] = p;
    return s_native_block_count;
}

void overlay_loader_native_block_clear(void) {
    s_native_block_count = 0;
    s_native_block_hits = 0;
}

uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }

int overlay_loader_native_block_list(uint32_t *out, int capacity) {
    const int n = capacity < s_native_block_count ? capacity : s_native_block_count;
    if (out && n > 0) std::memcpy(out, s_native_block, (size_t)n * sizeof *out);
    return s_native_block_count;
}

int overlay_loader_is_candidate_entry(uint32_t phys) {
    return (s_named_candidate && phys == s_named_candidate) || overlay_candidate_chain(phys, nullptr, 0) > 0;
}

void overlay_loader_test_name_candidate(uint32_t phys) { s_named_candidate = phys & 0x1FFFFFFFu; }

}  // extern "C"
