// The stored selections completed by the [[requirement]] tables: a feature that is on may need
// a feature of another package, which is then switched on too, with what that one needs inside
// its own package. Passes repeat until nothing changes; each requirement is looked at once per
// call, so cycles between packages end and nothing is reported twice.
#include <set>
#include <tuple>

#include "mod_package_manager.h"
#include "mod_selection_rules.h"
#include "mod_version_rules.h"

namespace PSXZorvekV4 {
namespace {

using Selections = std::map<std::string, ModSelection>;

// State of one effective_selections call. The catalogue is only read; result starts as a copy of
// the stored selections and is the only selection data changed, so a requirement met early is seen
// by the ones after it. The three output pointers may each be null.
struct Walk {
    const ModPackageManager::Catalogue &catalogue;
    Selections result;
    std::vector<ModResolution::ImplicitFeature> *implicit;
    std::vector<ModResolution::Diagnostic> *diagnostics;
    std::vector<std::string> *messages;
    // (requiring package, feature, required package, feature)
    std::set<std::tuple<std::string, std::string, std::string, std::string>> handled;

    // Sends one refusal to whichever outputs were given, such as "a/x requires b/y, but package b
    // is not in this build's mod catalog".
    void report(const std::string &package, const ModFeatureRequirement &r, const std::string &detail) {
        const std::string message = package + "/" + r.feature + " requires " + r.package + "/" + r.requires_feature +
                                    ", but " + detail;
        if (messages) messages->push_back(message);
        if (diagnostics)
            diagnostics->push_back(
                {message, "requirement:" + r.package + "/" + r.requires_feature, package, r.feature, r.package,
                 r.requires_feature});
    }

    // Whether the requirement switched its feature on.
    bool meet(const std::string &id, const ModPackage &package, const ModFeatureRequirement &r) {
        const ModSelection &own = selection_or_empty(result, id);
        if (!is_feature_enabled(package, own, r.feature) || !conditions_match(package, own, r.feature, r.conditions))
            return false;
        // Marked only once the feature is on and its conditions match: a requirement still dormant
        // in this pass stays open for a later one.
        if (!handled.emplace(id, r.feature, r.package, r.requires_feature).second) return false;
        if (catalogue.find(r.package) == catalogue.end()) {
            report(id, r, "package " + r.package + " is not in this build's mod catalog");
            return false;
        }
        // Worked on as a copy, because apply_feature_requirements can fail after switching some
        // features on; result then keeps its former state.
        ModSelection other = selection_or_empty(result, r.package);
        const ModPackage *required = find_selected(catalogue, r.package, other);
        if (!required) {
            report(id, r, "the selected version of " + r.package + " is not installed");
            return false;
        }
        const std::string version = r.package + " " + required->version;
        if (!version_satisfies(required->version, r.version)) {
            report(id, r, version + " does not satisfy " + r.version);
            return false;
        }
        const ModFeature *feature = find_feature(*required, r.requires_feature);
        if (!feature || feature->legacy) {
            report(id, r, version + " has no feature " + r.requires_feature);
            return false;
        }
        // Already on, so nothing changes and no implicit entry is made.
        if (is_feature_enabled(*required, other, r.requires_feature)) return false;
        ModFeatureSelection &on = other.features[r.requires_feature];
        on.enabled = true;
        on.explicitly_set = true;
        std::set<std::string> path;
        std::string err;
        // Covers only what the feature needs in turn, hence the feature itself is switched on
        // above.
        if (!apply_feature_requirements(*required, other, r.requires_feature, path, &err)) {
            report(id, r, err);
            return false;
        }
        result[r.package] = std::move(other);
        // Names just the required feature, not those the walk inside its package switched on with
        // it.
        if (implicit) implicit->push_back({r.package, r.requires_feature, id, r.feature});
        return true;
    }
};

}  // namespace

Selections ModPackageManager::effective_selections(std::vector<ModResolution::ImplicitFeature> *implicit,
                                                   std::vector<ModResolution::Diagnostic> *diagnostics,
                                                   std::vector<std::string> *messages) const {
    Walk walk{catalogue, selections, implicit, diagnostics, messages, {}};
    // With c/x needing b/y and b/y needing a/z, pass 1 reaches b while y is off and then c
    // switches y on, pass 2 switches a/z on, and pass 3 changes nothing and ends the loop.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto &entry : catalogue) {
            const std::string &id = entry.first;
            const ModPackage *package = find_selected(catalogue, id, selection_or_empty(walk.result, id));
            if (!package) continue;
            // meet stands before the || so that an earlier change in the pass cannot short-circuit
            // the call.
            for (const ModFeatureRequirement &r : package->requirements)
                changed = walk.meet(id, *package, r) || changed;
        }
    }
    // A member of a local is not moved implicitly; without std::move the whole map would be
    // copied.
    return std::move(walk.result);
}

}  // namespace PSXZorvekV4
