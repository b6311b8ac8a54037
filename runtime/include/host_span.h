// Host work spans: timed stretches of host work recorded in the diagnostics ring.
#pragma once
#include <cstdint>

enum { HOST_SPAN_DISC_READ = 16 };

uint64_t host_span_begin(void);                                 // host clock, microseconds
void host_span_end(int kind, uint64_t start, int argument);    // records spans of 50 us or more
