#include "frame_pacing.h"

#include "host_deadline.h"
#include "host_time.h"

namespace {
constexpr uint64_t kReanchorPeriods = 12;
}

void frame_pacer_wait(uint64_t *deadline, double period_ms) {
    if (!deadline || !(period_ms > 0)) return;
    const uint64_t freq = psx_host_counter_frequency();
    const uint64_t period = (uint64_t)(period_ms / 1000.0 * (double)freq);
    if (!period) return;
    const uint64_t now = psx_host_counter();
    if (!*deadline || now >= *deadline + kReanchorPeriods * period) {
        *deadline = now + period;
        return;
    }
    if (now < *deadline) psx_host_wait_until(*deadline, freq, period);
    *deadline += period;
}
