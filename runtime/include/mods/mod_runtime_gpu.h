// Mod runtime services for the renderers (the GPU front end's own calls go through gpu_mod_hooks.h):
// the texture banks plug-ins define and the precision data of their texture packets.
#pragma once
#include <cstdint>

#include "psx_mod_netplay_profile.h"  // psx_mod_netplay_requires_texture_banks

// Perspective weights (0 < w <= 1) and sub-pixel vertices (-2048..2048) that follow a tagged
// packet of texture packet memory; 1 when found and valid.
int mod_texture_packet_precision(uint32_t packet_address, float *q3, float *xy6);
// The texture bank a 9-word shaded textured triangle of texture packet memory names (its
// spare colour bytes 15 and 27); 0: none.
uint16_t mod_texture_packet_bank(uint32_t packet_address, const uint32_t *words, int count);
// Whether a draw of a selected bank may share a textured batch under the mask check and draw
// class (plug-in permission, no mask check, classes 0, 1 and 3); 1 when it may.
int mod_texture_bank_batchable(int bank, int mask_check, int draw_class);
// The pixels of texture bank `bank` (its low 16 bits; width x height words, rows packed), the
// resolver asked once when it has none; null when it stays undefined (sizes 0).
const uint16_t *mod_texture_bank_pixels(int bank, int *width, int *height);
