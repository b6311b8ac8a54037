// Render-pass generations: the images passes made for one guest frame, matched to the frame the
// guest then shows. Pure choices on records the caller owns.
#pragma once
#include <cstdint>

// The slot i < min(count, 32) whose mask bit is set with the smallest stamp (the first of equal
// stamps); -1 when none.
int render_pass_generation_oldest(uint32_t mask, const uint64_t *stamps, int count);
// Whether a generation captured at (gen_x, gen_y) from gen_path at gen_w x gen_h belongs to the
// frame now displayed at (cur_x, cur_y): sizes and path must agree; then the origins agree when
// its passes drew the next frame (flip_shown 0) or differ when they drew into the one being
// shown (flip_shown 1).
int render_pass_gen_flip_matches(int flip_shown, int gen_x, int gen_y, int gen_path, int gen_w, int gen_h, int cur_x,
                                 int cur_y, int cur_path, int cur_w, int cur_h);
