// Stand-in for the part of the widescreen engine still to come (2D background streaming):
// nothing is streamed.
#include <cstring>

#include "psx_demand_zero.h"
#include "psx_ws_sites.h"
#include "ws_engine.h"
#include "ws_internal.h"
#include "ws_sites_internal.h"

int ws_clear_reveal = 0;
int g_bg2d_host_size = 0, g_bg2d_host_generation = 0;
uint32_t g_bg2d_host_base = 0;
const uint32_t ws_bg2d_host_markers[2] = {0x3244484Bu, 0x3244484Cu};
WsViewLayer ws_view_layers[8];

// Kept for the widescreen engine's 2D background packets.
uint32_t ws_bg2d_host_packet(void) { return 0; }

// Plug-in counters are not kept yet.
void psx_mod_counter_add(const char *, int64_t) {}

// Title settings: the stand-in keeps none of them (the engine stays off).
void gpu_ws_set_clear_reveal(int) {}
void gte_ws_configure_dome_sites(const uint32_t *, size_t) {}
void gpu_ws_bg2d_configure(const uint32_t *) {}
