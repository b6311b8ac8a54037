// Stand-in for the part of the OpenGL renderer that a later issue brings: swap timing.
#include "gpu_services.h"

// No OpenGL swaps are timed: no members.
int gl_renderer_swap_timing_json(char *buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
}
