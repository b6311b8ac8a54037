// Stands in for the Vulkan renderer's context and presentation settings until that renderer
// exists: no context can be made, so the session presents in software.
#include <cstdio>

#include "gpu_renderer_contexts.h"

int vk_renderer_init_context(SDL_Window *) {
    std::printf("psxzorvek: Vulkan renderer is not in this build; presenting in software\n");
    return 0;
}
void vk_renderer_shutdown(void) {}
void vk_renderer_set_present_mode(int) {}
void vk_renderer_set_display_aspect(int, int) {}
void vk_renderer_restage_vram_after_savestate(void) {}
// Presenting stands in for the Vulkan swap chain: with no context made these are never reached.
void vk_renderer_present_vram(int, int, int, int, int, int) {}
void vk_renderer_present_cpu(const uint32_t *, int, int, int, int) {}
void vk_renderer_present_blank(void) {}
