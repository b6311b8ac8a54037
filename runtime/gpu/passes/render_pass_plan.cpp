// Planning plain passes: which phases of the guest frame get an extra picture, from the present
// schedule, the spare time, a running estimate of one pass's cost and a budget; and the cost
// model that makes the estimate. Pure functions on records the caller owns.
#include "render_pass_plan.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kSkipBelow = 1.0 / 64.0;   // too close to the real frame
constexpr uint32_t kMaxCollected = 64, kMaxUsable = 16;

bool is_finite(double v) { return std::isfinite(v); }

double median3(const double s[3]) {
    return std::max(std::min(s[0], s[1]), std::min(std::max(s[0], s[1]), s[2]));
}
}  // namespace

uint32_t render_pass_phase_q16(double t) {
    const double q = std::floor(65536.0 * t + 0.5);
    return (uint32_t)std::clamp(q, 1.0, 65535.0);
}

uint32_t render_pass_plan_phases(const RenderPassPlan *plan, uint32_t *phases, uint32_t *wanted_out) {
    if (wanted_out) *wanted_out = 0;
    if (!plan || !phases || plan->max_count == 0 || !(plan->window_length > 0) || !(plan->step > 0) ||
        !is_finite(plan->first) || !is_finite(plan->step) || !is_finite(plan->window_start) || !is_finite(plan->window_length))
        return 0;
    const double end = plan->window_start + plan->window_length;
    double first = plan->first;
    if (first <= plan->window_start) first += (std::floor((plan->window_start - first) / plan->step) + 1) * plan->step;
    if (first >= end) return 0;
    double t[kMaxCollected];
    uint32_t wanted = 0;
    for (double f = first; f < end && wanted < kMaxCollected; f += plan->step) {
        const double phase = (f - plan->window_start) / plan->window_length;
        if (phase >= 1) break;
        if (phase >= kSkipBelow) t[wanted++] = phase;
    }
    if (!wanted) return 0;
    if (wanted_out) *wanted_out = wanted;
    uint32_t n = std::min(plan->max_count, std::min(wanted, kMaxUsable));
    if (plan->budget >= 0) {
        if (plan->cost > 0) {
            n = (uint32_t)std::min<double>(n, std::max(0.0, std::floor(plan->budget / plan->cost)));
        } else {
            // No estimate yet: one pass, to measure, when there is any time at all.
            if (!(plan->budget > 0)) return 0;
            n = std::min(n, 1u);
        }
    }
    if (!n) return 0;
    if (n == wanted) {
        for (uint32_t i = 0; i < n; i++) phases[i] = render_pass_phase_q16(t[i]);
        return n;
    }
    uint32_t written = 0;
    int previous = -1;
    for (uint32_t k = 0; k < n; k++) {
        const int index = (int)std::min<double>(std::trunc((k + 0.5) * wanted / n), wanted - 1);
        if (index == previous) continue;
        phases[written++] = render_pass_phase_q16(t[index]);
        previous = index;
    }
    return written;
}

double render_pass_budget(double idle, double prior_pass, double frame, double share) {
    if (frame <= 0 || share <= 0) return 0;
    return std::min(frame, (std::max(prior_pass, 0.0) + std::max(idle, 0.0)) * std::min(share, 1.0));
}

double render_pass_ema(double previous, double sample) {
    if (!(sample >= 0) || !is_finite(sample)) return previous;
    return previous > 0 ? 0.75 * previous + 0.25 * sample : sample;
}

void render_pass_cost_add(RenderPassCost *cost, double ticks, int allocated) {
    if (!(ticks >= 0) || !is_finite(ticks)) return;
    if (allocated && cost->alloc_skips < 8) {
        cost->alloc_skips++;
        return;
    }
    cost->alloc_skips = 0;
    cost->plans_since_sample = 0;
    if (cost->sample_count == 3) {
        cost->estimate = cost->estimate <= 0 ? ticks : 0.75 * cost->estimate + 0.25 * ticks;
        return;
    }
    cost->samples[cost->sample_count++] = ticks;
    if (cost->sample_count < 3) return;
    cost->estimate = median3(cost->samples);
    if (cost->previous_estimate > 0) {
        // A cost that really fell warms up again soon; one that did not waits longer each time.
        if (cost->estimate <= 0.75 * cost->previous_estimate) cost->rewarm_period = 0;
        else if (cost->rewarm_period == 0) cost->rewarm_period = 60;
        else cost->rewarm_period = cost->rewarm_period < 480 ? cost->rewarm_period * 2 : 960;
        cost->previous_estimate = 0;
    }
}

double render_pass_cost_estimate(const RenderPassCost *cost) { return cost->sample_count == 3 ? cost->estimate : 0; }

int render_pass_cost_note_plan(RenderPassCost *cost) {
    if (cost->sample_count != 3) return 0;
    cost->plans_since_sample++;
    const uint32_t period = cost->rewarm_period ? cost->rewarm_period : 30;
    if (cost->plans_since_sample < period) return 0;
    // A stale estimate that is too high would keep every plan at zero passes.
    cost->previous_estimate = cost->estimate;
    cost->sample_count = 0;
    cost->alloc_skips = 0;
    cost->plans_since_sample = 0;
    return 1;
}

uint32_t render_pass_budget_share(const char *value) {
    if (!value || !*value) return 80;
    char *end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return *end == 0 && n >= 5 && n <= 100 ? (uint32_t)n : 80;
}
