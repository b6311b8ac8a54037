// The session's traffic between frames: one pump pass and the wait for the next datagram.
#include "netplay_session_internal.h"

extern "C" {

void psx_netplay_pump(void) {
    if (np_active()) znet_session_pump(g_np.session);
}

int psx_netplay_wait_recv(int ms) { return np_active() && znet_session_wait_recv(g_np.session, ms); }

}  // extern "C"
