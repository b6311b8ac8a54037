// Flash guard: the sampled channel averages of each frame decide whether it is shown damped
// towards the last shown frame.
#include "zorvek_flash_guard.h"

#include <cstdlib>
#include <new>

#include "flash_guard_record.h"

namespace {
constexpr int kFlickerHold = 44;   // frames of limiting after the last flip
constexpr int kMaxLimitedRun = 2;  // limited frames in a row outside a flicker hold

void count_hold_down(ZorvekFlashGuard *g) {
    if (g->flicker_hold > 0) g->flicker_hold--;
}

void clear_run(ZorvekFlashGuard *g) {
    g->has_previous = 0;
    g->limited_run = 0;
    g->last_direction = 0;
    g->flicker_hold = 0;
}

// Flip tracking over the input change d (per channel).
void track_flicker(ZorvekFlashGuard *g, const int32_t d[3]) {
    int32_t m = 0, s = 0;
    for (int c = 0; c < 3; c++) {
        int32_t a = d[c] < 0 ? -d[c] : d[c];
        if (a > m) m = a;
        s += d[c];
    }
    if (m > g->peak_change) g->peak_change = m;
    if (m < g->limit || s == 0) {
        count_hold_down(g);
        return;
    }
    int32_t direction = s > 0 ? 1 : -1;
    if (g->last_direction != 0 && direction != g->last_direction) {
        if (g->flicker_hold == 0) g->flicker_events++;
        g->flicker_hold = kFlickerHold;
    } else {
        count_hold_down(g);
    }
    g->last_direction = direction;
}

// Each colour byte moves gain/256 of the way from the held frame to the input; the result goes
// to both, byte 3 from the input. The result's averages are measured in the same pass.
void damp_rows(const FlashKernels &k, FrameHold *h, uint8_t *base, size_t stride, int32_t gain, int32_t avg[3]) {
    uint64_t sums[3] = {0, 0, 0};
    for (int y = 0; y < h->height; y++)
        k.damp_row(base + (size_t)y * stride, (uint8_t *)(h->pixels + (size_t)y * h->width), (size_t)h->width, gain,
                   y % 2 == 0 ? sums : nullptr);
    flash_averages_from_sums(sums, h->width, h->height, avg);
}

}  // namespace

ZorvekFlashGuard *zorvek_flash_guard_create(void) {
    auto *g = new (std::nothrow) ZorvekFlashGuard{};
    if (g) g->limit = 12;
    return g;
}

void zorvek_flash_guard_destroy(ZorvekFlashGuard *g) {
    if (!g) return;
    std::free(g->held.pixels);
    delete g;
}

void zorvek_flash_guard_set_limit(ZorvekFlashGuard *g, int limit) {
    if (g) g->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int zorvek_flash_guard_get_limit(const ZorvekFlashGuard *g) { return g ? g->limit : 0; }

void zorvek_flash_guard_reset(ZorvekFlashGuard *g) {
    if (g) clear_run(g);
}

int zorvek_flash_guard_apply(ZorvekFlashGuard *g, uint32_t *pixels, int width, int height, int stride) {
    return flash_guard_apply_with(flash_kernels(true), g, pixels, width, height, stride);
}

int flash_guard_apply_with(const FlashKernels &k, ZorvekFlashGuard *g, uint32_t *pixels, int width, int height,
                           int stride) {
    if (!g || g->limit == 0 || !frame_args_ok(pixels, width, height, stride)) return 0;
    if (!frame_hold_same_size(&g->held, width, height)) {
        if (!frame_hold_fit(&g->held, width, height)) return 0;
        g->held.width = width;
        g->held.height = height;
        clear_run(g);
    }
    auto *base = (uint8_t *)pixels;
    g->frames_processed++;
    int32_t avg[3];
    flash_channel_averages(k, base, width, height, (size_t)stride, avg);

    if (!g->has_previous) {
        count_hold_down(g);
        for (int c = 0; c < 3; c++) g->input_avg[c] = g->shown_avg[c] = avg[c];
        frame_hold_store(&g->held, pixels, stride);
        g->has_previous = 1;
        g->limited_run = 0;
        return 0;
    }

    int32_t d[3];
    for (int c = 0; c < 3; c++) d[c] = avg[c] - g->input_avg[c];
    track_flicker(g, d);
    int32_t e = 0;
    for (int c = 0; c < 3; c++) {
        g->input_avg[c] = avg[c];
        int32_t a = avg[c] - g->shown_avg[c];
        if (a < 0) a = -a;
        if (a > e) e = a;
    }

    if (e <= g->limit || (g->limited_run >= kMaxLimitedRun && g->flicker_hold == 0)) {
        g->limited_run = 0;
        frame_hold_store(&g->held, pixels, stride);
        for (int c = 0; c < 3; c++) g->shown_avg[c] = avg[c];
        return 0;
    }

    int32_t gain = g->limit * 256 / e;
    gain = gain < 1 ? 1 : gain > 255 ? 255 : gain;
    damp_rows(k, &g->held, base, (size_t)stride, gain, g->shown_avg);
    g->limited_run++;
    g->frames_limited++;
    return 1;
}

void zorvek_flash_guard_get_stats(const ZorvekFlashGuard *g, ZorvekFlashGuardStats *out) {
    if (!out) return;
    *out = ZorvekFlashGuardStats{};
    if (!g) return;
    out->frames_processed = g->frames_processed;
    out->frames_limited = g->frames_limited;
    out->flicker_events = g->flicker_events;
    out->peak_change = g->peak_change;
    out->hold_active = g->flicker_hold > 0;
}
