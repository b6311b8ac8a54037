// Stand-in for the Vulkan renderer until it exists: Vulkan is unavailable. (Alone in its file:
// the GPU tests answer this query with their recording back end.)
#include "gpu_services.h"

const GpuBackend *vk_backend_get(void) { return nullptr; }
