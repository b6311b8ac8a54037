// Stand-in for the parts of the widescreen engine still to come (auto-UI, 2D background
// streaming): nothing is grouped or streamed and the auto-UI transforms leave their primitives
// as the console draws them.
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

// No prepass runs: no interface rank, no candidates.
void ws_auto_ui_debug(WidescreenDebugInfo *out) {
    out->auto_ui = {0, 0, 0, -1, 0, 0};
}

// Plug-in counters are not kept yet.
void psx_mod_counter_add(const char *, int64_t) {}

void ws_auto_ui_transform_part(int *, int *) {}
void ws_auto_ui_transform_quad(int *, int *) {}
int ws_auto_ui_transform_rect(int *, int *, int *, int *) { return 0; }
int ws_sprt_fixed_transform(int *, int *, int, int *) { return 0; }

// Title settings: the stand-in keeps none of them (the engine stays off).
void gpu_ws_set_auto_ui_squash(int) {}
void gpu_ws_set_auto_ui_in_place(int) {}
void gpu_ws_set_auto_ui_proportional(int) {}
void gpu_ws_set_clear_reveal(int) {}
void gte_ws_configure_dome_sites(const uint32_t *, size_t) {}
void gpu_ws_bg2d_configure(const uint32_t *) {}
