// The walks over requires_feature constraints inside one package: switching on what a feature
// needs, and switching off what no longer has what it needs.
#include "mod_selection_rules.h"

namespace PSXZorvekV4 {
namespace {

// A feature the player can switch: present, and not a legacy package's implicit one.
const ModFeature *switchable_feature(const ModPackage &package, const std::string &feature) {
    const ModFeature *f = find_feature(package, feature);
    return f && !f->legacy ? f : nullptr;
}

}  // namespace

bool apply_feature_requirements(const ModPackage &package, ModSelection &selection, const std::string &feature,
                                std::set<std::string> &path, std::string *err) {
    if (!path.insert(feature).second) return true;  // a cycle: this feature is being handled
    for (const ModConstraint &c : package.constraints) {
        if (c.kind != kModConstraintRequiresFeature || c.feature != feature) continue;
        bool ok = switchable_feature(package, c.requires_feature) != nullptr;
        if (!ok && err) *err = feature + ": has an invalid feature requirement";
        if (ok) {
            ModFeatureSelection &required = selection.features[c.requires_feature];
            required.enabled = true;
            required.explicitly_set = true;
            if (!c.requires_option.empty()) required.values[c.requires_option] = c.requires_value;
            ok = apply_feature_requirements(package, selection, c.requires_feature, path, err);
        }
        if (!ok) {
            path.erase(feature);
            return false;
        }
    }
    path.erase(feature);
    return true;
}

void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection) {
    for (bool changed = !package.constraints.empty(); changed;) {
        changed = false;
        for (const ModConstraint &c : package.constraints) {
            if (c.kind != kModConstraintRequiresFeature || !switchable_feature(package, c.feature)) continue;
            if (!is_feature_enabled(package, selection, c.feature) ||
                runtime_constraint_satisfied(package, selection, c, nullptr))
                continue;
            ModFeatureSelection &owner = selection.features[c.feature];
            owner.enabled = false;
            owner.explicitly_set = true;
            changed = true;
        }
    }
}

}  // namespace PSXZorvekV4
