// Stands in for the batched drawing until it exists: nothing is batched, so there is nothing to
// record before a transfer, copy or read-back.
#include "vk_internal.h"

void flush_geometry(void) {}
void flush_tex_batch(void) {}
