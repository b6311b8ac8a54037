// Mod runtime services for the renderers (the GPU front end's own calls go through gpu_mod_hooks.h).
#pragma once
#include <cstdint>

// Perspective weights and sub-pixel vertices that follow a packet in packet memory; 1 when found.
int mod_texture_packet_precision(uint32_t packet_address, float *q3, float *xy6);
// Whether primitives of a texture bank may share a textured batch under the given mask check
// and semi-transparency mode (-1 opaque); 1 when they may.
int mod_texture_bank_batchable(int bank, int mask_check, int semi);
// The words of texture bank `bank` (a VRAM-shaped image, width x height words, rows packed);
// null when the bank has none.
const uint16_t *mod_texture_bank_pixels(int bank, int *width, int *height);
// 1 when the registered title netplay profile requires the renderer's texture banks.
int psx_mod_netplay_requires_texture_banks(void);
