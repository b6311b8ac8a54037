// Two znet seats of a two-seat match (seat 0 and seat 1, delay 5) linked over 127.0.0.1 on the
// test's fake clock: the rollback tests that read what the glue tells its peer stand on them.
#pragma once
#include "znet_fake_clock.h"
#include "znet_session_harness.h"

// One round of the wire: both sessions pumped, the clock one millisecond on.
inline void netplay_rb_wire(ZNetTestSeat &host, ZNetTestSeat &peer, ZNetFakeClock &clock) {
    znet_session_pump(host.session);
    znet_session_pump(peer.session);
    clock.advance_ms(1);
}

// 1 when both sessions run (within 600 rounds).
inline bool netplay_rb_link(ZNetTestSeat &host, ZNetTestSeat &peer, ZNetFakeClock &clock) {
    if (!host.create(2, 0, 5) || !peer.create(2, 1, 5)) return false;
    if (znet_session_start_lan(peer.session, "127.0.0.1:0", "") != 0) return false;
    if (znet_session_start_lan(host.session, "127.0.0.1:0",
                               znet_test_endpoint(znet_session_lan_port(peer.session)).c_str()) != 0)
        return false;
    for (int i = 0; i < 600 && !(znet_session_is_running(peer.session) && znet_session_is_running(host.session)); i++)
        netplay_rb_wire(host, peer, clock);
    return znet_session_is_running(host.session) && znet_session_is_running(peer.session);
}
