// Mod runtime services for the renderers (the GPU front end's own calls go through gpu_mod_hooks.h).
#pragma once
#include <cstdint>

// Perspective weights and sub-pixel vertices that follow a packet in packet memory; 1 when found.
int mod_texture_packet_precision(uint32_t packet_address, float *q3, float *xy6);
