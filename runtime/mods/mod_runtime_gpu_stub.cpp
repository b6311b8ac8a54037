// Stand-in for the mod runtime's packet precision and texture banks until it exists: no packet
// carries any, no bank has pixels and no netplay profile asks for banks.
#include "mod_runtime_gpu.h"

// Kept for the GP0 primitives' texture packets once the mod runtime exists.
int mod_texture_packet_precision(uint32_t, float *, float *) { return 0; }
// No bank carries a batching rule yet: every bank batches.
int mod_texture_bank_batchable(int, int, int) { return 1; }
const uint16_t *mod_texture_bank_pixels(int, int *, int *) { return nullptr; }
int psx_mod_netplay_requires_texture_banks(void) { return 0; }
