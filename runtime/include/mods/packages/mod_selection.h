// The player's choices about one package, as "state.toml" keeps them. They are read without
// the catalogue, so they may name a package, version, feature, option or resource that is not
// installed: such entries are kept and written back, and the queries pass them over.
//
// Every map orders its keys by bytes (std::string compares as unsigned bytes), which is the
// order of the state file. Option values are text everywhere: "true"/"false", a decimal
// integer, a choice's value.
#pragma once
#include <map>
#include <string>

namespace PSXZorvekV4 {

struct ModFeatureSelection {
    bool enabled = false;
    // Set once the player, a requirement, a cascade or the state file set `enabled`; until
    // then the feature follows its manifest default, whatever `enabled` holds.
    bool explicitly_set = false;
    std::map<std::string, std::string> values;     // option id -> value text
    std::map<std::string, std::string> resources;  // resource id -> bound path, UTF-8 as given

    bool operator==(const ModFeatureSelection &) const = default;
};

struct ModSelection {
    bool enabled = false;  // a legacy package on or off; feature-style packages do not use it
    std::string version;   // the pinned installed version; empty for the highest installed
    std::map<std::string, std::string> values;  // package-level option values (legacy packages)
    std::map<std::string, ModFeatureSelection> features;

    bool operator==(const ModSelection &) const = default;
};

}  // namespace PSXZorvekV4
