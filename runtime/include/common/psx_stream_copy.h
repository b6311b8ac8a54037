// Copies of large blocks into memory that will not be read again soon (snapshot buffers):
// the stores bypass the cache, so the destination is neither fetched first nor left
// evicting the data the machine is about to use.
#pragma once
#include <cstddef>

// Same result as memcpy (no overlap); small copies go through memcpy.
void psx_stream_copy(void *dst, const void *src, size_t n);
