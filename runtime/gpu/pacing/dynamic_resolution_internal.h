// What the two controllers share: the cost model, share learning and the relapse rules.
#pragma once
#include <cstring>

#include "dynamic_resolution.h"

constexpr double kDynNone = -1e9;   // a time that never happened

double dyn_predict(double share, double load, int from, int to);
// Share learning after a checked step from f to t that was not judged useless.
double dyn_learn_share(double share, double rate, double load_before, double load_now, int from, int to);
// A step down from level: a relapse when it was stepped up into less than window_s ago.
// Returns 1 for a relapse; the level's step-up time is forgotten in any case.
int dyn_relapse(DynLevelHistory *h, double now, double window_s, double block_max_s);
// After reset_s at the level its relapse history is forgotten.
void dyn_forget_relapses(DynLevelHistory *h, double now, double reset_s, double block_s);
void dyn_init_levels(DynLevelHistory *levels, double relapse_block_s);
int dyn_clamp(int v, int lo, int hi);

// The initialisation both controllers share: a zeroed state with its parameters, the bounds
// clamped, the start level, the learned share, every time none and every block at its start.
template <class State, class Params>
void dyn_init_state(State *s, const Params *params, void (*defaults)(Params *), int floor, int ceiling, int start) {
    std::memset(s, 0, sizeof *s);
    if (params) s->params = *params;
    else defaults(&s->params);
    const Params &p = s->params;
    s->ceiling = dyn_clamp(ceiling, 1, 32);
    s->floor = floor <= 0 ? 1 : (floor < s->ceiling ? floor : s->ceiling);
    s->level = dyn_clamp(start, s->floor, s->ceiling);
    s->scaled_share = p.scaled_share;
    s->hold_until = s->last_change = s->last_down = kDynNone;
    s->down_blocked_until = s->nrb_verdict = s->decision_time = kDynNone;
    dyn_init_levels(s->levels, p.relapse_block_s);
    s->nrb_block = p.nrb_block_s;
    s->reason = "start";
}
