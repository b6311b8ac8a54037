// Clearing big tables without touching them. A large zero-initialised static array, or memory
// mapped anonymous, takes no host memory until its pages are first touched; a memset at every
// boot would touch them all. This clear hands the whole pages back to the kernel instead (they
// read as zero and are mapped again, zero-filled, on the next touch) and clears the partial
// pages at either end by hand.
#pragma once
#include <cstddef>

// Makes [p, p + size) read as zero. The range must lie in zero-initialised static storage or in
// anonymous memory (a large heap block counts): never in initialised data, a file mapping or on
// the stack, where a handed-back page would read as its original contents.
void psx_demand_zero(void *p, size_t size);
