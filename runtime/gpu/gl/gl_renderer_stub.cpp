// Stand-ins for the parts of the OpenGL renderer that later issues bring: texture banks.
#include "gpu_services.h"

int gl_renderer_texture_banks_supported(void) { return 0; }
