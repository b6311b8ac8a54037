// The stereo shedding policy: a running average of pair cost against a budget, shed streaks
// bounded by a count and a time, probe pairs, and hysteresis on the way back.
#include "stereo_shed_policy.h"

#include <cmath>
#include <cstdlib>

namespace {
// A decimal value, or NaN when the text is not a number.
double decimal(const char *text) {
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // Text after a number is ignored: "12x" gives 12.
    return end == text ? NAN : v;
}

// Text that is no number ends up at the lower bound, so an unreadable probe time becomes 10.
double clamped(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;   // NaN too
    return v > hi ? hi : v;
}

// A clock that steps back counts as no time passed instead of wrapping to a huge value.
uint64_t since(uint64_t now, uint64_t start) { return now >= start ? now - start : 0; }
}  // namespace

void stereo_shed_policy_init(StereoShedPolicy *policy) {
    *policy = StereoShedPolicy{};
    policy->enabled = 1;
    policy->probe_ms = 250;
    policy->max_streak = 8;
    policy->hysteresis = 0.9;
}

void stereo_shed_policy_configure(StereoShedPolicy *policy, const char *shed, const char *probe_ms,
                                  const char *max_streak, const char *hysteresis) {
    // Empty text or a leading '0' switches shedding off; other text, even "no", switches it on.
    if (shed) policy->enabled = shed[0] != 0 && shed[0] != '0';
    if (probe_ms) policy->probe_ms = clamped(decimal(probe_ms), 10, 5000);
    if (max_streak) {
        // Base 0 also takes hex and octal ("0x10" is 16); text without a number reads as 0 and
        // becomes 1.
        const long n = std::strtol(max_streak, nullptr, 0);
        policy->max_streak = n <= 0 ? 1 : n > 240 ? 240 : (uint32_t)n;
    }
    if (hysteresis) policy->hysteresis = clamped(decimal(hysteresis), 0.5, 1);
}

void stereo_shed_policy_configure_from_env(StereoShedPolicy *policy) {
    stereo_shed_policy_configure(policy, std::getenv("PSX_STEREO_SHED"), std::getenv("PSX_STEREO_SHED_PROBE_MS"),
                                 std::getenv("PSX_STEREO_SHED_MAX_STREAK"), std::getenv("PSX_STEREO_SHED_HYSTERESIS"));
}

void stereo_shed_policy_set_budget(StereoShedPolicy *policy, double ms) { policy->budget_ms = ms > 0 ? ms : 0; }

// Settings, budget, total sheds and the time of the last rendered pair survive; the measured cost
// and the streak start afresh.
void stereo_shed_policy_reset(StereoShedPolicy *policy) {
    policy->avg_ms = 0;
    policy->shedding = 0;
    policy->probe_pending = 0;
    policy->streak = 0;
    policy->streak_start_ms = 0;
    policy->pairs_noted = 0;
}

int stereo_shed_policy_should_shed(StereoShedPolicy *p, uint64_t now_ms) {
    if (!p->enabled) return 0;
    // With budget 10 and hysteresis 0.9, an average of 11 starts shedding, 9.5 keeps the present
    // state and 8.9 ends it, so a cost near the budget does not toggle it.
    if (p->avg_ms > p->budget_ms) {
        if (!p->shedding) {
            p->shedding = 1;
            p->streak_start_ms = now_ms;
            p->streak = 0;
        }
    } else if (p->avg_ms < p->budget_ms * p->hysteresis) {
        p->shedding = 0;
        p->streak = 0;
        return 0;
    } else if (!p->shedding) {
        return 0;
    }
    const uint64_t elapsed = since(now_ms, p->streak_start_ms);
    // Whichever bound is met first ends the streak. With 8 and 250 ms, calls 16 ms apart shed 8
    // pairs; calls 50 ms apart shed 5, and the one at 250 ms is the probe.
    if (p->streak < p->max_streak && elapsed < (uint64_t)p->probe_ms) {
        p->sheds++;
        p->streak++;
        return 1;
    }
    // Shedding stays on during the probe; `note_pair` decides from its cost, and a costly one
    // leads straight into the new streak.
    p->probe_pending = 1;
    p->streak = 0;
    p->streak_start_ms = now_ms;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy *p, double pair_ms, uint64_t now_ms, int rendered) {
    if (!(pair_ms >= 0)) pair_ms = 0;
    if (p->probe_pending) {
        // The probe replaces the average, since blending would hide a recovery: from 30, a 5 ms
        // probe would give 27.5 instead of 5.
        p->avg_ms = pair_ms;
        p->probe_pending = 0;
        if (pair_ms <= p->budget_ms) {
            p->shedding = 0;
            p->streak = 0;
        }
    } else {
        // The first pair sets the average, later ones weigh a tenth: 10 followed by 20 gives 11.
        p->avg_ms = p->pairs_noted == 0 ? pair_ms : 0.1 * pair_ms + 0.9 * p->avg_ms;
    }
    p->pairs_noted++;
    if (rendered) {
        p->last_pair_ms = now_ms;
        p->last_pair_valid = 1;
    }
}

uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy *p) { return p->streak; }

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy *p, uint64_t now_ms) {
    if (!p->shedding) return 0;
    const uint64_t d = since(now_ms, p->streak_start_ms);
    return d >= 0x100000000ull ? 0xFFFFFFFFu : (uint32_t)d;
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy *p) { return p->avg_ms; }

// 0 also stands for no rendered pair yet.
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy *p, uint64_t now_ms) {
    return p->last_pair_valid && now_ms >= p->last_pair_ms ? now_ms - p->last_pair_ms : 0;
}

double stereo_shed_budget_of(const char *text) {
    if (!text) return 0;
    const double v = decimal(text);
    // NaN fails both comparisons and gives 0, which `stereo_shed_budget_ms` takes as unset.
    return v > 0 && v < 1000 ? v : 0;
}

double stereo_shed_budget_ms(double env_ms, double vr_ms, uint32_t period, uint32_t vblank_cycles, uint32_t *source) {
    if (env_ms > 0) return *source = 2, env_ms;
    if (vr_ms > 0) return *source = 1, vr_ms;
    *source = 0;
    // Cycles over cycles per millisecond: 2 frames of 564480 cycles last 33.3 ms, giving a budget
    // of about 26.7.
    return (double)period * (double)vblank_cycles / 33868.8 * 0.8;
}
