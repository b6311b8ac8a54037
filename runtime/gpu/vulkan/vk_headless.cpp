// The context without a window (psxrun, the drawing and read-back tests): the system's Vulkan
// loader opened directly, no surface, the device on the first graphics family, and the same
// render targets, pipelines and rings as on a window.
#include <dlfcn.h>

#include <cstdio>

#include "gpu_renderer_contexts.h"
#include "vk_internal.h"

int vk_context_open_headless(void) {
    static void *s_lib;
    if (!s_lib) s_lib = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    auto gipa = s_lib ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(s_lib, "vkGetInstanceProcAddr")) : nullptr;
    if (!gipa) {
        std::printf("psxzorvek: vulkan: no Vulkan loader (libvulkan.so.1)\n");
        std::fflush(stdout);
        return 0;
    }
    VkLoader loader{gipa, nullptr, 0, nullptr, nullptr};
    if (!vk_context_open(loader)) return 0;
    if (create_render_targets()) {
        g_vkr.c.ctx_ok = 1;
        return 1;
    }
    vk_context_close();
    return 0;
}

int vk_renderer_init_headless(int scale) {
    if (g_vkr.c.dev) return g_vkr.c.ctx_ok;
    vkb_set_scale(scale);
    return vk_context_open_headless();
}
