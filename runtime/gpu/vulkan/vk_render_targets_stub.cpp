// Stands in for the render targets, pipelines and shaders until they exist: without them no
// context on the game window is completed, and the session presents in software.
#include <cstdio>

#include "vk_internal.h"

int create_render_targets(void) {
    std::printf("psxzorvek: vulkan: render targets and pipelines are not in this build\n");
    std::fflush(stdout);
    return 0;
}
void destroy_render_targets(void) {}
