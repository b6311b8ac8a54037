// Neutral stand-ins for the mod runtime's title settings and start-up until they exist.
#include "psx_mod_runtime.h"

// Title settings: no mod runtime keeps them, and no title netplay profile is registered.
void mod_runtime_set_netplay_content_negotiation(int) {}
void mod_runtime_set_hide_hidden_features(int) {}
int psx_mod_netplay_profile_wants_negotiation(void) { return 0; }

// No mod runtime: start-up goes on without mods.
namespace PSXZorvekV4 {
bool mod_runtime_initialize(const std::filesystem::path &, const std::string &, uint32_t, const std::filesystem::path &,
                            std::string &) {
    return true;
}
}  // namespace PSXZorvekV4
