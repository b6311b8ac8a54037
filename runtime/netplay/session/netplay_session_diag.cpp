// The session's one-line descriptions: the link and what admission waits for, as the debug
// server's netplay status and the host's barrier show them; the facts the diagnostic file
// writes. Main thread.
#include <cstdio>

#include "netplay_barriers_link.h"
#include "netplay_commits_link.h"
#include "netplay_sched.h"
#include "netplay_session_internal.h"
#include "psx_netplay_diag.h"
#include "psx_netplay_rb.h"

namespace {

// Keeps null away from the %s conversions of the link line.
const char *or_dash(const char *text) { return text && *text ? text : "-"; }

// In rollback mode: the phase of an active episode, else the scheduler's stall tag; null when
// neither says anything.
const char *rollback_detail(char *buf, size_t size) {
    if (!np_rec().rollback) return nullptr;
    // An active episode hides the scheduler's tag, even if one is set.
    if (psx_netplay_rb_active()) {
        static const char *const kPhases[] = {"rb_live",   "rb_seal",   "rb_baseline", "rb_replay",
                                              "rb_verify", "rb_commit", "rb_abort"};
        const int phase = psx_netplay_rb_phase();
        // Known phases return string literals and leave buf unused; only an unknown number is
        // formatted into it, so the result may live no longer than the caller's buffer.
        if (phase >= 0 && phase < 7) return kPhases[phase];
        std::snprintf(buf, size, "rb_phase_%d", phase);
        return buf;
    }
    const char *tag = np_sched_admit_stall_tag();
    // An empty tag becomes null so that the caller moves on to its next source instead of showing
    // a blank.
    return tag && *tag ? tag : nullptr;
}

}  // namespace

// Returns 0 and leaves *out untouched while no session is active; otherwise out must not be null,
// and it is cleared before being filled.
int np_session_diag_facts(NetplayDiagFacts *out) {
    if (!np_active()) return 0;
    const NetplaySessionRecord &np = np_rec();
    *out = NetplayDiagFacts{};
    out->session = np.session;
    out->cpu = np.cpu;
    out->match = np.mode_label;
    out->lobby_server = np.lobby_server;
    out->lobby_id = np.lobby_room;
    out->is_host = np.is_host;
    out->slot = np.local_slot;
    out->session_id = np.session_id;
    out->input_delay = np.committed_delay;
    out->force_input_relay = np.server_relay;
    // Both ICE paths count here; the transport name below tells them apart.
    out->ice = np.ice || np.ice_hub;
    out->transport = psx_netplay_transport_name();
    out->bind = np.bind;
    out->peer = np.peer;
    out->turn_configured = np.turn_available;
    out->stun_host = np.stun_host;
    out->stun_port = np.stun_port;
    out->turn_host = np.turn_host;
    out->turn_port = np.turn_port;
    out->frames_finished = np.finished_frames;
    return 1;
}

extern "C" {

void psx_netplay_link_diag(char *buf, size_t size) {
    if (!buf || !size) return;
    if (!np_active()) {
        std::snprintf(buf, size, "inactive");
        return;
    }
    ZNetSessionStats st;
    znet_session_get_stats(np_rec().session, &st);
    static const char *const kIceStates[] = {"idle", "gathering", "connecting", "connected", "completed", "failed"};
    // The bound keeps a state outside the table from indexing past its end; it prints as "?".
    const char *ice = st.ice_state < 6 ? kIceStates[st.ice_state] : "?";
    std::snprintf(buf, size, "ice=%s path=%s local=%s remote=%s rx=%u recv_drops=%u rx_age_ms=%llu", ice,
                  or_dash(st.path), or_dash(st.local_address), or_dash(st.remote_address), st.datagrams_received,
                  st.receive_drops, (unsigned long long)st.ms_since_rx);
}

// The tick and lead are zeroed first, so an inactive session reports 0 for both. Every output is
// optional.
void psx_netplay_admit_wait_info(char *stall, size_t size, uint32_t *tick, int *remote_lead) {
    if (tick) *tick = 0;
    if (remote_lead) *remote_lead = 0;
    if (!np_active()) {
        if (stall && size) std::snprintf(stall, size, "inactive");
        return;
    }
    ZNetSessionStats st;
    znet_session_get_stats(np_rec().session, &st);
    if (tick) *tick = st.sim_tick;
    if (remote_lead) *remote_lead = st.remote_lead;
    // Comes after the numbers are stored, so a caller may ask for those alone by passing no text
    // buffer.
    if (!stall || !size) return;
    const char *admit = znet_admit_stall_name(st.last_admit_code);
    np_barrier_wait_detail(stall, size, admit, (int)np_starvation().latched);
    // A barrier's text wins over all other reasons. This reads the buffer just handed to the
    // barrier call, which therefore has to leave a terminated string there, empty when it has
    // nothing to report.
    if (stall[0]) return;
    // Must outlive the final print, since detail may point into it. The longest text, "rb_phase_"
    // with an eleven-character negative number, takes 21 bytes with its terminator.
    char phase[24];
    const char *detail = np_content_gate();
    if (!detail) detail = rollback_detail(phase, sizeof phase);
    // The order is content gate, rollback detail, the transport's own stall name, then "unknown",
    // so the text is never empty for want of a reason.
    std::snprintf(stall, size, "%s", detail ? detail : admit && *admit ? admit : "unknown");
}

}  // extern "C"
