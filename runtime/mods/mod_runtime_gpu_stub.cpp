// Stand-in for the mod runtime's packet precision until it exists: no packet carries any.
#include "mod_runtime_gpu.h"

int mod_texture_packet_precision(uint32_t, float *, float *) { return 0; }
// Without banks every textured draw may share a batch.
int mod_texture_bank_batchable(int, int, int) { return 1; }
