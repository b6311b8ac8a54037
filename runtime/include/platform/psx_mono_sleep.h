// Sleeping on the monotonic clock: to a deadline taken at the call, so that a signal that
// interrupts the sleep does not stretch it. Any thread.
#pragma once
#include <cstdint>

// Sleeps micros microseconds (0: returns at once).
void psx_mono_sleep_micros(uint64_t micros);
