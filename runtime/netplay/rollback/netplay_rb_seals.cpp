// The input seals every seat replays from: the local seat's sealed rows sent in chunks of 24, a
// seat's inputs refreshed from the wire before its rows are signed again, and the replay-arming
// test that every seat's row of a tick is its real input. Main thread.
#include "netplay_pads_link.h"
#include "netplay_rb_internal.h"
#include "netplay_sched.h"

namespace {

// Set by the first export that sends any rows and cleared by rb_seals_clear_episode, so repeated
// exports in one episode log once.
int s_export_logged;
uint32_t s_arm_wait_logged = kRbNone;

}  // namespace

// Reads the sealed rows chunk by chunk and sends each with the epoch, base and target it belongs
// to. The loop ends on a failed or empty read or a short chunk; a span that is an exact multiple
// of kRbMaxSpan costs one more read, which comes back empty.
void rb_export_local_seals(void) {
    RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    if (!g.bound || !s || !g.rb) return;
    const int seat = rb_local_seat() < 0 ? 0 : rb_local_seat();
    const uint32_t epoch = znet_rb_get_epoch_id(g.rb);
    const uint32_t base = znet_rb_get_seal_base_tick(g.rb);
    const uint32_t target = znet_rb_get_target_tick(g.rb);
    ZNetInputRow rows[kRbMaxSpan];
    uint32_t sent = 0, valid = 0;
    for (uint32_t first = 0;;) {
        uint32_t n = 0;
        if (!znet_rb_export_seal_rows_chunk(g.rb, seat, first, kRbMaxSpan, rows, &n) || !n) break;
        znet_session_send_rb_seal_rows(s, epoch, base, target, (uint8_t)seat, first, rows, (int)n);
        for (uint32_t i = 0; i < n; ++i) valid += rows[i].valid ? 1 : 0;
        sent += n;
        first += n;
        if (n < kRbMaxSpan) break;
    }
    if (sent && !s_export_logged) {
        s_export_logged = 1;
        rb_log("psxzorvek: rb seal export slot=%d rows=%u valid=%u span=%u", seat, sent, valid,
               znet_rb_get_seal_span(g.rb));
    }
}

void rb_host_prefresh_seal_range(int seat, uint32_t first, uint32_t last) {
    RbGlue &g = rb_glue();
    for (uint32_t t = first; t <= last && t >= first; ++t) {
        ZNetInputHistory *h = g.bound ? g.binding.input_history : nullptr;
        if (!rb_session() || !h) return;
        PsxNetPad pad;
        // A tick with no pad on the wire is skipped, which leaves its history row as it was.
        if (!rb_peek_pad(seat, np_sched_wire_for_sim(t), &pad)) continue;
        ZNetInputRow row;
        netplay_ih_pad_to_frame(&pad, t, 0, &row);
        znet_ih_promote(h, seat, &row);
    }
}

// Returns 1 when nothing needs waiting for: no rollback object, inputs not sealed yet, or a tick
// outside the sealed span. Otherwise the first seat without its real row gives 0, and the caller
// must ask again later.
int rb_arm_rows_ready(uint32_t tick) {
    RbGlue &g = rb_glue();
    if (!g.rb || !znet_rb_inputs_sealed(g.rb) || !znet_rb_tick_in_sealed_span(g.rb, tick)) return 1;
    const int seats = g.bound && g.binding.seats ? *g.binding.seats : 0;
    for (int seat = 0; seat < seats; ++seat) {
        if (znet_rb_seat_row_authoritative(g.rb, seat, tick)) continue;
        // A waiting tick is asked about repeatedly, so the message is written once per tick.
        if (s_arm_wait_logged != tick)
            rb_log("psxzorvek: rb arm wait rows sim=%u slot=%d (seat row not authoritative — waiting for peer seals)",
                   tick, seat);
        s_arm_wait_logged = tick;
        return 0;
    }
    return 1;
}

void rb_seals_clear_episode(void) {
    s_export_logged = 0;
    s_arm_wait_logged = kRbNone;
}
