// Stands in for the host session services (game menu, netplay exit) until they are built: no
// menu. The disc tray lives in disc_tray.cpp, the volume in host_volume.cpp, the input sink and UI
// capture in host_overlay.cpp, the fast-forward lock in host_fast_forward.cpp and the shutdown
// in host_session.cpp.
#include "host_session_services.h"

int psx_runtime_menu_open(void) { return 0; }
void netplay_soft_exit(const char *) {}
