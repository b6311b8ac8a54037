// Hands the title's [load_accel.vsync_query] table to the VSync-query emulation.
#pragma once
#include <cstdint>
#include <vector>

namespace PSXZorvekV4 {
struct GameConfig;
}

// The table as the session start hands it over. Machine reset clears the emulation's
// configuration, so the start-up keeps this and every session applies it once the machine has
// started.
struct PsxVsyncQueryConfig {
    uint32_t func = 0, counter = 0, gpustat_ptr = 0, timer1_ptr = 0, timer1_cache = 0;   // 0: no table
    std::vector<uint32_t> horizon_sites, extra_horizon_sites;
    bool horizon_any = false;
};

PsxVsyncQueryConfig psx_vsync_query_config(const PSXZorvekV4::GameConfig &game);
// The five addresses, both site lists and event_horizon_any; nothing without the table.
void psx_vsync_query_hle_apply_config(const PsxVsyncQueryConfig &config);
