// The local split-screen view: the game side publishes the VRAM rectangle of the local player's
// part of the shared screen, stamped with the sim tick; the presentation shows it while it is
// recent, and the shared frame instead while this machine runs behind its peers. Main thread.
#include <cstdio>
#include <cstdlib>

#include "netplay_session_internal.h"

namespace {

const uint32_t kVramWidth = 1024, kVramHeight = 512;
// A rectangle may be used this many ticks after its stamp, or before it (a resimulation
// replaying earlier ticks keeps the later stamp).
const uint32_t kStaleTicks = 8, kAheadTicks = 64;
// Shedding begins at this lead beyond the input delay and ends at most at the second; it holds
// for kShedHoldTicks at least, and a hold tick too far ahead (the tick went back) is renewed.
const int kShedEnterLead = 4, kShedLeaveLead = 1;
const uint32_t kShedHoldTicks = 60, kShedHoldFar = 120;

NetplayLocalView s_local_view;
NetplayViewShed s_shed;

// PSX_NET_LOCAL_VIEW_SHED: unset on; set, on unless it begins with "0". Read once.
bool shed_switch(void) {
    static const bool on = [] {
        const char *v = std::getenv("PSX_NET_LOCAL_VIEW_SHED");
        return !v || v[0] != '0';
    }();
    return on;
}

void shed_line(const char *what, uint32_t t, int lead, int delay, uint64_t count) {
    std::fprintf(stderr, "psxzorvek: netplay own view %s (sim=%u remote_lead=%d D=%d; %llu checks shed)\n", what, t, lead,
                 delay, (unsigned long long)count);
    std::fflush(stderr);
}

}  // namespace

uint32_t np_local_view_stamp(const NetplayLocalView &view, uint32_t sim) {
    if (view.published && view.tick > sim && view.tick - sim <= kAheadTicks) return view.tick;
    return sim;
}

bool np_local_view_fits_vram(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    return width && height && x < kVramWidth && y < kVramHeight && width <= kVramWidth - x && height <= kVramHeight - y;
}

bool np_local_view_usable(const NetplayLocalView &view, uint32_t sim, uint32_t display_width, uint32_t display_height) {
    if (!view.published) return false;
    const bool recent = view.tick <= sim ? sim - view.tick <= kStaleTicks : view.tick - sim <= kAheadTicks;
    return recent && (uint64_t)view.x + view.width <= display_width && (uint64_t)view.y + view.height <= display_height;
}

int np_view_shed_step(NetplayViewShed *s, uint32_t t, int lead, int delay) {
    const bool was = s->shedding != 0;
    if (lead - delay >= kShedEnterLead) {
        s->shedding = 1;
        s->hold_until = t + kShedHoldTicks;
    } else if (s->shedding) {
        if ((int32_t)(t - s->hold_until) >= 0 && lead - delay <= kShedLeaveLead) s->shedding = 0;
        else if ((int32_t)(s->hold_until - t) > (int32_t)kShedHoldFar) s->hold_until = t + kShedHoldTicks;
    }
    if (s->shedding && !was) {
        shed_line("SHED: this peer is behind, presenting the shared frame", t, lead, delay, 0);
        s->shed_count = 1;
    } else if (s->shedding) {
        s->shed_count++;
    } else if (was) {
        shed_line("restored: caught up", t, lead, delay, s->shed_count);
    }
    return s->shedding;
}

extern "C" {

// Kept for the game side (a plug-in or the rendering code), which publishes the local view.
uint32_t psx_netplay_present_local_view(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    if (!np_rec().enabled) return 0;
    if (!np_rec().session) return 1;
    const uint32_t sim = znet_session_sim_tick(np_rec().session);
    if (!np_local_view_fits_vram(x, y, width, height)) return sim;
    const uint32_t tick = np_local_view_stamp(s_local_view, sim);
    s_local_view = NetplayLocalView{x, y, width, height, tick, 1};
    return tick;
}

int psx_netplay_local_view(int display_width, int display_height, int *x, int *y, int *width, int *height) {
    if (!np_active() || display_width <= 0 || display_height <= 0) return 0;
    if (!s_local_view.published) return 0;
    if (!np_local_view_usable(s_local_view, znet_session_sim_tick(np_rec().session), (uint32_t)display_width,
                              (uint32_t)display_height))
        return 0;
    if (x) *x = (int)s_local_view.x;
    if (y) *y = (int)s_local_view.y;
    if (width) *width = (int)s_local_view.width;
    if (height) *height = (int)s_local_view.height;
    return 1;
}

void psx_netplay_local_view_clear(void) { s_local_view = NetplayLocalView{}; }

int psx_netplay_local_view_shed(void) {
    if (!np_active() || !shed_switch()) return 0;
    return np_view_shed_step(&s_shed, znet_session_sim_tick(np_rec().session), psx_netplay_remote_lead(),
                             psx_netplay_input_delay());
}

}  // extern "C"
