// The end of an admitted tick: the session moves to the next tick, which asks for a fresh local
// sample; and the lines a session prints when it ends. Main thread.
#include <cstdio>

#include "netplay_digests.h"
#include "netplay_commits_link.h"
#include "netplay_pads_link.h"
#include "netplay_sched.h"
#include "netplay_session_internal.h"

extern "C" {

void psx_netplay_print_done(void) {
    if (!np_active()) return;
    const uint32_t core = np_rec().cpu ? netplay_core_digest(np_rec().cpu) : 0;
    std::printf("psx_netplay: done ticks=%u core=%08x inputs=%08x\n", np_rec().finished_frames, core,
                np_rec().finished_frames ? np_rec().finished_inputs : psx_netplay_inputs_digest());
    std::printf("psx_netplay: rejected=%u\n", (unsigned)psx_netplay_rejected_datagrams());
    std::fflush(stdout);
}

void psx_netplay_finish_frame(void) {
    if (!np_active() || !np_rec().admitted) return;
    np_emit_frame_commit(znet_session_sim_tick(np_rec().session));
    znet_session_advance(np_rec().session);
    np_sched_sync_delay_from_session();
    np_rec().finished_frames++;
    np_rec().finished_inputs = psx_netplay_inputs_digest();
    np_rec().admitted = 0;
    np_pads_end_tick();
}

uint32_t psx_netplay_finished_frames(void) { return np_rec().finished_frames; }

int psx_netplay_peer_said_bye(void) {
    if (!np_active()) return 0;
    ZNetSessionStats st;
    znet_session_get_stats(np_rec().session, &st);
    return st.bye != 0;
}

uint64_t psx_netplay_rejected_datagrams(void) {
    if (!np_rec().session) return 0;
    return znet_session_rejected_datagrams(np_rec().session) + znet_session_size_refused_datagrams(np_rec().session);
}

}  // extern "C"
