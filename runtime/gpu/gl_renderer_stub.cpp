// Stand-in for the OpenGL renderer until it exists: OpenGL is unavailable.
#include "gpu_services.h"

const GpuBackend *gl_backend_get(void) { return nullptr; }
int gl_renderer_texture_banks_supported(void) { return 0; }
