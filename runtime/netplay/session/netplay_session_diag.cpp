// The session's one-line descriptions: the link and what admission waits for, as the debug
// server's netplay status and the host's barrier show them. Main thread.
#include <cstdio>

#include "netplay_barriers_link.h"
#include "netplay_commits_link.h"
#include "netplay_session_internal.h"

namespace {
const char *or_dash(const char *text) { return text && *text ? text : "-"; }
}  // namespace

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
    const char *ice = st.ice_state < 6 ? kIceStates[st.ice_state] : "?";
    std::snprintf(buf, size, "ice=%s path=%s local=%s remote=%s rx=%u recv_drops=%u rx_age_ms=%llu", ice,
                  or_dash(st.path), or_dash(st.local_address), or_dash(st.remote_address), st.datagrams_received,
                  st.receive_drops, (unsigned long long)st.ms_since_rx);
}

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
    if (!stall || !size) return;
    const char *admit = znet_admit_stall_name(st.last_admit_code);
    np_barrier_wait_detail(stall, size, admit, (int)np_starvation().latched);
    if (stall[0]) return;
    const char *content = np_content_gate();
    std::snprintf(stall, size, "%s", content ? content : admit);
}

}  // extern "C"
