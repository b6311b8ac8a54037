// Tick admission: whether the current simulated tick may run, with every seat's input for it in
// the emulated pads. Each obstacle answers 0 and the host decides how long to wait: the content
// agreement, the memory-card exchange, the load barrier (the guest runs on to the safe point of a
// pending load, then waits for the ready handshake), then the rollback admission or the
// delay-synchronised lockstep, which the save barrier freezes once its local save is written.
// Main thread.
#include <cstdio>

#include "netplay_barriers_link.h"
#include "netplay_commits_link.h"
#include "netplay_pads_link.h"
#include "netplay_sched.h"
#include "netplay_session_internal.h"
#include "psx_netplay_diag.h"
#include "psx_netplay_rb.h"
#include "savestate.h"
#include "sio.h"

namespace {

// znet publishes every seat's frame into the pads when it admits.
int admit_gameplay(void *) {
    if (znet_session_try_admit(np_rec().session, znet_session_sim_tick(np_rec().session))) {
        np_rec().admitted = 1;
        return 1;
    }
    np_pads_reassert();
    return 0;
}

void clear_starvation_counts(void) {
    NetplayStarvation &s = np_starvation();
    s.latched = s.enter_count = s.exit_count = s.just_cleared = 0;
}

// The ready handshake done and the input restarted: the next tick runs in lockstep again.
int admit_load_ready(void) {
    NetplayBarrier &b = np_barrier();
    if (!b.load_sync_committed || !b.ready_acked || np_rec().admitted) return 0;
    if (!admit_gameplay(nullptr)) return 0;
    b.stage = kBarrierNone;
    b.load_applied = b.ready_acked = b.load_sync_committed = 0;
    std::printf("psxzorvek: netplay load slot=%d — peer ready, resuming lockstep\n", (int)b.slot);
    std::fflush(stdout);
    return 1;
}

// Delay-sync admission; a barrier stage keeps the starvation tracker out of its way.
int admit_delay_sync(ZNetSession *session) {
    const NetplayBarrier &b = np_barrier();
    if (b.stage == kBarrierSaveCoord) {
        clear_starvation_counts();
        np_maybe_stage_target_save();
        // Frozen at the target tick until the hash probe.
        if (b.save_staged && !savestate_pending() && (np_rec().local_slot != 0 || psx_netplay_remote_lead() >= 0))
            return 0;
        return admit_gameplay(nullptr);
    }
    if (b.stage != kBarrierNone) {
        clear_starvation_counts();
        return admit_gameplay(nullptr);
    }
    return np_delay_sync_poll(&np_starvation(), znet_session_sim_tick(session), psx_netplay_remote_lead(),
                              psx_netplay_input_delay(), admit_gameplay, nullptr);
}

}  // namespace

extern "C" int psx_netplay_poll_admit(void) {
    if (!np_active()) return 1;
    np_session_pump_full();
    psx_netplay_diag_tick();
    ZNetSession *session = np_rec().session;
    if (!znet_session_is_running(session)) {
        sio_netplay_canonicalize_session_pads();
        np_starvation() = NetplayStarvation{};
        return 0;
    }
    if (const char *stall = np_content_gate()) {
        np_sched_set_admit_stall(stall);
        return 0;
    }
    if (!np_barrier().cards_settled) return 0;
    const uint32_t stage = np_barrier().stage;
    if (stage == kBarrierLoadApplying) return savestate_pending() ? np_try_admit_load_applying() : 0;
    if (stage == kBarrierLoadReady) return admit_load_ready();
    if (np_rec().rollback && stage == kBarrierNone && np_episode_admission_due()) return np_try_admit_episode();
    // A realign's loaded machine waits for its resume, which admits the tick after the load: the
    // guest must not run on from where the load found it.
    if (np_rec().rollback && stage == kBarrierNone && psx_netplay_rb_resume_pending() && !psx_netplay_rb_active())
        return 0;
    if (np_rec().admitted) return 1;
    if (np_rec().rollback && stage == kBarrierNone) return np_try_admit_rollback();
    return admit_delay_sync(session);
}

extern "C" int psx_netplay_live_realign_admit(void) {
    if (!np_active() || !np_rec().rollback || np_rec().admitted || np_barrier().stage != kBarrierNone) return 1;
    return np_try_admit_rollback();
}

void np_session_clear_tick_flags(void) {
    np_rec().admitted = 0;
    np_pads_end_tick();
}

void np_session_load_reset(void) {
    np_starvation() = NetplayStarvation{};
    np_session_clear_tick_flags();
}

int np_session_port_map(int port_of_seat[3]) {
    for (int s = 0; s < 3; ++s) port_of_seat[s] = np_ports().port[s];
    return np_ports().valid;
}
