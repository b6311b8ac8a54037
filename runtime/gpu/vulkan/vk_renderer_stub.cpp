// Stand-in for the Vulkan renderer until it exists: Vulkan is unavailable.
#include "gpu_services.h"

const GpuBackend *vk_backend_get(void) { return nullptr; }
