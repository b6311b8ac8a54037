#include "psx_mono_sleep.h"

#include <errno.h>
#include <time.h>

void psx_mono_sleep_micros(uint64_t micros) {
    if (micros == 0) return;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    const uint64_t ns = (uint64_t)until.tv_nsec + micros * 1000ull;
    until.tv_sec += (time_t)(ns / 1000000000ull);
    until.tv_nsec = (long)(ns % 1000000000ull);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
