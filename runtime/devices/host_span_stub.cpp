// Stands in for the diagnostics' host span ring until it exists: the clock runs, nothing is kept.
#include "host_span.h"

#include <time.h>

uint64_t host_span_begin(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

void host_span_end(int, uint64_t, int) {}
