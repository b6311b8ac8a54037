// The session's traffic between frames: one pump pass and the wait for the next datagram.
#include "netplay_barriers_link.h"
#include "netplay_commits_link.h"
#include "netplay_session_internal.h"
#include "netplay_wire_reconcile.h"
#include "psx_lobby.h"
#include "psx_netplay_diag.h"
#include "psx_netplay_rb.h"

namespace {
// A state probe or transfer moves many chunks per frame.
const int kBusyExtraPumps = 12;

// While re-simulating only the transport moves between frames: barriers and content agreement
// wait. The admission runs the full pump, which drains the episode's own messages.
void resim_pump(void) {
    if (np_rec().ice || psx_lobby_connected()) psx_lobby_pump();
    np_drain_lobby_signals();
    ZNetSession *session = np_rec().session;
    znet_session_pump(session);
    if (znet_session_is_running(session)) np_rollback_reconcile_wire();
    np_drain_peer_frame_commits();
    psx_netplay_rb_poll_replay_stall();
}

}  // namespace

void np_session_pump_full(void) {
    if (np_rec().ice || psx_lobby_connected()) psx_lobby_pump();
    np_drain_lobby_signals();
    ZNetSession *session = np_rec().session;
    znet_session_pump(session);
    for (int i = 0; i < kBusyExtraPumps && znet_session_state_busy(session); ++i) znet_session_pump(session);
    np_drain_peer_frame_commits();
    if (np_rec().rollback && znet_session_is_running(session)) {
        np_rollback_reconcile_wire();
        psx_netplay_rb_pump();
    }
    // Barrier work (with the rollback glue's media keyframes) waits for the content agreement.
    if (np_content_pump(session, np_rec().rollback, (uint32_t)np_host_mono_ms())) np_barrier_step();
}

extern "C" {

void psx_netplay_pump(void) {
    if (!np_active()) return;
    if (np_rec().rollback && psx_netplay_rb_is_resimulating()) resim_pump();
    else np_session_pump_full();
    psx_netplay_diag_tick();
}

int psx_netplay_wait_recv(int ms) { return np_active() && znet_session_wait_recv(np_rec().session, ms); }

}  // extern "C"
