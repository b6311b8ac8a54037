// Neutral stand-ins for the netplay session until it exists: never active.
#include "psx_netplay.h"

int psx_netplay_active(void) { return 0; }
void psx_netplay_pump(void) {}
void psx_netplay_poll_snap(CPUState *, uint32_t) {}
void psx_netplay_bind_cpu(CPUState *) {}
