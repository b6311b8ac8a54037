// Choosing among render-pass generations.
#include "render_pass_gen.h"

int render_pass_generation_oldest(uint32_t mask, const uint64_t *stamps, int count) {
    if (!stamps) return -1;
    const int n = count < 32 ? count : 32;
    int best = -1;
    for (int i = 0; i < n; i++)
        if ((mask >> i & 1u) && (best < 0 || stamps[i] < stamps[best])) best = i;
    return best;
}

int render_pass_gen_flip_matches(int flip_shown, int gen_x, int gen_y, int gen_path, int gen_w, int gen_h, int cur_x,
                                 int cur_y, int cur_path, int cur_w, int cur_h) {
    if (gen_w != cur_w || gen_h != cur_h || gen_path != cur_path) return 0;
    const int same_origin = gen_x == cur_x && gen_y == cur_y;
    return same_origin != (flip_shown != 0);
}
