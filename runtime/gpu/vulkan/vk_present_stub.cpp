// Stands in for the Vulkan presenter until it exists: without it no context on the game window
// is completed, so the session presents in software and the presents are not reached.
#include <cstdio>

#include "gpu_renderer_contexts.h"
#include "vk_internal.h"

int vk_present_create(void) {
    std::printf("psxzorvek: vulkan: presentation is not in this build\n");
    std::fflush(stdout);
    return 0;
}

void vk_renderer_present_vram(int, int, int, int, int, int) {}
void vk_renderer_present_cpu(const uint32_t *, int, int, int, int) {}
void vk_renderer_present_blank(void) {}
