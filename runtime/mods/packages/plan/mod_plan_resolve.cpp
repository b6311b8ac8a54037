// Resolving the selections into one plan. First the packages that take part: every package with
// a feature on under the effective selections and a target matching the game, checked for its
// dependencies, conflicts, constraints, stored values and resolver, then ordered dependencies
// first. A problem there stops the plan before anything is contributed; later problems are all
// listed, and any problem leaves the plan without contributions.
#include <algorithm>

#include "mod_builtin_resolvers.h"
#include "mod_plan_build.h"
#include "mod_plan_text.h"
#include "mod_selection_rules.h"
#include "mod_version_rules.h"

namespace PSXZorvekV4 {
namespace {

using Selections = std::map<std::string, ModSelection>;
using Enabled = std::map<std::string, const ModPackage *>;

// One target has to match on all three points at once; a game match in one target and an image
// match in another do not add up. In a target, "*" stands for any game and an empty hash for any
// image. A package that lists no targets matches nothing.
bool targets_game(const ModPackage &package, const std::string &game_id, const std::string &exe_sha256,
                  const std::string &disc_sha256) {
    return std::any_of(package.targets.begin(), package.targets.end(), [&](const ModTarget &t) {
        return (t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
               (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256);
    });
}

// Runs before any other check, since those look packages up in the map returned here. The map
// holds plain pointers and owns no package.
Enabled enabled_packages(const ModPackageManager::Catalogue &catalogue, const Selections &selections,
                         const std::string &game_id, const std::string &exe_sha256, const std::string &disc_sha256,
                         std::vector<std::string> &errors) {
    Enabled enabled;
    for (const auto &entry : catalogue) {
        const std::string &id = entry.first;
        const ModSelection &selection = selection_or_empty(selections, id);
        const ModPackage *package = find_selected(catalogue, id, selection);
        if (!package) {
            // An id that has no entry in the selections is passed over without an error, as nobody
            // asked for it.
            if (selections.count(id)) errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // Tested before the targets, so that an installed package for another game raises no error
        // while all its features are off.
        if (!has_enabled_feature(*package, selection)) continue;
        if (targets_game(*package, game_id, exe_sha256, disc_sha256))
            enabled.emplace(id, package);
        else
            errors.push_back("package does not target this game/image: " + id);
    }
    return enabled;
}

// The stored values of the options whose feature is on.
void check_stored_values(const ModPackage &p, const ModSelection &selection, std::vector<std::string> &errors) {
    for (const ModOption &o : p.options) {
        const ModFeature *f = find_feature(p, o.feature);
        if (!f || !is_feature_enabled(p, selection, o.feature)) continue;
        const std::map<std::string, std::string> *values = &selection.values;
        // A legacy feature keeps its values at package level, another feature in its own entry.
        // Without such an entry nothing is stored for it, so there is nothing to check.
        if (!f->legacy) {
            const auto chosen = selection.features.find(o.feature);
            if (chosen == selection.features.end()) continue;
            values = &chosen->second.values;
        }
        const auto stored = values->find(o.id);
        if (stored != values->end() && !valid_option_value(o, stored->second))
            errors.push_back(plan_feature_message(p.id, o.feature, "invalid value for " + o.id));
    }
}

// Adds every problem it finds instead of stopping at the first. The enabled map must be complete
// by now: a dependency that is installed but switched off, or made for another game, is not in it
// and counts as missing.
void check_package(const ModPackage &p, const Enabled &enabled, const Selections &selections,
                   std::vector<std::string> &errors) {
    for (const ModRequirement &d : p.dependencies) {
        const auto dependency = enabled.find(d.id);
        if (dependency == enabled.end())
            errors.push_back(p.id + " requires enabled package " + d.id);
        else if (!version_satisfies(dependency->second->version, d.version))
            errors.push_back(p.id + " requires " + d.id + " " + d.version);
    }
    // The conflict is reported by the package that lists it, so two packages that list each other
    // give two messages.
    for (const std::string &c : p.conflicts)
        if (enabled.count(c)) errors.push_back(p.id + " conflicts with " + c);
    const ModSelection &selection = selection_or_empty(selections, p.id);
    std::string feature, message;
    if (!package_constraints_satisfied(p, selection, &feature, &message))
        errors.push_back(plan_feature_message(p.id, feature, message));
    if (selections.count(p.id)) check_stored_values(p, selection, errors);
    std::string resolver;
    if (builtin_resolver_id(p.resolver, resolver) && !builtin_resolvers().count(resolver))
        errors.push_back(p.id + ": built-in resolver is unavailable: " + resolver);
}

// Depth first from each package in id order, each package's enabled dependencies in id order:
// dependencies come before their dependents.
struct DependencyWalk {
    const Enabled &enabled;
    std::vector<std::string> &errors;
    // An id has three states: absent before its visit, false while its dependencies are being
    // walked, true once it is placed in the order.
    std::map<std::string, bool> done;  // false while the package is being visited
    std::vector<const ModPackage *> order;

    void visit(const std::string &id, const ModPackage &package) {
        const auto mark = done.find(id);
        if (mark != done.end()) {
            // If A needs B and B needs A, the visit to A marks it false, B is entered, and the
            // second visit to A finds the false mark. This reports the cycle and also ends the
            // recursion.
            if (!mark->second) errors.push_back("dependency cycle includes " + id);
            return;
        }
        done[id] = false;
        std::vector<std::string> dependencies;
        // A dependency that is not enabled was already reported by check_package; leaving it out
        // here keeps enabled.at below from throwing.
        for (const ModRequirement &d : package.dependencies)
            if (enabled.count(d.id)) dependencies.push_back(d.id);
        // Sorting makes the plan's order, and with it the fingerprint, independent of the order in
        // which a manifest lists its dependencies.
        std::sort(dependencies.begin(), dependencies.end());
        for (const std::string &d : dependencies) visit(d, *enabled.at(d));
        done[id] = true;
        order.push_back(&package);
    }
};

// Leaves the errors, the diagnostics and the implicit features in place, so that a failed plan can
// still say what went wrong.
void clear_contributions(ModResolution &plan) {
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
}

}  // namespace

bool builtin_resolver_id(const std::string &resolver, std::string &id) {
    static const std::string prefix = "builtin:";
    // The id is written only on success. "builtin:abc" gives "abc", "builtin:" alone gives an
    // empty id, and a text shorter than the prefix simply compares unequal.
    if (resolver.compare(0, prefix.size(), prefix) != 0) return false;
    id = resolver.substr(prefix.size());
    return true;
}

// Kept for the mod runtime's commit and the launcher's provider, which resolve the player's plan.
ModResolution ModPackageManager::resolve(const std::string &game_id, const std::string &exe_sha256,
                                         const std::string &disc_sha256, bool skip_prepared_media) const {
    ModResolution plan;
    const Selections selections = effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);
    const Enabled enabled = enabled_packages(catalogue, selections, game_id, exe_sha256, disc_sha256, plan.errors);
    for (const auto &[id, package] : enabled) check_package(*package, enabled, selections, plan.errors);
    DependencyWalk walk{enabled, plan.errors, {}, {}};
    for (const auto &[id, package] : enabled) walk.visit(id, *package);
    // Contributions need an order free of cycles and with every dependency present, which holds
    // only if no error was added so far.
    if (!plan.errors.empty()) return plan;

    PlanBuild build{*this, selections, enabled, skip_prepared_media, plan, {}};
    for (const ModPackage *package : walk.order) contribute_package(build, *package);
    check_plan_contributions(plan);
    if (!plan.errors.empty()) {
        clear_contributions(plan);
        return plan;
    }
    // The plan gets its own copy of each package, so it does not rely on the catalogue staying as
    // it is. The copies must be made before the fingerprint, which reads plan.packages.
    for (const ModPackage *package : walk.order) plan.packages.push_back(std::make_shared<const ModPackage>(*package));
    plan.fingerprint =
        fingerprint_text(canonical_resolution(plan.packages, selections, plan.writes, plan.overlays, plan.derived_discs,
                                              plan.plugins, plan.resources, disc_sha256));
    plan.selections = selections;
    // Set last: both returns above leave before it, so a plan with errors is not marked as good
    // here.
    plan.ok = true;
    return plan;
}

}  // namespace PSXZorvekV4
