// Stands in for the host session services (game menu) until they are built: no menu. The
// netplay exit lives in host_netplay_glue.cpp, the disc tray in disc_tray.cpp, the volume in
// host_volume.cpp, the input sink and UI capture in host_overlay.cpp, the fast-forward lock in
// host_fast_forward.cpp and the shutdown in host_session.cpp.
#include "host_session_services.h"

int psx_runtime_menu_open(void) { return 0; }
