#include "load_accel_config.h"

#include "game_config.h"
#include "load_accel.h"

PsxVsyncQueryConfig psx_vsync_query_config(const PSXZorvekV4::GameConfig &game) {
    PsxVsyncQueryConfig c;
    c.func = game.vsync_query_func;
    c.counter = game.vsync_query_counter_addr;
    c.gpustat_ptr = game.vsync_query_gpustat_ptr_addr;
    c.timer1_ptr = game.vsync_query_timer1_ptr_addr;
    c.timer1_cache = game.vsync_query_timer1_cache_addr;
    c.horizon_sites = game.vsync_query_event_horizon_sites;
    c.extra_horizon_sites = game.vsync_query_event_horizon_extra_sites;
    c.horizon_any = game.vsync_query_event_horizon_any;
    return c;
}

void psx_vsync_query_hle_apply_config(const PsxVsyncQueryConfig &c) {
    if (c.func == 0) return;
    psx_vsync_query_hle_configure(c.func, c.counter, c.gpustat_ptr, c.timer1_ptr, c.timer1_cache);
    for (uint32_t ra : c.horizon_sites) psx_vsync_query_hle_add_event_horizon_site(ra);
    for (uint32_t ra : c.extra_horizon_sites) psx_vsync_query_hle_add_extra_event_horizon_site(ra);
    psx_vsync_query_hle_set_horizon_any(c.horizon_any ? 1 : 0);
}
