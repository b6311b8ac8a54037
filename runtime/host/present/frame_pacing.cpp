#include "frame_pacing.h"

#include "host_deadline.h"
#include "host_time.h"

namespace {
constexpr uint64_t kReanchorPeriods = 12;
constexpr unsigned kServeStepUs = 1000;

// Sleeps toward deadline in steps, serve before each; the last two milliseconds as the plain wait.
void wait_serving(uint64_t deadline, uint64_t freq, uint64_t period, void (*serve)(void)) {
    const uint64_t tail = 2 * freq / 1000;
    for (;;) {
        serve();
        const uint64_t now = psx_host_counter();
        if (now >= deadline) return;
        if (deadline - now <= tail) {
            psx_host_wait_until(deadline, freq, period);
            return;
        }
        psx_host_sleep_micros(kServeStepUs);
    }
}
}  // namespace

void frame_pacer_wait(uint64_t *deadline, double period_ms, void (*serve)(void)) {
    if (!deadline || !(period_ms > 0)) return;
    const uint64_t freq = psx_host_counter_frequency();
    const uint64_t period = (uint64_t)(period_ms / 1000.0 * (double)freq);
    if (!period) return;
    const uint64_t now = psx_host_counter();
    if (!*deadline || now >= *deadline + kReanchorPeriods * period) {
        *deadline = now + period;
        return;
    }
    if (now < *deadline) {
        if (serve) wait_serving(*deadline, freq, period, serve);
        else psx_host_wait_until(*deadline, freq, period);
    }
    *deadline += period;
}
