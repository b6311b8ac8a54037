// What the steps of resolving a plan share: the enabled packages and the effective selections
// they read, the plan they append to, and the media loaded during the call. Every step appends
// its problems to the plan's errors (and, for clashes, its diagnostics) and goes on.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "mod_package.h"
#include "mod_package_manager.h"
#include "mod_resolution.h"
#include "mod_selection.h"
#include "mod_selection_rules.h"

namespace PSXZorvekV4 {

using ModMediaBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct PlanBuild {
    const ModPackageManager &store;
    const std::map<std::string, ModSelection> &selections;  // the effective selections
    const std::map<std::string, const ModPackage *> &enabled;
    bool skip_prepared_media = false;
    ModResolution &plan;
    // Verified media loaded so far, by (path, format, size, SHA-256): two resources naming one
    // file share one load. Failures are not kept; each asks again.
    std::map<std::tuple<std::string, std::string, uint64_t, std::string>, ModMediaBytes> media;
};

// The patches, overlays or plug-ins whose feature is on, whose conditions hold and that `keep`
// keeps, stably sorted on their signed order (manifest order among equals).
template <class Entry, class Keep>
std::vector<const Entry *> chosen_in_order(const ModPackage &package, const ModSelection &selection,
                                           const std::vector<Entry> &entries, Keep keep) {
    std::vector<const Entry *> chosen;
    for (const Entry &e : entries)
        if (is_feature_enabled(package, selection, e.feature) &&
            conditions_match(package, selection, e.feature, e.conditions) && keep(e))
            chosen.push_back(&e);
    std::stable_sort(chosen.begin(), chosen.end(), [](const Entry *a, const Entry *b) { return a->order < b->order; });
    return chosen;
}

// "<package>/<feature>: <detail>", the form of most messages.
std::string plan_feature_message(const std::string &package, const std::string &feature, const std::string &detail);

// The <id> of a resolver text "builtin:<id>"; false for another text.
bool builtin_resolver_id(const std::string &resolver, std::string &id);

// Appends, for one package of the dependency order, the writes of its built-in resolver or its
// derived discs and patches, then its overlays, plug-ins and resources.
void contribute_package(PlanBuild &build, const ModPackage &package);
// The writes of the package's declarative patches that apply under its selection, by order.
void append_patch_writes(ModResolution &plan, const ModPackage &package, const ModSelection &selection);
// Refuses a second derived disc, plug-in ids of two owners, invalid writes, clashing guards and
// bytes, and overlays that disagree with a write or another overlay; drops exact repeats.
void check_plan_contributions(ModResolution &plan);

// The loader resolve calls for verified media.
using ModMediaLoader = bool (*)(const std::filesystem::path &file, const std::string &format, uint64_t size,
                                const std::string &sha256, ModMediaBytes &out, std::string *error);
// Tests only: null restores load_mod_media.
void mod_plan_media_loader_for_test(ModMediaLoader loader);

}  // namespace PSXZorvekV4
