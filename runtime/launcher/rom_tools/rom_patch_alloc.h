// The one allocation of an applied image: refuses a size above ROM_PATCH_MAX_OUTPUT and counts
// what it hands out, so that tests can see that a hostile patch allocated nothing.
#pragma once
#include <cstdint>

// A buffer of max(size, 1) bytes (released with free), or null when size is above the cap or
// memory runs out.
unsigned char *rom_patch_alloc(uint64_t size);

struct RomPatchAllocCounts {
    uint64_t calls;     // buffers asked of the system (a size above the cap never is)
    uint64_t largest;   // largest of those sizes
};
// Tests: the counts since the last reset; `reset` 1 clears them after reading.
RomPatchAllocCounts rom_patch_alloc_counts_for_test(int reset);
