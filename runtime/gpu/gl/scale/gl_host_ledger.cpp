// The host's time ledger: what presenting took out of the host's frame while dynamic resolution
// is on, so that its load controller can tell the renderer's cost from waiting. Written by the
// thread that holds the context, read by the host's dynamic-resolution tick.
#include <atomic>

#include "gl_internal.h"
#include "gl_renderer.h"

namespace {

struct Ledger {
    std::atomic<uint64_t> interp_wait{0}, pass{0}, interp_present{0}, swap{0}, interp_presents{0}, swaps{0};
    std::atomic<uint64_t> last_swap{0};
};
Ledger s_ledger;

void add(std::atomic<uint64_t> &v, uint64_t n) { v.fetch_add(n, std::memory_order_relaxed); }
uint64_t get(const std::atomic<uint64_t> &v) { return v.load(std::memory_order_relaxed); }

}  // namespace

void gl_ledger_add_interp_wait(uint64_t ticks) {
    if (gl_renderer_dynamic_resolution()) add(s_ledger.interp_wait, ticks);
}

void gl_ledger_add_swap(uint64_t ticks) {
    if (!gl_renderer_dynamic_resolution()) return;
    add(s_ledger.swap, ticks);
    add(s_ledger.swaps, 1);
    s_ledger.last_swap.store(ticks, std::memory_order_relaxed);
}

void gl_ledger_add_pass(uint64_t ticks) {
    if (gl_renderer_dynamic_resolution()) add(s_ledger.pass, ticks);
}

void gl_ledger_add_interp_present(uint64_t ticks) {
    if (!gl_renderer_dynamic_resolution()) return;
    add(s_ledger.interp_presents, 1);
    const uint64_t swap = get(s_ledger.last_swap);
    if (ticks > swap) add(s_ledger.interp_present, ticks - swap);
}

void gl_renderer_host_ledger(GlHostLedger *out) {
    if (!out) return;
    const Ledger &l = s_ledger;
    *out = GlHostLedger{get(l.interp_wait),    get(l.pass),  get(l.interp_present),
                        get(l.swap),           get(l.interp_presents), get(l.swaps)};
}
