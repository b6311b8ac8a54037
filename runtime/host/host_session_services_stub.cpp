// Stands in for the host session services (game menu, window, fast-forward latch, netplay
// exit, orderly shutdown; the volume lives in host_volume.cpp, the input sink in
// host_overlay.cpp) until the player program's session exists: no menu, nothing to change,
// shutdown has nothing to close.
#include "host_session_services.h"

int psx_runtime_menu_open(void) { return 0; }
void netplay_soft_exit(const char *) {}
int psx_disc_tray_cycle(int, int) { return 1; }
void shutdown_runtime(void) {}
