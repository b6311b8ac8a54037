// The end of an admitted tick: the session moves to the next tick, which asks for a fresh local
// sample; and the lines a session prints when it ends. Main thread.
#include <cstdio>

#include "netplay_digests.h"
#include "netplay_commits_link.h"
#include "netplay_pads_link.h"
#include "netplay_sched.h"
#include "netplay_session_internal.h"
#include "cpu_state.h"
#include "psx_irq.h"
#include "psx_netplay_rb.h"
#include "psx_run_loop.h"

namespace {

// A replayed tick: the glue moves the simulated tick itself.
void finish_replayed_frame(void) {
    NetplaySessionRecord &np = np_rec();
    const uint32_t sim = znet_session_sim_tick(np.session);
    znet_session_pump(np.session);
    np_rb_produce_local_tip_for_sim(sim);
    psx_netplay_rb_pump();
    psx_netplay_rb_ownership_step();
    psx_netplay_rb_finish_frame();
    np_emit_frame_commit(sim);
    np_drain_peer_frame_commits();
    np.finished_frames++;
    np.admitted = 0;
    np_pads_end_tick();
}

// A live tick in rollback mode: its snapshot is requested and, with a CPU bound, taken at the
// resume point the tick ended at.
void finish_rollback_tick(uint32_t sim) {
    psx_netplay_rb_pump();
    psx_netplay_rb_request_snap(sim);
    CPUState *cpu = np_rec().cpu;
    if (!cpu) return;
    uint32_t resume = psx_compiled_irq_resume_pc();
    if (!psx_is_dispatchable(resume)) resume = psx_last_irq_check_pc();
    if (!psx_is_dispatchable(resume)) resume = cpu->pc;
    psx_netplay_rb_poll(cpu, resume);
}

}  // namespace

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
    if (!np_active()) return;
    NetplaySessionRecord &np = np_rec();
    if (np.rollback && psx_netplay_rb_is_resimulating()) {
        finish_replayed_frame();
        return;
    }
    if (!np.admitted) return;
    const uint32_t sim = znet_session_sim_tick(np.session);
    np_emit_frame_commit(sim);
    if (np.rollback) finish_rollback_tick(sim);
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
