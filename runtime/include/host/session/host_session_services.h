// Host session services the input code calls (menus, window, volume, shutdown).
#pragma once

union SDL_Event;

int psx_host_ui_capture_active(void);
int psx_host_input_sink_dispatch(const SDL_Event *e);
void netplay_soft_exit(const char *reason);
#include "disc_tray.h"   // psx_disc_tray_cycle
#include "host_volume.h"   // host_volume_adjust
void fast_forward_toggle_flip(void);
void shutdown_runtime(void);
