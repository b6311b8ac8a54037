/* The exact-class stream of gpu_random.h: every command's pixels follow from integer rules, so
   every renderer leaves the same VRAM as the software rasteriser, word for word. */
#include "gpu_random.h"

int main(void) {
    gpu_random_run(0x5EED0001u, 3000, 0);
    kit_result_begin();
    kit_result_end(1);
    return 0;
}
