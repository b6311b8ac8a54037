// The dense window near the tip: while holding, the off-interval snapshots taken every tick are
// kept only for the newest few ticks (PSX_NET_SNAP_DENSE), older ones dropped from the ring unless
// they are the pin, the episode's load tick, inside the agreed span or replayed. A pending redo
// or the agreed tip sets a floor above which nothing is trimmed. Main thread.
#include "netplay_rb_internal.h"
#include "netplay_rb_tip_hold.h"

namespace {

// A replayed (authoritative) snapshot took the place of the live one the FIFO remembers: it is
// the state every peer replayed and may name as a load, so it stays.
bool kept(uint32_t tick) {
    const RbGlue &g = rb_glue();
    if (rb_pin_holds(tick) || (g.auth_snap_through && tick <= g.auth_snap_through)) return true;
    if (rb_episode_active() && tick == znet_rb_get_load_tick(g.rb)) return true;
    return g.agreed_valid && tick >= g.agreed_span_lo && tick <= g.agreed_through;
}

// The tick the trimming stops above (0: none).
uint32_t trim_floor(void) {
    const RbGlue &g = rb_glue();
    const RbTipHold &h = rb_tip();
    if (h.rereplay_pending && h.rereplay_from) return h.rereplay_from;
    if (rb_tip_holding() && g.agreed_valid) return g.agreed_through;
    return 0;
}

}  // namespace

void rb_tip_dense_push(uint32_t tick) {
    RbGlue &g = rb_glue();
    RbTipHold &h = rb_tip();
    uint32_t window = g.tip_dense;
    // Away from the tip every recent snapshot stays: an episode's load may lie its span behind
    // the live tick, and each peer must still hold it.
    if (!window || !rb_tip_holding()) return;
    const uint32_t floor = trim_floor();
    if (floor && window < kRbTipDenseCap) window = kRbTipDenseCap;
    while (h.dense_n && h.dense_n >= window) {
        const uint32_t oldest = (h.dense_head + kRbTipDenseCap - h.dense_n) % kRbTipDenseCap;
        const uint32_t d = h.dense[oldest];
        if (floor && d > floor) break;
        h.dense_n--;
        if (!kept(d) && g.snaps) rbe_snap_ring_drop_tick(g.snaps, d);
    }
    if (h.dense_n >= kRbTipDenseCap) return;
    h.dense[h.dense_head] = tick;
    h.dense_head = (h.dense_head + 1) % kRbTipDenseCap;
    h.dense_n++;
}

void rb_tip_dense_clear(void) {
    RbTipHold &h = rb_tip();
    h.dense_head = h.dense_n = 0;
}
