// The media preparers and the preparation of a store's resources: each enabled feature of a
// package with a provider gets its inputs, runs the provider under a launch-timing scope, and
// has its outputs checked against the manifest before they become bindings. Every binding goes
// into a copy of the selections, which replaces them only when the whole call succeeded.
#include "mod_media_preparers.h"

#include <stdexcept>

#include "host_launch_timing.h"
#include "mod_package_manager.h"
#include "mod_selection_rules.h"

namespace PSXZorvekV4 {
namespace {

namespace fs = std::filesystem;

std::map<std::string, MediaPreparer> &preparers() {
    static std::map<std::string, MediaPreparer> map;
    return map;
}

[[noreturn]] void fail(const std::string &reason) { throw std::runtime_error(reason); }

bool targets_game(const ModPackage &package, const std::string &game_id) {
    for (const ModTarget &t : package.targets)
        if (t.game_id == game_id || t.game_id == "*") return true;
    return false;
}

struct FeaturePreparation {
    const ModPackageManager &store;
    const ModPackage &package;
    const ModFeature &feature;
    const ModSelection &effective;  // the package's effective selection
    bool use_secondary;
    const ModPrepareProgress &progress;
};

// The feature's input resources whose conditions hold, with their effective paths.
std::map<std::string, fs::path> feature_inputs(const FeaturePreparation &f) {
    std::map<std::string, fs::path> inputs;
    for (const ModResource &r : f.package.resources) {
        if (r.feature != f.feature.id || !r.input_only ||
            !conditions_match(f.package, f.effective, f.feature.id, r.conditions))
            continue;
        fs::path path = f.store.feature_resource_path(f.package.id, f.feature.id, r.id);
        if (path.empty() && r.required) fail(f.package.name + ": select " + r.label);
        inputs[r.id] = std::move(path);
    }
    return inputs;
}

// Runs the feature's preparer and records its outputs in `working` (the copy of the selections).
void prepare_feature(const FeaturePreparation &f, const MediaPreparer &preparer, const fs::path &disc,
                     const fs::path &imports, std::map<std::string, ModSelection> &working) {
    if (f.progress && !f.progress(-1.0f, "Preparing " + f.feature.name)) fail("Preparation canceled.");
    ModPrepareContext context;
    context.package = &f.package;
    context.feature = f.feature.id;
    context.disc = disc;
    context.imports = imports;
    context.base_dir = f.store.root.parent_path();
    context.inputs = feature_inputs(f);
    context.progress = f.progress;
    const ModMediaPreparerCallback &callback = f.use_secondary ? preparer.secondary : preparer.primary;
    std::map<std::string, fs::path> outputs;
    std::string error;
    {
        HostLaunchTimingScope scope(HostLaunchStage::media_provider, f.package.id.c_str(), f.feature.id.c_str());
        if (!callback || !callback(context, outputs, error)) fail(f.package.name + ": " + error);
        scope.set_ok(true);
    }
    for (const auto &[id, path] : outputs) {
        const ModResource *r = find_resource(f.package, f.feature.id, id);
        if (!r || r->input_only || r->sha256.empty() ||
            !conditions_match(f.package, f.effective, f.feature.id, r->conditions))
            fail("preparer returned an undeclared or unverified output");
        working[f.package.id].features[f.feature.id].resources[id] = path.string();
    }
    for (const ModResource &r : f.package.resources) {
        if (r.feature != f.feature.id || r.input_only || !r.required ||
            !conditions_match(f.package, f.effective, f.feature.id, r.conditions))
            continue;
        if (!outputs.count(r.id)) fail(f.package.name + ": preparer omitted " + r.label);
    }
}

}  // namespace

// Kept for the mod runtime's preparation before a commit, which reads the same registry.
const std::map<std::string, MediaPreparer> &media_preparers() { return preparers(); }

// Kept for the program's own modules, which may register a provider at start-up.
bool mod_register_media_preparer(const std::string &id, ModMediaPreparerCallback primary,
                                 ModMediaPreparerCallback secondary) {
    if (!valid_id(id) || !primary || preparers().count(id)) return false;
    preparers().emplace(id, MediaPreparer{std::move(primary), std::move(secondary)});
    return true;
}

void mod_clear_media_preparers_for_tests() { preparers().clear(); }

// Kept for the mod runtime, which prepares resources before it commits a plan.
bool ModPackageManager::prepare_resources(const std::string &game_id, const fs::path &disc, const fs::path &imports,
                                          std::string *err, bool use_secondary, const ModPrepareProgress &progress) {
    note_changed();
    try {
        std::map<std::string, ModSelection> effective = effective_selections(nullptr, nullptr, nullptr);
        std::map<std::string, ModSelection> working = selections;
        for (const auto &entry : catalogue) {
            const ModPackage *package = selected_package(entry.first);
            if (!package || package->prepare.empty() || !targets_game(*package, game_id)) continue;
            const ModSelection &chosen = effective[entry.first];
            for (const ModFeature &feature : package->features) {
                if (!is_feature_enabled(*package, chosen, feature.id)) continue;
                const auto preparer = preparers().find(package->prepare);
                if (preparer == preparers().end()) fail(package->name + ": media preparer is not installed");
                prepare_feature(FeaturePreparation{*this, *package, feature, chosen, use_secondary, progress},
                                preparer->second, disc, imports, working);
            }
        }
        if (progress && !progress(-1.0f, "Verifying prepared content")) fail("Preparation canceled.");
        selections = std::move(working);
        note_changed();
        return true;
    } catch (const std::exception &e) {
        return refuse(err, e.what());
    }
}

}  // namespace PSXZorvekV4
