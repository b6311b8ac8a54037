// Load acceleration: the VSync-query emulation offered every compiled game function. The host
// routine reproduces the guest function's registers, stack and timing and, called from a listed
// polling loop while the CD-ROM loads, first moves guest time to the next device event.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

extern "C" {
// 1 when it handled the call of the function at address (the compiled body is then skipped).
int psx_vsync_query_hle_try(CPUState *ctx, uint32_t address);
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache);
int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);
// A site is the return address of a call in a polling loop; 0, duplicates and a 49th are ignored.
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra);
// JSON members without braces, cut to size bytes (always terminated when size > 0); returns the
// length of the full text.
int psx_vsync_query_hle_stats_json(char *buffer, size_t size);
void psx_vsync_query_hle_horizon_totals(uint64_t *hits_out, uint64_t *cycles_out);
// Unconfigured, switches at their defaults, no sites, counters zero (machine reset).
void psx_vsync_query_hle_reset(void);
}


