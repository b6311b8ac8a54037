// Making a big block resident ahead of its first writes. Anonymous memory takes a page fault on
// the first touch of each page; a ring written from its start pays one every few records on the
// thread that writes it. A helper thread can ask the kernel to map the pages first, while the
// writer goes on: the pages it reaches are then mapped already.
#pragma once
#include <cstddef>

// Maps the whole pages of [p, p + size) on a helper thread of its own, from the start of the
// block on, and returns at once. The block must be anonymous memory (a large heap block counts)
// that lives until the process ends. Nothing changes in its contents; where the kernel or the
// process cannot do it, the pages fault in on their first touch as before.
void psx_prefault_in_background(void *p, size_t size);
