// Choosing among render-pass generations.
#include "render_pass_gen.h"

// Bit i of mask admits slot i, so slots past 31 are not looked at. The strict comparison keeps the
// lowest index on equal stamps, and a mask that admits nothing gives -1. With mask 5 and stamps 7,
// 3, 5, slot 1 is skipped and slot 2 wins, since 5 < 7.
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
    // With no flip shown the origins must agree; with one shown they must differ. Size and path
    // have to match either way.
    const int same_origin = gen_x == cur_x && gen_y == cur_y;
    return same_origin != (flip_shown != 0);
}

uint32_t render_pass_generation_image_cap(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    // The division rounds down: 1920 by 1080 gives 10, 4096 by 4096 gives 1, and a larger picture
    // can give 0.
    const uint64_t fit = (1ull << 28) / ((uint64_t)w * (uint64_t)h * 12u);
    return fit < 17 ? (uint32_t)fit : 17u;
}

int render_pass_generation_write(int current, uint32_t open_mask, const uint64_t *stamps, int count) {
    if (count <= 0 || !stamps) return -1;
    const int n = count < 32 ? count : 32;
    for (int i = 0; i < n; i++)
        if (i != current && !(open_mask >> i & 1u)) return i;
    // Every other slot is open: the oldest gives way.
    int best = -1;
    for (int i = 0; i < n; i++)
        if (i != current && (best < 0 || stamps[i] < stamps[best])) best = i;
    // Still -1 when current is the sole slot, as both loops skip it.
    return best;
}

int render_pass_select(const uint32_t *phases, uint32_t count, double x, int *lo, int *hi, double *weight) {
    if (!phases || !count) return 0;
    // Phases are 16.16 fixed point, so x is scaled to their units.
    const double X = x * 65536.0;
    *weight = 0;
    if (X <= phases[0]) {
        *lo = *hi = 0;
        return 1;
    }
    uint32_t n = 0;
    while (n + 1 < count && X >= phases[n + 1]) n++;
    if (n + 1 == count) {
        *lo = *hi = (int)count - 1;
        return 1;
    }
    // For an ordinary X the walk leaves a <= X < b, so the division below has a positive divisor.
    const double a = phases[n], b = phases[n + 1];
    *lo = *hi = (int)n;
    if (a >= b) return 1;
    const double w = (X - a) / (b - a);
    // Within 1/256 of either phase a single phase is chosen and the weight stays 0. Phases 0 and
    // 65536 with x = 0.25 give lo 0, hi 1, weight 0.25.
    if (w >= 255.0 / 256.0) {
        *lo = *hi = (int)n + 1;
    } else if (w > 1.0 / 256.0) {
        *hi = (int)n + 1;
        *weight = w;
    }
    return 1;
}

int render_pass_gen_select(const uint32_t *phases, uint32_t count, double x, int *lo, int *hi, double *weight) {
    if (!(x <= 4)) return 0;   // also not-a-number
    return render_pass_select(phases, count, x, lo, hi, weight);
}

int render_pass_gen_select_mode(const uint32_t *phases, uint32_t count, double x, int hold, int *lo, int *hi,
                                double *weight) {
    if (!render_pass_gen_select(phases, count, x, lo, hi, weight)) return 0;
    if (hold) {
        *hi = *lo;
        *weight = 0;
    }
    return 1;
}

int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint64_t vblank_cycles) {
    // The order test comes first because the unsigned difference would wrap for a pair stamped
    // later than now.
    return now_cycle >= pair_cycle && now_cycle - pair_cycle <= 24 * vblank_cycles;
}
