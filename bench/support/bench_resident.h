// Resident memory of the benchmark process, for the goals that say what a step may make resident.
#pragma once
#include <unistd.h>

#include <cstdio>

// The process's resident set in KiB (0 when /proc cannot be read).
inline long bench_resident_kib() {
    FILE *f = fopen("/proc/self/statm", "r");
    long pages = 0, rss = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        fclose(f);
    }
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}
