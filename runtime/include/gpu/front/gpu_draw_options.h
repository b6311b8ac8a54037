// Optional behaviours of the GP0 draw path that mods, the GTE, render passes, the host and the
// debug server switch: projective scene rendering in render passes, native-wide projection
// correction and perspective texture correction, with the rule that decides whether PGXP runs.
#pragma once
#include <cstdint>

void psx_mod_set_render_projective(int on);
int gpu_render_projective_begin(void);     // 0 only when the PGXP scope could not be opened
void gpu_render_projective_end(void);
int gpu_render_projective_enabled(void);   // requested, scope open and a render pass running

void psx_mod_set_native_wide_projection_correction(int on);
int gpu_ws_native_wide_projection_correction(uint64_t *vertices);   // vertices restored, may be null
void psx_mod_set_native_wide_near_clip(int on);                       // accepted, no effect

void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);
int gpu_texture_correction_hits(void);
// Calls, applied, disabled, no packet address, missing depth; every output may be null.
void gpu_texture_correction_stats(uint64_t *calls, uint64_t *applied, uint64_t *disabled, uint64_t *no_source,
                                  uint64_t *missing);

// PGXP runs while texture correction, precise NCLIP, native-wide projection correction or GTE
// geometry correction needs it.
void gpu_pgxp_rederive_enable(void);
