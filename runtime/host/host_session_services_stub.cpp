// Stands in for the host session services (game menu, input sink, window, fast-forward latch,
// netplay exit; the volume lives in host_volume.cpp, the shutdown in host_session.cpp) until
// they are built: no menu or sink, nothing to change.
#include "host_session_services.h"

int psx_host_ui_capture_active(void) { return 0; }
int psx_host_input_sink_dispatch(const SDL_Event *) { return 0; }
int psx_runtime_menu_open(void) { return 0; }
void netplay_soft_exit(const char *) {}
int psx_disc_tray_cycle(int, int) { return 1; }
void fast_forward_toggle_flip(void) {}
