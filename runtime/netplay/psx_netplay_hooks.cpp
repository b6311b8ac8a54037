// The pads' hand-back to the session state.
#include "psx_netplay.h"
#include "sio.h"

// Kept for a front end that hands the pads back to the session state; offered, no caller here.
void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }
