#include "psx_demand_zero.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void psx_demand_zero(void *p, size_t size) {
    static const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t lo = (uintptr_t)p, hi = lo + size;
    const uintptr_t first = (lo + page - 1) & ~(page - 1), last = hi & ~(page - 1);
    if (first >= last) {
        std::memset(p, 0, size);
        return;
    }
    std::memset(p, 0, first - lo);
    if (madvise((void *)first, last - first, MADV_DONTNEED) != 0) std::memset((void *)first, 0, last - first);
    std::memset((void *)last, 0, hi - last);
}

void *psx_zero_pages(size_t size) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "psx_zero_pages: cannot map %zu bytes\n", size);
        std::abort();
    }
    return p;
}
