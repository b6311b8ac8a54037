// The selected version, the enabled state of a feature and the effective value of an option.
#include "mod_selection_rules.h"

namespace PSXZorvekV4 {

const ModSelection &selection_or_empty(const std::map<std::string, ModSelection> &selections, const std::string &id) {
    static const ModSelection empty;
    const auto it = selections.find(id);
    return it == selections.end() ? empty : it->second;
}

bool refuse(std::string *err, const std::string &message) {
    if (err) *err = message;
    return false;
}

const ModPackage *find_selected(const ModPackageManager::Catalogue &catalogue, const std::string &id,
                                const ModSelection &selection) {
    const auto package = catalogue.find(id);
    if (package == catalogue.end()) return nullptr;
    const auto &versions = package->second;
    if (!selection.version.empty()) {
        const auto pinned = versions.find(selection.version);
        return pinned == versions.end() ? nullptr : &pinned->second;
    }
    // Versions walk in byte order, so among equal versions the first text stays.
    const ModPackage *best = nullptr;
    for (const auto &[text, candidate] : versions)
        if (!best || compare_semver(text, best->version) > 0) best = &candidate;
    return best;
}

bool is_legacy_package(const ModPackage &package) {
    return package.features.size() == 1 && package.features[0].legacy;
}

bool resource_is_folder(const ModResource &resource) {
    return resource.format == "directory" || resource.format == "folder";
}

bool is_feature_enabled(const ModPackage &package, const ModSelection &selection, const std::string &feature) {
    const ModFeature *f = find_feature(package, feature);
    if (!f) return false;
    if (f->legacy) return selection.enabled;
    const auto chosen = selection.features.find(feature);
    if (chosen != selection.features.end() && chosen->second.explicitly_set) return chosen->second.enabled;
    return f->default_enabled;
}

bool has_enabled_feature(const ModPackage &package, const ModSelection &selection) {
    for (const ModFeature &f : package.features)
        if (is_feature_enabled(package, selection, f.id)) return true;
    return false;
}

const std::string *stored_option_value(const ModPackage &package, const ModSelection &selection,
                                       const std::string &feature, const std::string &option) {
    const ModFeature *f = find_feature(package, feature);
    if (!f) return nullptr;
    const std::map<std::string, std::string> *values = &selection.values;
    if (!f->legacy) {
        const auto chosen = selection.features.find(feature);
        if (chosen == selection.features.end()) return nullptr;
        values = &chosen->second.values;
    }
    const auto stored = values->find(option);
    return stored == values->end() ? nullptr : &stored->second;
}

std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature, const std::string &option) {
    if (const std::string *stored = stored_option_value(package, selection, feature, option)) return *stored;
    const ModOption *o = find_option(package, feature, option);
    return o ? o->default_value : std::string();
}

bool conditions_match(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                      const ModConditions &conditions) {
    for (const auto &[option, value] : conditions)
        if (effective_option_value(package, selection, feature, option) != value) return false;
    return true;
}

}  // namespace PSXZorvekV4
