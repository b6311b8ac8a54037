// Shedding of stereo pairs: while the running average of a pair's cost is above the budget,
// pairs are skipped, and after a streak of max_streak skips or probe_ms milliseconds one probe
// pair is rendered to measure the cost again. Plain state, no globals; main thread.
#pragma once
#include <cstdint>

struct StereoShedPolicy {
    int32_t enabled;
    double budget_ms;
    double probe_ms;
    uint32_t max_streak;
    double hysteresis;   // shedding ends when the average falls below budget x hysteresis
    double avg_ms;
    int32_t shedding;
    int32_t probe_pending;   // the next pair is a probe
    uint32_t streak;         // pairs shed in the current streak
    uint64_t streak_start_ms;
    uint64_t last_pair_ms;   // host time of the last rendered pair
    int32_t last_pair_valid;
    uint64_t pairs_noted;
    uint64_t sheds;
};

void stereo_shed_policy_init(StereoShedPolicy *policy);
// The switches' values (null: unset, the setting stays): PSX_STEREO_SHED, PSX_STEREO_SHED_PROBE_MS,
// PSX_STEREO_SHED_MAX_STREAK and PSX_STEREO_SHED_HYSTERESIS, each clamped to its range.
void stereo_shed_policy_configure(StereoShedPolicy *policy, const char *shed, const char *probe_ms,
                                  const char *max_streak, const char *hysteresis);
// The same from the environment, read at each call (each session reset).
void stereo_shed_policy_configure_from_env(StereoShedPolicy *policy);
void stereo_shed_policy_set_budget(StereoShedPolicy *policy, double ms);
void stereo_shed_policy_reset(StereoShedPolicy *policy);
// 1 when the pair wanted at now_ms is to be skipped.
int stereo_shed_policy_should_shed(StereoShedPolicy *policy, uint64_t now_ms);
void stereo_shed_policy_note_pair(StereoShedPolicy *policy, double pair_ms, uint64_t now_ms, int rendered);
uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy *policy);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy *policy, uint64_t now_ms);
double stereo_shed_policy_avg_ms(const StereoShedPolicy *policy);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy *policy, uint64_t now_ms);

// The budget a PSX_STEREO_SHED_BUDGET_MS value gives: above 0 and below 1000 it is used, else 0.
double stereo_shed_budget_of(const char *text);
// The pair budget in force: the environment's above 0 (source 2), else the VR bridge's or a
// mod's above 0 (source 1), else 80 % of period guest frames of vblank_cycles (source 0).
double stereo_shed_budget_ms(double env_ms, double vr_ms, uint32_t period, uint32_t vblank_cycles, uint32_t *source);
