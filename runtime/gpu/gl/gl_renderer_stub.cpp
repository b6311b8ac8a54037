// Stand-ins for the parts of the OpenGL renderer that later issues bring: texture banks and
// swap timing.
#include "gpu_services.h"

int gl_renderer_texture_banks_supported(void) { return 0; }
// No OpenGL swaps are timed: no members.
int gl_renderer_swap_timing_json(char *buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
}
