// Stands in for the mod runtime's session services that are not built yet: no progress hook, no
// internal-resolution or look requests to reset, no netplay view mode; the scene predicates and
// backdrop preload go straight to the widescreen engine.
#include "mod_runtime_session.h"
#include "ws_engine.h"

void mod_runtime_set_progress_hook(void (*)(void)) {}
void psx_mod_internal_resolution_reset(void) {}
void psx_mod_set_world_scene_predicate(int (*predicate)(void)) { gpu_ws_set_world_scene_predicate(predicate); }
void psx_mod_set_retained_scene_predicate(int (*predicate)(void)) { gpu_ws_set_retained_scene_predicate(predicate); }
void psx_mod_set_adaptive_backdrop_preload(int on) { (void)gpu_ws_set_adaptive_backdrop_preload(on); }
void psx_host_enh_reset(void) {}

namespace PSXZorvekV4 {
bool mod_runtime_netplay_view_active() { return false; }
}  // namespace PSXZorvekV4
