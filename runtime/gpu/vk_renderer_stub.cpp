// Stand-in for the Vulkan renderer until it exists: Vulkan is unavailable.
#include <cstdio>

#include "gpu_renderer_contexts.h"
#include "gpu_services.h"

const GpuBackend *vk_backend_get(void) { return nullptr; }

// No Vulkan context can be made: the session falls back to software presentation.
int vk_renderer_init_context(SDL_Window *) {
    std::printf("psxzorvek: Vulkan renderer is not in this build; presenting in software\n");
    return 0;
}
void vk_renderer_shutdown(void) {}
void vk_renderer_set_present_mode(int) {}
void vk_renderer_set_display_aspect(int, int) {}
