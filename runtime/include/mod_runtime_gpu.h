// Mod runtime services that the GPU front end calls.
#pragma once
#include <cstdint>

// Counts VBlanks for mods and runs each loaded plug-in's VBlank callback.
void mod_runtime_on_vblank(void);
// Texture bank id stored in a 9-word shaded textured triangle packet of packet memory; 0 = none.
uint16_t mod_texture_packet_bank(uint32_t packet_address, const uint32_t *words, int count);
// Perspective weights and sub-pixel vertices that follow a packet in packet memory; 1 when found.
int mod_texture_packet_precision(uint32_t packet_address, float *q3, float *xy6);
// Whether a draw with texture bank `bank` (0: none), the mask-check flag and semi-transparency
// mode `semi` (-1 opaque) may share the OpenGL renderer's textured batch with its neighbours.
int mod_texture_bank_batchable(int bank, int mask_check, int semi);
