// What the check of a plug-in module's table asks before anything of it is registered: how full
// the snapshot registry is, which names it holds, and whether the title netplay profile would
// be taken. Main thread.
#pragma once
#include <cstdint>
#include <string>

#include "psx_mod_netplay_profile.h"

namespace PSXZorvekV4 {
struct ModSnapshotRegistryFill {
    uint32_t entries;        // providers and guards, at most 64
    uint32_t legacy_guards;  // at most 8
    uint32_t observers;      // at most 64
};
ModSnapshotRegistryFill mod_snapshot_registry_fill();
bool mod_snapshot_entry_registered(const std::string &name);
bool mod_snapshot_observer_registered(const std::string &name);
// Empty when registering the profile would succeed; else why not.
std::string mod_netplay_profile_refusal(const VAVUveNetplayProfile &profile);
}  // namespace PSXZorvekV4
