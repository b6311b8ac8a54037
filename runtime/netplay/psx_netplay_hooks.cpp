// The pads' hand-back to the session state, and neutral stand-ins for the parts of the netplay
// session that are not built yet: no rollback snapshots to poll, no pads to latch again after a
// snapshot load, nothing the admission waits for and no input desync seen.
#include "psx_netplay.h"
#include "sio.h"

void psx_netplay_poll_snap(CPUState *, uint32_t) {}
int psx_netplay_on_rb_snap_loaded(void) { return 1; }
// Kept for a front end that hands the pads back to the session state; offered, no caller here.
void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

void psx_netplay_admit_wait_info(char *stall, size_t size, uint32_t *tick, int *remote_lead) {
    if (stall && size) stall[0] = 0;
    *tick = 0;
    *remote_lead = 0;
}
int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_hash, uint32_t *remote_hash) {
    *tick = *local_hash = *remote_hash = 0;
    return 0;
}
