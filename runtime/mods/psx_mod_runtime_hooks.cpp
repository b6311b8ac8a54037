// Neutral stand-ins for the mod runtime's queries until it exists: no hook or scope is active.
#include "psx_mod_runtime.h"

int psx_mod_function_entry_active(void) { return 0; }

// Title settings: no mod runtime keeps them, and no title netplay profile is registered.
void mod_runtime_set_netplay_content_negotiation(int) {}
void mod_runtime_set_hide_hidden_features(int) {}
int psx_mod_netplay_profile_wants_negotiation(void) { return 0; }
void psx_draw_distance_set_clamp_sites(const DrawDistanceClampSite *, size_t) {}
void psx_mod_immediate_set_sites(const PSXZorvekV4::ModImmediateSite *, size_t) {}

// No mod runtime: start-up goes on without mods.
namespace PSXZorvekV4 {
bool mod_runtime_initialize(const std::filesystem::path &, const std::string &, uint32_t, const std::filesystem::path &,
                            std::string &) {
    return true;
}
}  // namespace PSXZorvekV4
