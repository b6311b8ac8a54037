// When a frame's measurement means nothing: the hold reasons in their order, a later one
// replacing an earlier one, with the hold each asks for and whether the sample is thrown away.
#include "dynres_internal.h"

namespace {
void replace(DynresHold *h, const char *reason, double seconds, int busy) {
    *h = DynresHold{reason, seconds, busy, 0};
}
}  // namespace

DynresHold dynres_find_hold(const DynresHoldFacts &f, DynresHoldMemory *m) {
    DynresHold h{nullptr, 0.0, 0, 0};
    if (!f.game_started) {
        replace(&h, "boot", 0.0, 1);
    } else if (!m->game_started_seen) {
        m->game_started_seen = 1;
        replace(&h, "game entry", 5.0, 0);
        h.short_hold = 1;
    }
    if (f.fast_forward) replace(&h, "fast-forward", 1.0, 1);
    if (f.no_display) replace(&h, "FMV or no display", 1.0, 1);
    if (f.overlay_compile) replace(&h, "overlay compile", 1.0, 1);
    if (f.resim) replace(&h, "resim", 1.0, 1);
    if (f.have_window) {
        // The first size seen is where the window starts, not a resize.
        if (m->last_w && (f.w != m->last_w || f.h != m->last_h)) replace(&h, "window resize", 1.0, h.busy);
        m->last_w = f.w;
        m->last_h = f.h;
    }
    if (m->pending > 0) {
        if (m->pending > h.seconds && !h.busy) h.short_hold = 1;
        h.seconds = m->pending > h.seconds ? m->pending : h.seconds;
        h.reason = "savestate load";
        m->pending = 0;
    }
    return h;
}
