// What the rest of the program asks of the session: whether one runs, who this process is and
// which tick runs. Each answers its fallback while no session is active. Main thread.
#include <cstdio>

#include "netplay_commits_link.h"
#include "netplay_pads_link.h"
#include "netplay_session_internal.h"

namespace {
// The connection label of the diagnostics: "off" until the first start.
struct NetplayDiagArch {
    char label[24];
    int players;
    int seats;
    int configured;
};
NetplayDiagArch g_np_diag_arch = {"off", 0, 0, 0};
}  // namespace

void np_diag_set(const char *label, int players, int seats) {
    std::snprintf(g_np_diag_arch.label, sizeof g_np_diag_arch.label, "%s", label);
    g_np_diag_arch.players = players;
    g_np_diag_arch.seats = seats;
    g_np_diag_arch.configured = 1;
}

int np_session_slot_port(int slot) {
    if (!np_active() || slot < 0 || slot > 2) return -1;
    if (np_ports().valid) return np_ports().port[slot];
    return np_rec().host_spectates ? slot - 1 : slot;
}

ZNetInputHistory *np_session_input_history(void) { return np_active() ? &np_rec().input_history : nullptr; }

extern "C" {

int psx_netplay_is_running(void) { return np_active() && znet_session_is_running(np_rec().session); }

const char *psx_netplay_transport_name(void) {
    if (!np_active()) return "none";
    if (np_rec().ice_hub) return "ice_hub";
    return np_rec().ice ? "ice" : "lan";
}

// Kept for the session diagnostics, which report a failed ICE connection.
int psx_netplay_ice_failed(void) {
    // znet's ICE state 5: the connection failed.
    return np_active() && np_rec().ice && !np_rec().ice_hub && znet_session_ice_state(np_rec().session) == 5;
}

int psx_netplay_is_spectator(void) { return np_rec().session && np_rec().spectator; }
// Kept for the pads, which mute a spectating host's samples.
int psx_netplay_host_spectates(void) { return np_rec().session && np_rec().host_spectates; }
int psx_netplay_local_slot(void) { return np_active() ? np_rec().local_slot : -1; }

int psx_netplay_local_port(void) {
    if (!np_active() || np_rec().spectator) return -1;
    return np_session_slot_port(np_rec().local_slot);
}

int psx_netplay_input_player(void) { return np_active() && np_rec().second_input_player ? 1 : 0; }
uint32_t psx_netplay_sim_tick(void) { return np_active() ? znet_session_sim_tick(np_rec().session) : 0; }
int psx_netplay_seat_count(void) { return np_active() ? np_rec().seats : 0; }
uint32_t psx_netplay_peer_seats(void) { return np_ports().peer_seats; }
int psx_netplay_is_host(void) { return np_active() && np_rec().local_slot == 0; }
int psx_netplay_local_is_host(void) { return !np_active() || np_rec().local_slot == 0; }
uint32_t psx_netplay_resolved_through(void) { return np_active() ? znet_hc_resolved_through(&np_rec().hash_confirm) : 0; }
// Kept for the frame commits, which ask whether a tick's digests agreed.
int psx_netplay_hash_confirm_through(uint32_t tick) {
    return np_active() && znet_hc_confirm_through(&np_rec().hash_confirm, tick);
}
int psx_netplay_rollback_mode(void) { return np_active() && np_rec().rollback; }

// Kept for the tick admission's catch-up budget.
int psx_netplay_remote_lead(void) {
    if (!np_active()) return 0;
    ZNetSessionStats stats;
    znet_session_get_stats(np_rec().session, &stats);
    return stats.remote_lead;
}

int psx_netplay_input_delay(void) {
    if (!np_active()) return 2;
    ZNetSessionStats stats;
    znet_session_get_stats(np_rec().session, &stats);
    return stats.committed_delay ? stats.committed_delay : 2;
}

void psx_netplay_diag_snapshot(char *architecture, size_t size, int *max_players, int *players) {
    if (architecture && size) std::snprintf(architecture, size, "%s", g_np_diag_arch.label);
    if (max_players) *max_players = g_np_diag_arch.seats;
    if (players) *players = g_np_diag_arch.players;
}

}  // extern "C"

ZNetSession *np_session_handle(void) { return np_active() ? np_rec().session : nullptr; }
ZNetHashConfirm *np_session_window(void) { return np_active() ? &np_rec().hash_confirm : nullptr; }
const CPUState *np_session_cpu(void) { return np_active() ? np_rec().cpu : nullptr; }
