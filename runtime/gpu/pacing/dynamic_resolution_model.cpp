#include "dynamic_resolution_internal.h"

double dyn_predict(double share, double load, int from, int to) {
    if (from <= 0 || to <= 0) return load;
    const double ratio = ((double)to * to) / ((double)from * from);
    return load * (ratio * share + (1 - share));
}

double dyn_learn_share(double share, double rate, double load_before, double load_now, int from, int to) {
    if (!(load_before > 0.05) || from == to) return share;
    const double ratio = ((double)to * to) / ((double)from * from);
    double sample = (load_now / load_before - 1) / (ratio - 1);
    sample = sample < 0.1 ? 0.1 : sample > 0.95 ? 0.95 : sample;
    return share + (sample - share) * rate;
}

int dyn_relapse(DynLevelHistory *h, double now, double window_s, double block_max_s) {
    const bool relapse = h->up_time != kDynNone && now - h->up_time < window_s;
    if (relapse) {
        h->up_blocked_until = now + h->relapse_block;
        h->relapse_block = h->relapse_block * 2 < block_max_s ? h->relapse_block * 2 : block_max_s;
    }
    h->up_time = kDynNone;
    return relapse;
}

void dyn_forget_relapses(DynLevelHistory *h, double now, double reset_s, double block_s) {
    if (now - h->up_time >= reset_s) {
        h->up_time = kDynNone;
        h->relapse_block = block_s;
    }
}

void dyn_init_levels(DynLevelHistory *levels, double relapse_block_s) {
    for (int i = 0; i < DYN_LEVELS; i++) levels[i] = DynLevelHistory{kDynNone, kDynNone, relapse_block_s};
}

int dyn_clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
