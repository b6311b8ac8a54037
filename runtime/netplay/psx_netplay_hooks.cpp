// Neutral stand-ins for the netplay session until it exists: never active.
#include "psx_netplay.h"

void psx_netplay_poll_snap(CPUState *, uint32_t) {}
void psx_netplay_bind_cpu(CPUState *) {}
int psx_netplay_local_is_host(void) { return 1; }
// No session: the local player is the first.
int psx_netplay_local_port(void) { return 0; }
int psx_netplay_input_player(void) { return 0; }
// No session: no pads to latch again.
int psx_netplay_on_rb_snap_loaded(void) { return 1; }
