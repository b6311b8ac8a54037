// The system clock is CLOCK_MONOTONIC counted in nanoseconds; sleeps wait on that clock up to
// an absolute wake-up time, so a signal that interrupts them does not shorten or lengthen them.
#include "host_time.h"

#include <atomic>
#include <ctime>

#include <sys/prctl.h>

#include "psx_mono_sleep.h"

namespace {

constexpr unsigned kMaxSleepMs = 1000000;

uint64_t system_counter(void *) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// The kernel may defer a timed wake-up by the thread's timer slack (50 us by default); the
// waiting loop's 200 us spin margin needs it as small as it can be, once per thread.
void tighten_timer_slack() {
    thread_local bool done = false;
    if (done) return;
    done = true;
    prctl(PR_SET_TIMERSLACK, 1ul, 0ul, 0ul, 0ul);
}

void system_sleep_micros(void *, unsigned us) {
    tighten_timer_slack();
    psx_mono_sleep_micros(us);
}

const PsxHostClock kSystemClock = {nullptr, system_counter, 1000000000ull, system_sleep_micros};
std::atomic<const PsxHostClock *> g_clock{&kSystemClock};

}  // namespace

void psx_host_set_clock(const PsxHostClock *clock) { g_clock.store(clock ? clock : &kSystemClock); }

uint64_t psx_host_counter(void) {
    const PsxHostClock *c = g_clock.load(std::memory_order_relaxed);
    return c->counter(c->user);
}

uint64_t psx_host_counter_frequency(void) { return g_clock.load(std::memory_order_relaxed)->frequency; }

uint64_t psx_host_mono_ms(void) {
    const PsxHostClock *c = g_clock.load(std::memory_order_relaxed);
    const uint64_t t = c->counter(c->user);
    return t / c->frequency * 1000ull + t % c->frequency * 1000ull / c->frequency;
}

void psx_host_sleep_ms(unsigned ms) {
    if (!ms) return;
    if (ms > kMaxSleepMs) ms = kMaxSleepMs;
    const PsxHostClock *c = g_clock.load(std::memory_order_relaxed);
    c->sleep_micros(c->user, ms * 1000u);
}

void psx_host_sleep_micros(unsigned us) {
    if (!us) return;
    const PsxHostClock *c = g_clock.load(std::memory_order_relaxed);
    c->sleep_micros(c->user, us);
}
