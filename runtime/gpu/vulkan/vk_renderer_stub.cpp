// Room gpu/vulkan (runtime/gpu/vulkan): the Vulkan renderer's place. Until the renderer exists
// its stand-ins say that Vulkan is unavailable and make no context. It may use the renderer
// seam only (gpu_services.h, gpu_renderer_contexts.h).
//
// Stand-in for the Vulkan renderer until it exists: Vulkan is unavailable.
#include "gpu_services.h"

const GpuBackend *vk_backend_get(void) { return nullptr; }
