#include "rom_patch_alloc.h"

#include <atomic>
#include <cstdlib>

#include "ips_patch.h"

namespace {
std::atomic<uint64_t> s_calls{0};
std::atomic<uint64_t> s_largest{0};
}  // namespace

unsigned char *rom_patch_alloc(uint64_t size) {
    if (size > ROM_PATCH_MAX_OUTPUT) return nullptr;
    s_calls.fetch_add(1, std::memory_order_relaxed);
    uint64_t seen = s_largest.load(std::memory_order_relaxed);
    while (size > seen && !s_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    return static_cast<unsigned char *>(std::malloc(size ? (size_t)size : 1));
}

RomPatchAllocCounts rom_patch_alloc_counts_for_test(int reset) {
    RomPatchAllocCounts c = {s_calls.load(std::memory_order_relaxed), s_largest.load(std::memory_order_relaxed)};
    if (reset) {
        s_calls.store(0, std::memory_order_relaxed);
        s_largest.store(0, std::memory_order_relaxed);
    }
    return c;
}
