// Inside the mod runtime: what the launcher's read callbacks look up in the package store, made
// once per catalogue revision so that a front end's walk of the catalogue does the same small
// work for every record: the selected version of each id in catalogue order, every feature in
// catalogue order, and per feature its options and resources by index. The state under the
// stored selections follows each store revision: a change of the choices works out again only
// the packages whose stored selection changed (all of them when a quick state did). Main thread.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mod_package_manager.h"

namespace PSXZorvekV4 {

// Ids sorted by bytes, each with the index of what it names.
using LauncherIdTable = std::vector<std::pair<std::string_view, uint32_t>>;

struct LauncherFeatureEntry {
    const ModFeature *feature = nullptr;
    bool enabled = false;              // by the player's choice
    bool quick = false;                // shown in the quick-mods list
    std::vector<uint32_t> options;     // indexes into the package's options, in manifest order
    std::vector<uint32_t> resources;   // indexes into the package's resources, in manifest order
    LauncherIdTable options_by_id;     // into the package's options
};

// An option of the package under the stored selections.
struct LauncherOptionEntry {
    std::string value;          // the feature's stored value, else the default
    std::string package_value;  // the package-level stored value, else the default
    bool locked = false;        // its disabled_by option is "true"
    uint32_t first_of_id = 0;   // the package's first option of its id
};

struct LauncherPackageEntry {
    const ModPackage *package = nullptr;  // the id's selected version
    bool enabled = false;                 // a feature on by the player's choice
    std::vector<LauncherOptionEntry> options;    // one per option of the package
    std::vector<LauncherFeatureEntry> features;  // in manifest order
    LauncherIdTable features_by_id;
    LauncherIdTable first_options_by_id;  // the first option of each id, into the package's options
    std::optional<ModSelection> selection;  // the stored selection the state above follows
};

struct LauncherIndex {
    const ModPackageManager *store = nullptr;
    uint64_t catalogue_revision = 0;         // of the tables
    uint64_t revision = 0;                   // of the state under the selections
    std::map<std::string, bool> quick_mods;  // the quick states the state follows
    // One per catalogue id in its order; null package for an id without a selected version.
    std::vector<LauncherPackageEntry> packages;
    LauncherIdTable packages_by_id;  // catalogue order is byte order: index i is packages[i]
    // (package, feature) of every feature of every selected version, in catalogue order.
    std::vector<std::pair<uint32_t, uint32_t>> features;
};

// The index of the runtime's store at its current revision, made or brought up to it.
const LauncherIndex &launcher_index();

// The entry of the id's selected version; null for a null or unknown id or one without a
// selected version.
const LauncherPackageEntry *launcher_package(const char *id);
const LauncherFeatureEntry *launcher_feature(const LauncherPackageEntry &package, const char *feature);
// The option of this id of the feature, or the package's first one of this id for a null feature.
const ModOption *launcher_option(const LauncherPackageEntry &package, const LauncherFeatureEntry *feature,
                                 const char *option);
// Tells the lookups which option a front end is about to ask the choices of: `at` into the
// package's options, asked through the feature, or at package level for a null one.
void launcher_option_shown(const LauncherPackageEntry &package, const LauncherFeatureEntry *feature, uint32_t at);

}  // namespace PSXZorvekV4
