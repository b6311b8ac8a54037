// Tick admission: whether the current simulated tick may run, with every seat's input for it in
// the emulated pads. Each obstacle answers 0 and the host decides how long to wait. The save,
// load and card barriers add their steps here as they come; until then admission is the content
// agreement's gate, then the rollback admission or the delay-synchronised lockstep. Main thread.
#include "netplay_commits_link.h"
#include "netplay_pads_link.h"
#include "netplay_sched.h"
#include "netplay_session_internal.h"
#include "psx_netplay_diag.h"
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
    if (!np_rec().cards_settled) return 0;
    if (np_rec().rollback && np_episode_admission_due()) return np_try_admit_episode();
    if (np_rec().admitted) return 1;
    if (np_rec().rollback) return np_try_admit_rollback();
    return np_delay_sync_poll(&np_starvation(), znet_session_sim_tick(session), psx_netplay_remote_lead(),
                              psx_netplay_input_delay(), admit_gameplay, nullptr);
}

extern "C" int psx_netplay_live_realign_admit(void) {
    if (!np_active() || !np_rec().rollback || np_rec().admitted) return 1;
    return np_try_admit_rollback();
}
