// Mod runtime services for the renderers (the GPU front end's own calls go through gpu_mod_hooks.h).
#pragma once
#include <cstdint>

// Perspective weights and sub-pixel vertices that follow a packet in packet memory; 1 when found.
int mod_texture_packet_precision(uint32_t packet_address, float *q3, float *xy6);
// Whether a draw with texture bank `bank` (0: none), the mask-check flag and semi-transparency
// mode `semi` (-1 opaque) may share the OpenGL renderer's textured batch with its neighbours.
int mod_texture_bank_batchable(int bank, int mask_check, int semi);
