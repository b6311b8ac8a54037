// Stand-in for the mod runtime's packet precision until it exists: no packet carries any.
#include "mod_runtime_gpu.h"

// Kept for the GP0 primitives' texture packets once the mod runtime exists.
int mod_texture_packet_precision(uint32_t, float *, float *) { return 0; }
// No bank carries a batching rule yet: every bank batches.
int mod_texture_bank_batchable(int, int, int) { return 1; }
