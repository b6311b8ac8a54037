/* The shaded stream of gpu_random.h: the exact commands with Gouraud and textured polygons,
   modulated colours and lines among them. */
#include "gpu_random.h"

int main(void) {
    gpu_random_run(0x5EED0002u, 3000, 1);
    kit_result_begin();
    kit_result_end(1);
    return 0;
}
