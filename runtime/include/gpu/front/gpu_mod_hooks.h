// What the GPU front end tells and asks the mod runtime and text translation, which stand above
// it; the mod layer fills the table when the session starts. Every entry may be null: nothing
// is told, and a packet names no texture bank. Main thread.
#pragma once
#include <cstdint>

struct GpuModHooks {
    // Each VBlank, before IRQ 0 is raised: runs the plug-ins' callbacks (null while there are none).
    void (*vblank)(void);
    // After every completed CPU-to-VRAM transfer, with its rectangle (text patches go back on).
    void (*vram_upload)(int x, int y, int w, int h);
    // The texture bank a 9-word shaded textured triangle packet of packet memory names; 0: none.
    uint16_t (*texture_bank)(uint32_t packet_address, const uint32_t *words, int count);
    // Perspective weights and sub-pixel vertices (before the drawing offset) that such a packet
    // carries; 1 when it does.
    int (*texture_precision)(uint32_t packet_address, float *q3, float *xy6);
};

// Copies the table; null empties it.
void gpu_set_mod_hooks(const GpuModHooks *hooks);
const GpuModHooks &gpu_mod_hooks(void);
