// Stands in for the mod runtime's session services until the mod runtime exists: the plan has
// no mods, so there is nothing to reset, every begin succeeds and the save-state scope is the
// base game's; the scene predicates and backdrop preload go to the widescreen engine.
#include "mod_runtime_session.h"
#include "ws_engine.h"

void mod_runtime_set_progress_hook(void (*)(void)) {}
void psx_mod_internal_resolution_reset(void) {}
void psx_mod_set_texture_bank_resolver(int (*)(unsigned, unsigned *)) {}
void psx_mod_set_texture_bank_batching(int) {}
void psx_mod_set_world_scene_predicate(int (*predicate)(void)) { gpu_ws_set_world_scene_predicate(predicate); }
void psx_mod_set_retained_scene_predicate(int (*predicate)(void)) { gpu_ws_set_retained_scene_predicate(predicate); }
void psx_mod_set_adaptive_backdrop_preload(int on) { (void)gpu_ws_set_adaptive_backdrop_preload(on); }
void psx_host_enh_reset(void) {}
int mod_texture_banks_begin_session(int) { return 1; }

namespace PSXZorvekV4 {
bool mod_runtime_savestate_scope(std::string &scope, std::string &) {
    scope.clear();
    return true;
}
bool mod_runtime_netplay_view_active() { return false; }
}  // namespace PSXZorvekV4
