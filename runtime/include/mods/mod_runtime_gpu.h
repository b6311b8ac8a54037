// Mod runtime services for the renderers (the GPU front end's own calls go through gpu_mod_hooks.h).
#pragma once
#include <cstdint>

// Perspective weights and sub-pixel vertices that follow a packet in packet memory; 1 when found.
int mod_texture_packet_precision(uint32_t packet_address, float *q3, float *xy6);
// Whether primitives of a texture bank may share a textured batch under the given mask check
// and semi-transparency mode (-1 opaque); 1 when they may.
int mod_texture_bank_batchable(int bank, int mask_check, int semi);
