// The pads' hand-back to the session state, and a neutral stand-in for the rollback snapshots,
// which are not built yet: there are none to poll.
#include "psx_netplay.h"
#include "sio.h"

void psx_netplay_poll_snap(CPUState *, uint32_t) {}
// Kept for a front end that hands the pads back to the session state; offered, no caller here.
void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }
