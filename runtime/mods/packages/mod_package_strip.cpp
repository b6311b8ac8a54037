// Developer-channel features are never offered: the scan and the installer take them out of a
// package with everything they own, before the package enters the catalogue.
#include <set>
#include <string>

#include "mod_package_store.h"

namespace PSXZorvekV4 {

bool strip_developer_features(ModPackage &package) {
    std::set<std::string> developer;
    for (const ModFeature &f : package.features)
        if (f.channel == ModChannel::developer) developer.insert(f.id);
    if (developer.empty()) return !package.features.empty();
    std::erase_if(package.features, [&](const ModFeature &f) { return developer.count(f.id) != 0; });
    const auto drop_owned = [&](auto &entries) {
        std::erase_if(entries, [&](const auto &e) { return developer.count(e.feature) != 0; });
    };
    drop_owned(package.options);
    drop_owned(package.constraints);
    drop_owned(package.requirements);
    drop_owned(package.patches);
    drop_owned(package.overlays);
    drop_owned(package.plugins);
    drop_owned(package.resources);
    return !package.features.empty();
}

}  // namespace PSXZorvekV4
