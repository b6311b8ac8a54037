// Stands in for the Vulkan presenter until it exists: the context is never completed without
// render targets, so the session presents in software and these are not reached.
#include "gpu_renderer_contexts.h"

void vk_renderer_restage_vram_after_savestate(void) {}
void vk_renderer_present_vram(int, int, int, int, int, int) {}
void vk_renderer_present_cpu(const uint32_t *, int, int, int, int) {}
void vk_renderer_present_blank(void) {}
