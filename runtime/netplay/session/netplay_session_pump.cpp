// The session's traffic between frames: one pump pass and the wait for the next datagram.
#include "netplay_session_internal.h"

extern "C" {

void psx_netplay_pump(void) {
    if (np_active()) znet_session_pump(np_rec().session);
}

int psx_netplay_wait_recv(int ms) { return np_active() && znet_session_wait_recv(np_rec().session, ms); }

}  // extern "C"
