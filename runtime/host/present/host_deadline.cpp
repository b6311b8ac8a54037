/*
 * Turns the ticks left before a deadline into sleep lengths, and waits by repeating sleep slices
 * and counter reads until the deadline passes.
 */
#include "host_deadline.h"

#include <algorithm>

#include "host_time.h"

namespace {

constexpr uint64_t kSpinMarginUs = 200;
constexpr uint64_t kSpinBelowUs = 300;

uint64_t ticks_to_us(uint64_t ticks, uint64_t freq) {
    // Whole seconds are converted apart from the remainder, so a large tick count does not
    // overflow when multiplied.
    return ticks / freq * 1000000ull + ticks % freq * 1000000ull / freq;
}

}  // namespace

unsigned psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max) {
    if (now >= deadline || !freq || !max) return 0;
    // The freq term caps a slice at one second, so the result fits an unsigned.
    const uint64_t e = std::min({max, deadline - now, freq});
    const uint64_t us = ticks_to_us(e, freq);
    return us > kSpinBelowUs ? (unsigned)(us - kSpinMarginUs) : 0;
}

unsigned frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max) {
    if (now >= deadline || !freq) return 0;
    const uint64_t e = std::min(max, deadline - now);
    const uint64_t ms = e / freq * 1000ull + e % freq * 1000ull / freq;
    return ms > 1 ? (unsigned)(ms - 1) : 0;
}

uint64_t psx_host_wait_until(uint64_t deadline, uint64_t freq, uint64_t max) {
    if (!deadline || !freq || !max) return 0;
    const uint64_t start = psx_host_counter();
    if (start >= deadline) return 0;
    // Comparing the difference avoids overflow in start + max when max is huge.
    if (deadline - start > max) deadline = start + max;
    for (uint64_t now = start; now < deadline; now = psx_host_counter())
        if (unsigned us = psx_host_deadline_sleep_us(now, deadline, freq, max)) psx_host_sleep_micros(us);
    return psx_host_counter() - start;
}
