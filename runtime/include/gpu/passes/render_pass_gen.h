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
// The slot a new generation is written to: the first slot (i < min(count, 32)) other than
// current that is not open; when all others are open, the other with the smallest stamp; -1
// when none.
int render_pass_generation_write(int current, uint32_t open_mask, const uint64_t *stamps, int count);
// Images one generation may hold at a w x h capture: at most 17, and all of them under 2^28
// bytes counted 12 per pixel (its textures and their staging); 0 for an empty size.
uint32_t render_pass_generation_image_cap(int w, int h);
// The two images of a generation (ascending Q16 phases) to blend at x frames, and the weight of
// the second: on or before the first phase the first alone, past the last the last alone,
// within 1/256 of an image that image alone. 0 without phases.
int render_pass_select(const uint32_t *phases, uint32_t count, double x, int *lo, int *hi, double *weight);
// The same, 0 also when x is not at most 4 frames (or not a number).
int render_pass_gen_select(const uint32_t *phases, uint32_t count, double x, int *lo, int *hi, double *weight);
// The same; hold shows one image, unblended.
int render_pass_gen_select_mode(const uint32_t *phases, uint32_t count, double x, int hold, int *lo, int *hi,
                                double *weight);
// 1 while a stereo pair made at pair_cycle is at most 24 frames old.
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint64_t vblank_cycles);
