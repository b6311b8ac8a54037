// The launch's timeline: one "[boot-timing]" line per named point, on when PSX_LAUNCHER_BOOT_TIMING
// (else ZEZ_BOOT_TIMING) is set, non-empty and does not begin with "0". Decided at the first mark.
#include "launcher_shell.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int s_on = -1;  // -1 undecided, 0 off, 1 on
double s_t0, s_prev;

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

int decide() {
    const char *v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || !v[0]) v = std::getenv("ZEZ_BOOT_TIMING");
    return v && v[0] && v[0] != '0' ? 1 : 0;
}

}  // namespace

void launcher_shell_boot_timing_mark(const char *name) {
    if (s_on < 0) {
        s_on = decide();
        if (s_on) s_t0 = s_prev = now_ms();
    }
    if (!s_on) return;
    const double t = now_ms();
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", t - s_prev, t - s_t0,
                 name && name[0] ? name : "?");
    s_prev = t;
    std::fflush(stderr);
}
