// Stand-in for the mod runtime's GPU services until it exists: no plug-ins, no texture banks.
#include "mod_runtime_gpu.h"

void mod_runtime_on_vblank(void) {}
uint16_t mod_texture_packet_bank(uint32_t, const uint32_t *, int) { return 0; }
int mod_texture_packet_precision(uint32_t, float *, float *) { return 0; }
// Without banks every textured draw may share a batch.
int mod_texture_bank_batchable(int, int, int) { return 1; }
