// The context without a window (psxrun, the drawing and read-back tests): the system's Vulkan
// loader opened directly, no surface, the device on the first graphics family.
#include <dlfcn.h>

#include <cstdio>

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
    return vk_context_open(loader);
}
