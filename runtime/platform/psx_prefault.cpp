#include "psx_prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>
#include <thread>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23   // Linux 5.14
#endif

void psx_prefault_in_background(void *p, size_t size) {
    static const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t first = ((uintptr_t)p + page - 1) & ~(page - 1), last = ((uintptr_t)p + size) & ~(page - 1);
    if (first >= last) return;
    try {
        // In steps of 2 MiB, so that the writer's own faults on the same pages wait little.
        std::thread([first, last] {
            constexpr uintptr_t kStep = 2u << 20;
            for (uintptr_t a = first; a < last; a += kStep)
                if (madvise((void *)a, last - a < kStep ? last - a : kStep, MADV_POPULATE_WRITE) != 0) return;
        }).detach();
    } catch (const std::system_error &) {
    }
}
