// Waiting for a deadline of the host clock: sleep in slices that leave the last 200 us, spin
// the rest, so that a wait lands within tens of microseconds of its deadline.
#pragma once
#include <cstdint>

// Waits until the counter reaches deadline, never longer than max ticks from now; returns the
// ticks waited (0 when an argument is 0 or the deadline has passed).
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t freq, uint64_t max);
// The sleep of one slice of that loop in microseconds: 0 when now is not before the
// deadline or freq or max is 0; else e = min(max, deadline - now, freq) in microseconds,
// minus 200 when above 300, else 0 (spin).
unsigned psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max);
// Milliseconds a coarse sleeper may sleep before the deadline: min(max, deadline - now) in ms,
// less one when above 1, else 0.
unsigned frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max);
