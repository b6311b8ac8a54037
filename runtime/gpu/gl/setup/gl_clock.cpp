// The renderer's clock: the host's frame-loop clock when the host gave one (tests give their
// own), else the steady clock.
#include <chrono>
#include <thread>

#include "gl_internal.h"
#include "gl_renderer.h"

namespace {

uint64_t steady_ns(void) {
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

uint64_t gl_clock_now(void) {
    const GlRendererHooks *h = gl_hooks();
    return h && h->counter ? h->counter() : steady_ns();
}

// The host's frequency counts only together with its counter, so that rate and ticks come from the
// same clock. A host counter without a frequency is taken to tick in nanoseconds.
uint64_t gl_clock_frequency(void) {
    const GlRendererHooks *h = gl_hooks();
    return h && h->counter && h->counter_frequency ? h->counter_frequency() : 1000000000ull;
}

// The host's wait is used only with the host's counter, because the deadline is in that clock's
// ticks. Otherwise this sleeps and returns the ticks that really passed, which can exceed max when
// the sleep overruns; a zero freq or a passed deadline returns 0 at once.
uint64_t gl_clock_wait_until(uint64_t deadline, uint64_t freq, uint64_t max) {
    const GlRendererHooks *h = gl_hooks();
    if (h && h->counter && h->wait_until) return h->wait_until(deadline, freq, max);
    const uint64_t start = gl_clock_now();
    if (!freq || start >= deadline) return 0;
    // With a deadline 5000000 ticks away, max 2000000 and freq 1000000000, end is start + 2000000
    // and the sleep is 2 ms.
    const uint64_t end = deadline - start > max ? start + max : deadline;
    std::this_thread::sleep_for(std::chrono::nanoseconds((end - start) * 1000000000ull / freq));
    return gl_clock_now() - start;
}

void gl_latency_mark(int stage) {
    const GlRendererHooks *h = gl_hooks();
    if (h && h->latency_mark) h->latency_mark(stage);
}
