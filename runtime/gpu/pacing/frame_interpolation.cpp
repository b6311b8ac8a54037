#include "frame_interpolation.h"

#include <cmath>

namespace {

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
uint64_t rounded(double t) { return (uint64_t)(t + 0.5); }

}  // namespace

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *s) {
    if (s) *s = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule *s, uint64_t now, double units_per_second,
                                       double source_rate, double present_rate) {
    return frame_interpolation_schedule_begin_phase(s, now, units_per_second, source_rate, present_rate, 0.0, 1.0);
}

int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule *s, uint64_t now_units,
                                             double units_per_second, double source_rate, double present_rate,
                                             double blend0, double blend1) {
    if (!s) return 0;
    const double now = (double)now_units;
    const bool rates_ok = std::isfinite(source_rate) && std::isfinite(present_rate) && source_rate >= 1 &&
                          source_rate <= present_rate && source_rate <= 1000 && present_rate <= 1000;
    const double S = rates_ok ? units_per_second / source_rate : 0, P = rates_ok ? units_per_second / present_rate : 0;
    if (units_per_second == 0 || !rates_ok || !(S >= 1) || !(P >= 1)) {
        *s = FrameInterpolationSchedule{};
        return 0;
    }
    const double E = s->chain_end;
    if (E > 0 && E <= now + S && now <= E + 4 * S) {
        s->phase_start = E;
    } else {
        s->phase_start = now;
        s->next_due = now + P;
    }
    s->phase_end = s->phase_start + S;
    s->chain_end = s->phase_end;
    s->present_interval = P;
    s->blend_start = blend0 > 0 ? (blend0 < 1 ? blend0 : 1) : 0;
    if (blend1 > 0) {
        const double b = blend1 < 1 ? blend1 : 1;
        s->blend_end = b > s->blend_start ? b : s->blend_start;
    } else {
        s->blend_end = s->blend_start;
    }
    if (now >= s->next_due + P) s->next_due += std::floor((now - s->next_due) / P) * P;
    return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule *s, uint64_t now_units, uint64_t *due, float *blend) {
    if (!s || !(s->present_interval > 0) || s->next_due > s->phase_end + 0.5) return 0;
    const double now = (double)now_units;
    double t = s->next_due;
    s->next_due += s->present_interval;
    if (t < now) t = now;
    if (t > s->phase_end) t = s->phase_end;
    const double length = s->phase_end - s->phase_start;
    const double position = length > 0 ? clamp01((t - s->phase_start) / length) : 1;
    if (due) *due = rounded(t);
    if (blend) *blend = (float)(s->blend_start + (s->blend_end - s->blend_start) * position);
    return 1;
}

int frame_interpolation_schedule_due(FrameInterpolationSchedule *s, uint64_t now_units, double limit, uint64_t *due) {
    if (!s || !(s->present_interval > 0) || !(s->next_due > 0)) return 0;
    const double now = (double)now_units, P = s->present_interval;
    while (s->next_due + P <= now && s->next_due + P <= limit) s->next_due += P;
    if (s->next_due > now || s->next_due > limit) return 0;
    if (due) *due = rounded(s->next_due);
    return 1;
}

void frame_interpolation_schedule_consume(FrameInterpolationSchedule *s) {
    if (s) s->next_due += s->present_interval;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *s) {
    return s && s->phase_end > 0 ? rounded(s->phase_end) : 0;
}

void frame_flip_tracker_reset(FrameFlipTracker *t) {
    if (t) *t = FrameFlipTracker{0, 1, 0};
}

int frame_flip_is_new_frame(int force, int no_previous, int content_changed, int x, int y, int previous_x,
                            int previous_y) {
    return force || no_previous || content_changed || x != previous_x || y != previous_y;
}

int frame_flip_tracker_vblank(FrameFlipTracker *t, int flipped, double *phase, double *next_phase) {
    double ph = 0, next = 1;
    int result = 0;
    if (t) {
        if (!t->period) t->period = 1;
        const double period = t->period;
        if (flipped) {
            if (t->flips > 0) t->period = t->vblanks < 1 ? 1 : t->vblanks > 4 ? 4 : t->vblanks;
            if (t->flips < 0xFFFFFFFFu) t->flips++;
            next = 1.0 / t->period;
            t->vblanks = 1;
        } else {
            const uint32_t n = t->vblanks;
            ph = n / period;
            if (ph > 1) ph = 1;
            if (!(ph > 0)) {
                ph = 0;
                next = 1.0 / period;
                t->vblanks = 1;
            } else {
                next = (n + 1) / period;
                if (next > 1) next = 1;
                if (!(next > 0)) {
                    next = 0;
                    result = -1;
                } else {
                    result = (int)n;
                }
                if (t->vblanks < 65535) t->vblanks++;
            }
        }
    }
    if (phase) *phase = ph;
    if (next_phase) *next_phase = next;
    return result;
}
