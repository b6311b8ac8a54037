// The host's calls of the Vulkan renderer: its context on the game window (SDL3 loads Vulkan and
// makes the surface), its shutdown and the presentation settings pushed to it.
#include <SDL3/SDL_video.h>
#include <SDL3/SDL_vulkan.h>

#include <cstdio>

#include "gpu_renderer_contexts.h"
#include "vk_internal.h"

namespace {
// Brings the renderer up in order: the Vulkan loader from SDL, the context, then the render
// targets. The window is kept here because the surface and size callbacks handed over in VkLoader
// have no window parameter. ctx_ok is set only after the last step, and a failure at any step
// returns 0 with it unset.
SDL_Window *s_win;

int sdl_surface(VkInstance instance, VkSurfaceKHR *surface) {
    return SDL_Vulkan_CreateSurface(s_win, instance, nullptr, surface) ? 1 : 0;
}

void sdl_window_size(uint32_t *w, uint32_t *h) {
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(s_win, &pw, &ph);
    *w = (uint32_t)(pw > 0 ? pw : 0), *h = (uint32_t)(ph > 0 ? ph : 0);
}

int say(const char *text) {
    std::printf("psxzorvek: vulkan: %s\n", text);
    std::fflush(stdout);
    // Returning 0 lets a failing step report and leave in one statement.
    return 0;
}
}  // namespace

int vk_renderer_init_context(SDL_Window *window) {
    s_win = window;
    if (!SDL_Vulkan_LoadLibrary(nullptr)) return say("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
    auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    if (!gipa) return say("no vkGetInstanceProcAddr from SDL");
    Uint32 n = 0;
    const char *const *names = SDL_Vulkan_GetInstanceExtensions(&n);
    if (!names) return say("SDL_Vulkan_GetInstanceExtensions failed");
    VkLoader loader{gipa, names, n, sdl_surface, sdl_window_size};
    if (!vk_context_open(loader)) return 0;
    if (!create_render_targets()) {
        // The context is already open at this point, so a failure here has to close it again.
        vk_context_close();
        return 0;
    }
    g_vkr.c.ctx_ok = 1;
    std::printf("psxzorvek: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n");
    std::fflush(stdout);
    return 1;
}

void vk_renderer_shutdown(void) {
    if (!g_vkr.c.dev) return;
    vk_context_close();
}

void vk_renderer_set_present_mode(int interval) { g_vkr.c.present_mode_req = interval; }

void vk_renderer_set_display_aspect(int num, int den) {
    // One bad value replaces both: 16:0 becomes 4:3, not 16:3.
    if (num <= 0 || den <= 0) num = 4, den = 3;
    g_vkr.c.aspect_num = num, g_vkr.c.aspect_den = den;
}
