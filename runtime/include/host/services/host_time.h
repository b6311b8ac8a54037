// The host clock: a monotonic tick counter with its frequency and the sleep helpers that
// netplay, the lobby and frame pacing share. Everything reads the clock through one seam so
// that tests and benchmarks can run the same code against a clock of their own. Any thread.
#pragma once
#include <cstdint>

struct PsxHostClock {
    void *user;
    uint64_t (*counter)(void *user);                 // ticks, never going backwards
    uint64_t frequency;                              // ticks per second, nonzero
    void (*sleep_micros)(void *user, unsigned us);   // sleeps about us microseconds
};

// Installs a clock (null restores the system's: CLOCK_MONOTONIC in nanoseconds and
// clock_nanosleep). The record must outlive its use.
void psx_host_set_clock(const PsxHostClock *clock);

uint64_t psx_host_counter(void);
uint64_t psx_host_counter_frequency(void);
// Monotonic milliseconds: counter x 1000 / frequency.
uint64_t psx_host_mono_ms(void);
// No effect for 0; at most 1,000,000 ms.
void psx_host_sleep_ms(unsigned ms);
// No effect for 0.
void psx_host_sleep_micros(unsigned us);
