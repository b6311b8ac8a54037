// Neutral stand-ins for the netplay session until it exists: never active.
#include <cstdio>

#include "psx_netplay.h"

void psx_netplay_poll_snap(CPUState *, uint32_t) {}
void psx_netplay_bind_cpu(CPUState *) {}
int psx_netplay_local_is_host(void) { return 1; }
// No session: the local player is the first.
int psx_netplay_local_port(void) { return 0; }
int psx_netplay_input_player(void) { return 0; }
// No session: no pads to latch again.
int psx_netplay_on_rb_snap_loaded(void) { return 1; }

// No session: no architecture, seats or players, nothing awaited and no desync.
int psx_netplay_rollback_mode(void) { return 0; }
void psx_netplay_diag_snapshot(char *architecture, size_t size, int *max_players, int *players) {
    if (architecture && size) std::snprintf(architecture, size, "off");
    *max_players = 0;
    *players = 0;
}
void psx_netplay_admit_wait_info(char *stall, size_t size, uint32_t *tick, int *remote_lead) {
    if (stall && size) stall[0] = 0;
    *tick = 0;
    *remote_lead = 0;
}
uint32_t psx_netplay_resolved_through(void) { return 0; }
int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_hash, uint32_t *remote_hash) {
    *tick = *local_hash = *remote_hash = 0;
    return 0;
}
