// Native module calls in progress: the stack of their candidates, innermost last, and the entry
// running now, which the phase sampler and the event ring read from other threads as one
// aligned word.
#include <atomic>

#include "overlay_candidates.h"
#include "overlay_loader.h"
#include "overlay_modules.h"

namespace {

constexpr int kDepth = 64;

int s_active_stack[kDepth];
int s_active_depth = 0;
std::atomic<uint32_t> s_native_inprogress{0};

}  // namespace

// Kept for the native call of overlay dispatch.
uint32_t overlay_active_push(int candidate) {
    const OverlayCandidate *c = overlay_candidate_at(candidate);
    const uint32_t previous = s_native_inprogress.load(std::memory_order_relaxed);
    s_native_inprogress.store(c ? c->entry : 0, std::memory_order_relaxed);
    if (s_active_depth < kDepth) s_active_stack[s_active_depth++] = candidate;
    return previous;
}

// Kept for the native call of overlay dispatch.
void overlay_active_pop(uint32_t previous_entry) {
    if (s_active_depth > 0) s_active_depth--;
    s_native_inprogress.store(previous_entry, std::memory_order_relaxed);
}

int overlay_active_innermost(void) { return s_active_depth > 0 ? s_active_stack[s_active_depth - 1] : -1; }
int overlay_active_at(int depth) { return depth >= 0 && depth < s_active_depth ? s_active_stack[depth] : -1; }

extern "C" {

uint32_t overlay_loader_native_inprogress(void) { return s_native_inprogress.load(std::memory_order_relaxed); }

void overlay_loader_native_nesting(int *depth, uint32_t *entry) {
    if (depth) *depth = s_active_depth;
    if (entry) *entry = overlay_loader_native_inprogress();
}

void overlay_loader_set_native_nesting(int depth, uint32_t entry) {
    if (depth < 0 || depth > kDepth) return;
    if (depth < s_active_depth) s_active_depth = depth;
    s_native_inprogress.store(entry, std::memory_order_relaxed);
}

}  // extern "C"
