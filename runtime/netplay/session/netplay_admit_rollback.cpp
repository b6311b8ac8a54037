// Tick admission in rollback mode: the tick runs on every seat's known input, a remote seat's
// missing input predicted from its last row while the scheduler allows, and the rows published
// into the pads from the input history. An episode's own admission goes to the rollback glue.
// Main thread.
#include "netplay_pads_link.h"
#include "netplay_sched.h"
#include "netplay_session_internal.h"
#include "psx_netplay_rb.h"

namespace {

const PsxNetPad kNeutralDigital = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1};

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The local seat's pad at a wire tick: its frame, else the staged pad, else the neutral digital.
PsxNetPad local_pad(ZNetSession *session, int seat, uint32_t wire) {
    ZNetInputFrame f{};
    PsxNetPad pad = kNeutralDigital;
    if (znet_session_peek_input(session, seat, wire, &f)) np_pad_from_frame(&f, &pad);
    else np_pads_staged(&pad);
    return pad;
}

}  // namespace

int np_try_admit_rollback(void) {
    NetplaySessionRecord &np = np_rec();
    ZNetSession *session = np.session;
    const uint32_t sim = znet_session_sim_tick(session);
    psx_netplay_rb_lockstep_no_invent();
    np_sched_sync_delay_from_session();
    if (!znet_session_prepare_local_tip(session, sim)) {
        np_sched_set_admit_stall("prepare_tip");
        return 0;
    }
    const uint32_t wire = np_sched_wire_for_sim(sim);
    const uint32_t prediction = (uint32_t)clamp(np.prediction, 2, 16);
    ZNetSessionStats stats;
    znet_session_get_stats(session, &stats);
    if (np_sched_pre_admit(sim, wire, &stats)) return 0;
    int invented = 0;
    for (int s = 0; s < np.seats; ++s) {
        ZNetInputRow row;
        if (s == np.local_slot) {
            const PsxNetPad pad = local_pad(session, s, wire);
            netplay_ih_pad_to_frame(&pad, sim, 0, &row);
            znet_ih_put(&np.input_history, s, &row);
            continue;
        }
        ZNetInputFrame f{};
        if (znet_session_peek_remote_input(session, s, wire, &f)) {
            PsxNetPad pad;
            np_pad_from_frame(&f, &pad);
            netplay_ih_pad_to_frame(&pad, sim, 0, &row);
            znet_ih_put(&np.input_history, s, &row);
            np_sched_note_remote_hit();
            continue;
        }
        char tag[64] = "";
        if (np_sched_on_remote_miss(s, sim, wire, &stats, prediction, tag, sizeof tag)) return 0;
        znet_ih_invent_hold_last(&np.input_history, s, sim, &row);
        invented = 1;
    }
    np_sched_post_admit(invented);
    np_publish_hist_sio(sim);
    np.admitted = 1;
    return 1;
}

int np_try_admit_load_applying(void) {
    NetplaySessionRecord &np = np_rec();
    if (np.admitted) return 1;
    ZNetSession *session = np.session;
    const uint32_t sim = znet_session_sim_tick(session);
    np_sched_set_admit_stall("load_barrier_rb");
    if (!znet_session_prepare_local_tip(session, sim)) {
        np_sched_set_admit_stall("load_barrier_prepare_tip");
        np_pads_reassert();
        return 0;
    }
    const uint32_t wire = np_sched_wire_for_sim(sim);
    for (int s = 0; s < np.seats; ++s) {
        ZNetInputRow row;
        ZNetInputFrame f{};
        if (s == np.local_slot) {
            const PsxNetPad pad = local_pad(session, s, wire);
            netplay_ih_pad_to_frame(&pad, sim, 0, &row);
        } else if (znet_session_peek_remote_input(session, s, wire, &f)) {
            PsxNetPad pad;
            np_pad_from_frame(&f, &pad);
            netplay_ih_pad_to_frame(&pad, sim, 0, &row);
        } else {
            znet_ih_invent_hold_last(&np.input_history, s, sim, &row);   // stored as invented
            continue;
        }
        znet_ih_put(&np.input_history, s, &row);
    }
    np_publish_hist_sio(sim);
    np.admitted = 1;
    np_sched_clear_admit_stall();
    return 1;
}

// An episode or a pending load: the glue admits, and the local tip is produced for the tick.
int np_try_admit_episode(void) {
    np_rec().admitted = 0;
    const int admitted = psx_netplay_rb_try_admit();
    if (admitted) np_rb_produce_local_tip_for_sim(znet_session_sim_tick(np_rec().session));
    return admitted;
}

bool np_episode_admission_due(void) {
    return (psx_netplay_rb_active() || psx_netplay_rb_load_pending()) &&
           (!psx_netplay_rb_tip_holding() || psx_netplay_rb_load_pending());
}
