// The launcher's catalogue index: made again when the store's catalogue revision moves on, its
// state under the selections brought up to every other revision, and looked up
// by the ids a front end passes, the ones asked last answered first (a front end asks every
// option of one feature, and every choice of one option, in turn).
#include "mod_launcher_index.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "mod_runtime_catalogue.h"

namespace PSXZorvekV4 {
namespace {

LauncherIndex s_index;

// By id, equal ids in the order of their indexes.
void sort_table(LauncherIdTable &table) { std::sort(table.begin(), table.end()); }

const uint32_t *find_in(const LauncherIdTable &table, std::string_view id) {
    const auto at = std::lower_bound(table.begin(), table.end(), id,
                                     [](const auto &entry, std::string_view key) { return entry.first < key; });
    return at != table.end() && at->first == id ? &at->second : nullptr;
}

// The values under the stored selections: the stored one, else the option's default (so a
// package without a stored selection has its defaults), at package level the one stored for the
// package.
void index_options(const ModPackageManager &store, LauncherPackageEntry &entry, const ModSelection *stored) {
    const ModPackage &p = *entry.package;
    const bool chosen = stored != nullptr;
    const auto package_value = [&](const ModOption &o) -> const std::string & {
        if (!chosen) return o.default_value;
        const auto v = stored->values.find(o.id);
        return v == stored->values.end() ? o.default_value : v->second;
    };
    for (uint32_t i = 0; i < p.options.size(); i++) {
        const ModOption &o = p.options[i];
        LauncherOptionEntry &state = entry.options[i];
        state.value = chosen ? store.feature_option_value(p, o) : o.default_value;
        state.package_value = package_value(o);
        state.locked = !o.disabled_by.empty() && store.feature_option_value(p.id, o.feature, o.disabled_by) == "true";
    }
}

// The package's state under the stored selection `stored` (null for none) and the quick states.
void index_choices(const ModPackageManager &store, LauncherPackageEntry &entry, const ModSelection *stored) {
    entry.selection = stored ? std::optional<ModSelection>(*stored) : std::nullopt;
    if (!entry.package) return;
    const ModPackage &p = *entry.package;
    entry.enabled = false;
    for (LauncherFeatureEntry &f : entry.features) {
        f.enabled = store.feature_enabled(p.id, f.feature->id);
        f.quick = store.quick_visible(p.id, f.feature->id);
        entry.enabled |= f.enabled;
    }
    index_options(store, entry, stored);
}

void index_package(LauncherPackageEntry &entry) {
    const ModPackage &p = *entry.package;
    entry.features.resize(p.features.size());
    entry.features_by_id.reserve(p.features.size());
    for (uint32_t i = 0; i < p.features.size(); i++) {
        entry.features[i].feature = &p.features[i];
        entry.features_by_id.emplace_back(p.features[i].id, i);
    }
    sort_table(entry.features_by_id);
    // A manifest lists a feature's options together: the feature found last is asked first.
    const uint32_t *feature = nullptr;
    const auto feature_of = [&](const std::string &id) {
        if (!feature || p.features[*feature].id != id) feature = find_in(entry.features_by_id, id);
        return feature;
    };
    entry.first_options_by_id.reserve(p.options.size());
    for (uint32_t i = 0; i < p.options.size(); i++) {
        const ModOption &o = p.options[i];
        entry.first_options_by_id.emplace_back(o.id, i);
        if (const uint32_t *f = feature_of(o.feature)) {
            entry.features[*f].options.push_back(i);
            entry.features[*f].options_by_id.emplace_back(o.id, i);
        }
    }
    sort_table(entry.first_options_by_id);
    entry.options.resize(p.options.size());
    for (size_t i = 0, first = 0; i < entry.first_options_by_id.size(); i++) {
        if (entry.first_options_by_id[i].first != entry.first_options_by_id[first].first) first = i;
        entry.options[entry.first_options_by_id[i].second].first_of_id = entry.first_options_by_id[first].second;
    }
    entry.first_options_by_id.erase(
        std::unique(entry.first_options_by_id.begin(), entry.first_options_by_id.end(),
                    [](const auto &a, const auto &b) { return a.first == b.first; }),
        entry.first_options_by_id.end());
    for (LauncherFeatureEntry &f : entry.features) sort_table(f.options_by_id);
    for (uint32_t i = 0; i < p.resources.size(); i++)
        if (const uint32_t *f = feature_of(p.resources[i].feature)) entry.features[*f].resources.push_back(i);
}

const ModSelection *stored_selection(const ModPackageManager &store, const std::string &id) {
    const auto stored = store.selections.find(id);
    return stored == store.selections.end() ? nullptr : &stored->second;
}

void build(const ModPackageManager &store) {
    s_index = LauncherIndex();
    s_index.store = &store;
    s_index.catalogue_revision = store.catalogue_revision();
    s_index.revision = store.revision();
    s_index.quick_mods = store.quick_mods;
    s_index.packages.resize(store.catalogue.size());
    uint32_t at = 0;
    for (const auto &id : store.catalogue) {
        LauncherPackageEntry &entry = s_index.packages[at];
        s_index.packages_by_id.emplace_back(id.first, at);
        entry.package = store.selected_package(id.first);
        if (entry.package) {
            index_package(entry);
            for (uint32_t f = 0; f < entry.features.size(); f++) s_index.features.emplace_back(at, f);
        }
        index_choices(store, entry, stored_selection(store, id.first));
        at++;
    }
}

// The state of every package whose stored selection is not the one its state follows (of every
// package when a quick state changed) worked out again; false when an id's selected version is
// not the indexed one any more, which only a new index answers.
bool follow_choices(const ModPackageManager &store) {
    const bool quick_changed = s_index.quick_mods != store.quick_mods;
    if (quick_changed) s_index.quick_mods = store.quick_mods;
    uint32_t at = 0;
    for (const auto &id : store.catalogue) {
        LauncherPackageEntry &entry = s_index.packages[at++];
        const ModSelection *stored = stored_selection(store, id.first);
        const bool same = entry.selection ? stored && *stored == *entry.selection : !stored;
        if (same && !quick_changed) continue;
        if (store.selected_package(id.first) != entry.package) return false;
        index_choices(store, entry, stored);
    }
    s_index.revision = store.revision();
    return true;
}

// The ids asked last and what they named, forgotten with the index.
struct LastAsked {
    std::string package;
    const LauncherPackageEntry *package_entry = nullptr;
    std::string feature;
    const LauncherFeatureEntry *feature_entry = nullptr;
    const void *option_table = nullptr;
    std::string option;
    const ModOption *option_found = nullptr;
};
LastAsked s_last;

}  // namespace

const LauncherIndex &launcher_index() {
    static const ModPackageManager &store = mod_catalogue().store;  // one object for the process
    if (s_index.store == &store && s_index.revision == store.revision()) return s_index;
    // The tables and the ids asked last name records of the catalogue: kept while it stays.
    if (s_index.store != &store || s_index.catalogue_revision != store.catalogue_revision() ||
        s_index.packages.size() != store.catalogue.size() || !follow_choices(store)) {
        build(store);
        s_last = LastAsked();
    }
    return s_index;
}

const LauncherPackageEntry *launcher_package(const char *id) {
    if (!id) return nullptr;
    const LauncherIndex &index = launcher_index();
    if (std::strcmp(s_last.package.c_str(), id) != 0) {
        const uint32_t *at = find_in(index.packages_by_id, id);
        s_last.package = id;
        s_last.package_entry = at && index.packages[*at].package ? &index.packages[*at] : nullptr;
    }
    return s_last.package_entry;
}

const LauncherFeatureEntry *launcher_feature(const LauncherPackageEntry &package, const char *feature) {
    if (!feature) return nullptr;
    const LauncherFeatureEntry *last = s_last.feature_entry;
    if (last && last >= package.features.data() && last < package.features.data() + package.features.size() &&
        std::strcmp(s_last.feature.c_str(), feature) == 0)
        return last;
    const uint32_t *at = find_in(package.features_by_id, feature);
    if (!at) return nullptr;
    s_last.feature = feature;
    s_last.feature_entry = &package.features[*at];
    return s_last.feature_entry;
}

const ModOption *launcher_option(const LauncherPackageEntry &package, const LauncherFeatureEntry *feature,
                                 const char *option) {
    if (!option) return nullptr;
    const LauncherIdTable &table = feature ? feature->options_by_id : package.first_options_by_id;
    if (s_last.option_table == &table && std::strcmp(s_last.option.c_str(), option) == 0) return s_last.option_found;
    const uint32_t *at = find_in(table, option);
    s_last.option_table = &table;
    s_last.option = option;
    s_last.option_found = at ? &package.package->options[*at] : nullptr;
    return s_last.option_found;
}

void launcher_option_shown(const LauncherPackageEntry &package, const LauncherFeatureEntry *feature, uint32_t at) {
    const uint32_t found = feature ? at : package.options[at].first_of_id;
    s_last.option_table = feature ? &feature->options_by_id : &package.first_options_by_id;
    s_last.option = package.package->options[found].id;
    s_last.option_found = &package.package->options[found];
}

}  // namespace PSXZorvekV4
