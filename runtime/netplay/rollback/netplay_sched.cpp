// The frame scheduler bound to the session: the head's variables with the rollback glue's gates
// in their slots, and the session's entry points to the scheduler. Main thread.
#include "netplay_sched.h"

#include "psx_netplay_rb.h"
#include "rbe_snap_ring.h"

namespace {

// Static because its address is handed to the scheduler; a local would be gone once np_sched_bind
// returned.
ZNetSchedBinding s_binding;

// Narrowed to 32 bits, the count wraps after about 49.7 days, so intervals need unsigned
// subtraction. It reads rbe_mono_ms directly, while rb_now_ms prefers the host's clock hook, so
// times from the two are not to be compared.
uint32_t np_gate_now_ms(void *) { return (uint32_t)rbe_mono_ms(); }
uint32_t np_gate_rtt_ms(void *) { return psx_netplay_rb_rtt_estimate_ms(); }
int np_gate_episode_active(void *) { return psx_netplay_rb_active() != 0; }
int np_gate_tip_holding(void *) { return psx_netplay_rb_tip_holding() != 0; }
int np_gate_lockstep_no_invent(void *) { return psx_netplay_rb_lockstep_no_invent() != 0; }
int np_gate_media_active(void *) { return psx_netplay_rb_fmv_media_active() != 0; }
int np_gate_desync_hold(void *) { return psx_netplay_rb_fmv_desync_hold() != 0; }
uint32_t np_gate_episode_count(void *) { return psx_netplay_rb_episode_count(); }
uint64_t np_gate_replay_ticks_total(void *) { return psx_netplay_rb_replay_ticks_total(); }

// The first condition that holds names the stall, so playing media hides a desync hold that is set
// at the same time. The result is a string literal, never null, and the caller must not free it.
const char *np_gate_lockstep_stall_tag(void *) {
    if (psx_netplay_rb_fmv_media_active()) return "fmv_media";
    if (psx_netplay_rb_fmv_desync_hold()) return "fmv_desync_hold";
    if (psx_netplay_rb_post_fmv_heal_sticky()) return "heal_sticky";
    if (psx_netplay_rb_fmv_settle_active()) return "fmv_settle";
    return "fmv_lockstep";
}

// Only tick 1 can be held here, and only while no episode runs and the boot gate is still closed.
// The reason is written only on a hold, so a caller must not read it after a 0; passing null for
// it is allowed.
int np_gate_pre_admit_hold(void *, uint32_t sim_tick, uint32_t, const char **reason) {
    if (sim_tick != 1 || psx_netplay_rb_active() || !psx_netplay_rb_boot_dig0_gate()) return 0;
    if (reason) *reason = "boot_dig0_wait";
    return 1;
}

}  // namespace

void np_sched_bind(const ZNetSchedBinding *head) {
    if (!head) {
        s_binding = ZNetSchedBinding{};
        znet_sched_bind(nullptr);
        return;
    }
    // The values are matched by position, so their order has to follow the declaration of
    // ZNetSchedBinding. Several gates share one signature, and swapping two of those would compile
    // without complaint. Any gates set in the head are ignored.
    s_binding = ZNetSchedBinding{head->session_var,     head->delay_var,
                                 head->prediction_var,  head->local_slot_var,
                                 head->relayed,         head->rollback_mode_var,
                                 nullptr,               np_gate_now_ms,
                                 np_gate_rtt_ms,        np_gate_episode_active,
                                 np_gate_tip_holding,   np_gate_lockstep_no_invent,
                                 np_gate_lockstep_stall_tag, np_gate_media_active,
                                 np_gate_desync_hold,   np_gate_pre_admit_hold,
                                 np_gate_episode_count, np_gate_replay_ticks_total};
    znet_sched_bind(&s_binding);
}

// Points at the live binding, so its contents change with the next np_sched_bind; after an unbind
// it is an empty binding, not null.
const ZNetSchedBinding *np_sched_binding_for_tests(void) { return &s_binding; }

// Kept for the rollback admission, the wire reconciliation, the realigns and the episode
// boundaries, which drive the scheduler; the rest are offered with them.
void np_sched_reset_session(void) { znet_sched_reset_session(); }
// host_get_input_row maps its sim tick through this before it looks for a pad, because the
// session's frames are looked up by wire tick.
uint32_t np_sched_wire_for_sim(uint32_t sim_tick) { return znet_sched_wire_for_sim(sim_tick); }
int np_sched_real_delay_enabled(void) { return znet_sched_real_delay_enabled(); }
void np_sched_sync_delay_from_session(void) { znet_sched_sync_delay_from_session(); }
int np_sched_pre_admit(uint32_t sim_tick, uint32_t wire_tick, const ZNetSessionStats *stats) {
    return znet_sched_pre_admit(sim_tick, wire_tick, stats);
}
int np_sched_on_remote_miss(int slot, uint32_t sim_tick, uint32_t wire_tick, const ZNetSessionStats *stats,
                            uint32_t prediction, char *out, size_t out_size) {
    return znet_sched_on_remote_miss(slot, sim_tick, wire_tick, stats, prediction, out, out_size);
}
void np_sched_note_remote_hit(void) { znet_sched_note_remote_hit(); }
void np_sched_post_admit(int log) { znet_sched_post_admit(log); }
void np_sched_set_admit_stall(const char *text) { znet_sched_set_admit_stall(text); }
void np_sched_clear_admit_stall(void) { znet_sched_clear_admit_stall(); }
const char *np_sched_admit_stall_tag(void) { return znet_sched_admit_stall_tag(); }
void np_sched_note_mispredict(uint32_t depth) { znet_sched_note_mispredict(depth); }
void np_sched_note_episode_boundary(void) { znet_sched_note_episode_boundary(); }
void np_sched_arm_absurd_invent_catchup(void) { znet_sched_arm_absurd_invent_catchup(); }
// The same notification as np_sched_note_episode_boundary under C linkage; using both for one
// boundary would notify the scheduler twice.
extern "C" void psx_netplay_timesync_on_episode_boundary(void) { znet_sched_note_episode_boundary(); }
