// Changes to the player's choices on behalf of the launcher's mod pages and of plug-ins. Each
// checks its arguments against the selected version and refuses with a fixed text. A feature
// change is made on a candidate copy, with the requirement walks inside the package, and kept
// only when the package's constraints still hold.
#include "mod_package_manager.h"
#include "mod_selection_rules.h"

namespace PSXZorvekV4 {
namespace {

// A feature the player switches: present, and not a legacy package's implicit one.
const ModFeature *player_feature(const ModPackage *package, const std::string &feature) {
    const ModFeature *f = package ? find_feature(*package, feature) : nullptr;
    return f && !f->legacy ? f : nullptr;
}

// Stores the candidate when the package's constraints hold under it.
bool keep_if_constraints_hold(const ModPackage &package, const std::string &id, const std::string &feature,
                              ModSelection &&candidate, ModSelection &stored, std::string *err) {
    std::string failing, message;
    if (!package_constraints_satisfied(package, candidate, &failing, &message))
        return refuse(err, id + "/" + (failing.empty() ? feature : failing) + ": " + message);
    stored = std::move(candidate);
    return true;
}

}  // namespace

// Kept for the mod runtime's mutation path, which the launcher's provider and plug-ins reach;
// it saves the state file after each change.
bool ModPackageManager::set_enabled(const std::string &package, bool enabled, std::string *err) {
    note_choices_changed();
    if (catalogue.find(package) == catalogue.end()) return refuse(err, "package is not installed");
    const ModPackage *p = selected_package(package);
    if (!p) return refuse(err, "package/version is not installed");
    if (!is_legacy_package(*p)) return refuse(err, "feature-style packages must be enabled per feature");
    selections[package].enabled = enabled;
    return true;
}

// Kept for the mod runtime's mutation path (the launcher's version picker).
bool ModPackageManager::select_version(const std::string &package, const std::string &version, std::string *err) {
    note_changed();
    const auto versions = catalogue.find(package);
    if (versions == catalogue.end() || versions->second.find(version) == versions->second.end())
        return refuse(err, "package version is not installed");
    selections[package].version = version;
    return true;
}

// Kept for the mod runtime's mutation path (a legacy package's option page).
bool ModPackageManager::set_option(const std::string &package, const std::string &option, const std::string &value,
                                   std::string *err) {
    note_choices_changed();
    const ModPackage *p = selected_package(package);
    if (!p) return refuse(err, "package/version is not installed");
    if (!is_legacy_package(*p)) return refuse(err, "feature-style package options must name a feature");
    const ModOption *o = find_option(*p, "legacy", option);
    if (!o) return refuse(err, "unknown package option");
    if (!valid_option_value(*o, value)) return refuse(err, "invalid option value");
    selections[package].values[option] = value;
    return true;
}

// Kept for the mod runtime's mutation path (the launcher's feature switches and plug-ins).
bool ModPackageManager::set_feature_enabled(const std::string &package, const std::string &feature, bool enabled,
                                            std::string *err) {
    note_choices_changed();
    const ModPackage *p = selected_package(package);
    if (!player_feature(p, feature)) return refuse(err, "unknown package feature");
    ModSelection &stored = selections[package];
    ModSelection candidate = stored;
    if (enabled) {
        std::set<std::string> path;
        if (!apply_feature_requirements(*p, candidate, feature, path, err)) return false;
    }
    ModFeatureSelection &f = candidate.features[feature];
    f.enabled = enabled;
    f.explicitly_set = true;
    if (!enabled) cascade_unsatisfied_feature_requirements(*p, candidate);
    return keep_if_constraints_hold(*p, package, feature, std::move(candidate), stored, err);
}

// Kept for the mod runtime's mutation path (the launcher's feature options and plug-ins).
bool ModPackageManager::set_feature_option(const std::string &package, const std::string &feature,
                                           const std::string &option, const std::string &value, std::string *err) {
    note_choices_changed();
    const ModPackage *p = selected_package(package);
    const ModOption *o = player_feature(p, feature) ? find_option(*p, feature, option) : nullptr;
    if (!o) return refuse(err, "unknown feature option");
    if (!valid_option_value(*o, value)) return refuse(err, "invalid feature option value");
    ModSelection &stored = selections[package];
    ModSelection candidate = stored;
    candidate.features[feature].values[option] = value;  // a new feature selection keeps the default state
    cascade_unsatisfied_feature_requirements(*p, candidate);
    return keep_if_constraints_hold(*p, package, feature, std::move(candidate), stored, err);
}

// Kept for the launcher's provider, whose quick-mods list shows and hides features.
bool ModPackageManager::set_quick_visible(const std::string &package, const std::string &feature, bool visible,
                                          std::string *err) {
    note_choices_changed();
    if (!selected_feature(package, feature)) return refuse(err, "unknown feature: " + package + "/" + feature);
    const std::map<std::string, bool> before = quick_mods;
    quick_mods[package + "/" + feature] = visible;
    if (save_state(err)) return true;
    quick_mods = before;
    return false;
}

}  // namespace PSXZorvekV4
