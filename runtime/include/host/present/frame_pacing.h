// The frame pacer: a deadline on the host clock that advances by exactly one period per frame,
// so the cadence does not drift with the time spent working. The caller owns the deadline;
// 0 means not anchored (the first call, or after a pause has reset it).
#pragma once
#include <cstdint>

// Waits for *deadline and advances it by one period. Anchors (deadline = now + period, no
// wait) when *deadline is 0 or now is 12 or more periods past it; a frame late by less than
// that advances the deadline without waiting, so the following frames catch up.
// With serve, the wait is slept in steps of at most a millisecond and serve runs before each:
// what the emulation thread answers between frames (the debug server) is not held a frame.
void frame_pacer_wait(uint64_t *deadline, double period_ms, void (*serve)(void) = nullptr);
