// Questions about one package, feature, option or resource under the stored selections, for
// the launcher's catalogue pages and the mod runtime.
#include "mod_package_manager.h"
#include "mod_selection_rules.h"

namespace PSXZorvekV4 {
// Kept for the mod runtime and the launcher's provider, which read the package of an id.
const ModPackage *ModPackageManager::selected_package(const std::string &id) const {
    return find_selected(catalogue, id, selection_or_empty(selections, id));
}

// Kept for the mod runtime's start-up, which reports the selections of packages not installed.
std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> ids;
    for (const auto &entry : selections)
        if (catalogue.find(entry.first) == catalogue.end()) ids.push_back(entry.first);
    return ids;
}

// Kept for the launcher's provider: the catalogue pages and the mutation path's checks.
const ModFeature *ModPackageManager::selected_feature(const std::string &package, const std::string &feature) const {
    const ModPackage *p = selected_package(package);
    return p ? find_feature(*p, feature) : nullptr;
}

// Kept for the launcher's provider, whose catalogue pages show each feature's state.
bool ModPackageManager::feature_enabled(const std::string &package, const std::string &feature) const {
    const ModPackage *p = selected_package(package);
    return p && is_feature_enabled(*p, selection_or_empty(selections, package), feature);
}

// Kept for the launcher's provider, which builds the quick-mods list.
bool ModPackageManager::quick_visible(const std::string &package, const std::string &feature) const {
    const auto chosen = quick_mods.find(package + "/" + feature);
    if (chosen != quick_mods.end()) return chosen->second;
    const ModFeature *f = selected_feature(package, feature);
    return f && f->quick;
}

// Kept for the launcher's provider and the mod runtime, which read option values.
std::string ModPackageManager::feature_option_value(const std::string &package, const std::string &feature,
                                                    const std::string &option) const {
    const ModPackage *p = selected_package(package);
    return p ? effective_option_value(*p, selection_or_empty(selections, package), feature, option) : std::string();
}

// Kept for the launcher's provider, which has the option in hand.
std::string ModPackageManager::feature_option_value(const ModPackage &package, const ModOption &option) const {
    const std::string *stored =
        stored_option_value(package, selection_or_empty(selections, package.id), option.feature, option.id);
    return stored ? *stored : option.default_value;
}

// Kept for the mod runtime's live options and the plug-ins' option reads under the committed plan.
std::string ModPackageManager::feature_option_value(const ModResolution &resolution, const std::string &package,
                                                    const std::string &feature, const std::string &option) const {
    const ModPackage *p = selected_package(package);
    return p ? effective_option_value(*p, selection_or_empty(resolution.selections, package), feature, option)
             : std::string();
}

// Kept for the launcher's resource pages and the resource preparation, which pass over
// inactive resources.
bool ModPackageManager::feature_resource_active(const std::string &package, const std::string &feature,
                                                const std::string &resource) const {
    const ModPackage *p = selected_package(package);
    const ModResource *r = p ? find_resource(*p, feature, resource) : nullptr;
    return r && conditions_match(*p, selection_or_empty(selections, package), feature, r->conditions);
}

// Kept for the launcher's provider, which marks features another package switched on.
bool ModPackageManager::feature_implicitly_enabled(const std::string &package, const std::string &feature) const {
    if (feature_enabled(package, feature)) return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    effective_selections(&implicit, nullptr, nullptr);
    for (const ModResolution::ImplicitFeature &f : implicit)
        if (f.package == package && f.feature == feature) return true;
    return false;
}

}  // namespace PSXZorvekV4
