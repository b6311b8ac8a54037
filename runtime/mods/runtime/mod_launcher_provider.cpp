// The launcher's mod provider: the static callback table and its read callbacks, which describe
// the package store, the stored selections and the catalogue resolution at the moment of the
// call. Packages in the byte order of their ids (the selected version of each), features package
// by package in manifest order, versions in text order. No callback throws or prints; a null
// text, a null record or a negative index answers 0. Main thread.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mod_launcher_index.h"
#include "mod_launcher_provider.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_session.h"
#include "psx_mod_netplay_profile.h"
#include "psx_mod_runtime.h"

namespace PSXZorvekV4 {

namespace {

// Used where a callback needs the store itself, such as its versions or active resources; most
// lookups go through launcher_index() instead.
ModPackageManager &store() { return mod_catalogue().store; }

// Through the C library's memset: the fill a compiler inlines for a record's fixed size is
// several times slower than it on some processors, and a walk fills a record per call.
[[gnu::noipa]] void zero_bytes(void *out, size_t size) { std::memset(out, 0, size); }

// The size comes from the record's type, so the pointer must name one whole record and not be
// null. Clearing it first lets the fill functions set only what differs from zero, and leaves no
// bytes of an earlier answer behind the new texts.
template <class Record>
Record *zeroed(Record *out) {
    zero_bytes(out, sizeof *out);
    return out;
}

// While the launcher shows a netplay lobby and the title profile names a loading feature, only
// the features the profile loads are listed.
bool lobby_filters_features() {
    if (!mod_runtime_netplay_lobby_view()) return false;
    const VAVUveNetplayProfile *profile = psx_mod_netplay_profile();
    // An empty feature id counts as none, so the full list is shown.
    return profile && profile->loading_feature_id && *profile->loading_feature_id;
}

// Asked only while lobby_filters_features() holds; otherwise walk_features() lists everything
// without this test.
bool listed(const ModPackage &p, const ModFeature &f) {
    return psx_mod_netplay_loading_feature(p.id.c_str(), f.id.c_str()) != 0;
}

// The features other packages' requirements switch on, found once per store revision.
const std::vector<ModResolution::ImplicitFeature> &implicit_features() {
    static struct {
        const ModPackageManager *store = nullptr;
        uint64_t revision = 0;
        std::vector<ModResolution::ImplicitFeature> features;
    } known;
    // The store pointer starts null, so the first call fills the list whatever the revision is.
    // Later calls reuse it until the revision moves, which spares a package walk from working out
    // the requirements for every record.
    if (known.store != &store() || known.revision != store().revision()) {
        known.features.clear();
        store().effective_selections(&known.features, nullptr, nullptr);
        known.store = &store();
        known.revision = store().revision();
    }
    return known.features;
}

// A feature of the package's selected version is on, by the player's choice or by another
// package's requirement.
bool in_use(const LauncherPackageEntry &entry) {
    // The player's own choice is known from the index and answered first. The loop below reads the
    // entry's package, so callers pass only entries with a selected version.
    if (entry.enabled) return true;
    for (const ModResolution::ImplicitFeature &f : implicit_features())
        if (f.package == entry.package->id) return true;
    return false;
}

void fill_links(const ModPackage &p, ZorvekLauncherCModAuthorLink (&links)[8], int32_t &count) {
    count = 0;
    for (const ModAuthorLink &l : p.author_links) {
        // The record has room for eight links: a package with ten shows its first eight and a
        // count of 8.
        if (count == 8) break;
        psx_utf8_copy(links[count].label, l.name);
        psx_utf8_copy(links[count].url, l.url);
        count++;
    }
}

// The value and the lock come from the caller, because the same option can have one value at
// package level and another at feature level.
void fill_option(const ModOption &o, const std::string &value, bool locked, ZorvekLauncherCModOption *out) {
    zeroed(out);
    psx_utf8_copy(out->id, o.id);
    psx_utf8_copy(out->name, o.label);
    psx_utf8_copy(out->description, o.description);
    psx_utf8_copy(out->group, o.group);
    psx_utf8_copy(out->value, value);
    psx_utf8_copy(out->default_value, o.default_value);
    // Every type that is neither boolean nor choice is reported as an integer.
    out->type = o.type == kModOptionBoolean  ? ZORVEK_LAUNCHER_MOD_OPTION_BOOL
                : o.type == kModOptionChoice ? ZORVEK_LAUNCHER_MOD_OPTION_CHOICE
                                             : ZORVEK_LAUNCHER_MOD_OPTION_INTEGER;
    out->minimum = o.min;
    out->maximum = o.max;
    out->step = o.step;
    out->choice_count = (int32_t)o.choices.size();
    out->locked = locked ? 1 : 0;
}

int fill_choice(const ModOption &o, int index, ZorvekLauncherCModChoice *out) {
    // Tested before the record is cleared, so an index past the last choice leaves the caller's
    // record untouched.
    if (index < 0 || (size_t)index >= o.choices.size()) return 0;
    zeroed(out);
    psx_utf8_copy(out->value, o.choices[index].value);
    psx_utf8_copy(out->label, o.choices[index].label);
    return 1;
}

// A diagnostic joins two features and belongs to both. Package and feature must match on the same
// side: one between a/x and b/y is named by a/x or b/y, but not by a/y.
bool names(const ModResolution::Diagnostic &d, const char *package, const char *feature) {
    return (d.package == package && d.feature == feature) || (d.other_package == package && d.other_feature == feature);
}

// Gives the first match in plan order, or null. A feature record has room for this one message;
// the diagnostic callbacks list them all.
const ModResolution::Diagnostic *first_diagnostic(const std::string &package, const std::string &feature) {
    for (const ModResolution::Diagnostic &d : mod_catalogue().catalogue_plan.diagnostics)
        if (names(d, package.c_str(), feature.c_str())) return &d;
    return nullptr;
}

void fill_feature(const ModPackage &p, const LauncherFeatureEntry &entry, ZorvekLauncherCModFeature *out) {
    const ModFeature &f = *entry.feature;
    zeroed(out);
    psx_utf8_copy(out->id, f.id);
    psx_utf8_copy(out->package_id, p.id);
    psx_utf8_copy(out->package_version, p.version);
    psx_utf8_copy(out->package_name, p.name);
    psx_utf8_copy(out->name, f.name);
    // A feature without an author of its own shows the package's. The links and the source always
    // come from the package.
    psx_utf8_copy(out->author, f.author.empty() ? p.author : f.author);
    fill_links(p, out->author_links, out->author_link_count);
    psx_utf8_copy(out->description, f.description);
    psx_utf8_copy(out->source_name, p.source_name);
    psx_utf8_copy(out->source_url, p.source_url);
    psx_utf8_copy(out->group, f.group);
    if (const ModResolution::Diagnostic *d = first_diagnostic(p.id, f.id)) {
        psx_utf8_copy(out->conflict, d->message);
        out->has_conflict = 1;
    }
    out->enabled = entry.enabled ? 1 : 0;
    // Counts the feature's own options, which bounds the index of the feature option callback; a
    // package record counts the options of the whole package.
    out->option_count = (int32_t)entry.options.size();
    out->hidden = f.hidden ? 1 : 0;
    out->channel = (int32_t)f.channel;
    out->quick = entry.quick ? 1 : 0;
    // The two conditions are joined before the choice of 1 or 0, so either of them is enough.
    out->forces_vsync_off = f.vsync_off || mod_runtime_vsync_forced_off(p.id, f.id) ? 1 : 0;
}

void fill_feature(const LauncherIndex &index, size_t at, ZorvekLauncherCModFeature *out) {
    // The pair holds positions, not pointers: the first into the index's packages, the second into
    // that package's features. Both are valid only for the index they came from.
    const auto [package, feature] = index.features[at];
    const LauncherPackageEntry &entry = index.packages[package];
    fill_feature(*entry.package, entry.features[feature], out);
}

// In the lobby view a front end walks the listed features by index, one after the other: the
// place of the last one found, taken again while the store keeps its revision.
struct FeatureCursor {
    // -1 means no place is remembered. A request for index 0 would look like the successor of -1,
    // which is why the walk also asks for an index above 0.
    int index = -1;
    uint64_t revision = 0;
    size_t at = 0;
};
FeatureCursor s_cursor;

// The listed features in catalogue order: their number (out null), or 1 when the index-th was
// written into *out.
int walk_features(int index, ZorvekLauncherCModFeature *out) {
    const LauncherIndex &x = launcher_index();
    // Without the filter the index is a direct position in the feature table, so no walk and no
    // cursor are needed.
    if (!lobby_filters_features()) {
        if (!out) return (int)x.features.size();
        if ((size_t)index >= x.features.size()) return 0;
        fill_feature(x, (size_t)index, out);
        return 1;
    }
    int n = 0;
    size_t at = 0;
    // Resumes only for the direct successor at the same revision. If index 4 was found at position
    // 9, a request for 5 starts at position 10 with n already 5; any other index starts from the
    // beginning. Without this each record would walk the list again from its start.
    if (out && index > 0 && s_cursor.index == index - 1 && s_cursor.revision == x.revision) {
        at = s_cursor.at + 1;
        n = index;
    }
    for (; at < x.features.size(); ++at) {
        const LauncherPackageEntry &entry = x.packages[x.features[at].first];
        if (!listed(*entry.package, *entry.features[x.features[at].second].feature)) continue;
        // With a null record this never holds, so the loop runs to the end and n becomes the
        // count.
        if (out && n == index) {
            fill_feature(x, at, out);
            s_cursor = {index, x.revision, at};
            return 1;
        }
        n++;
    }
    // Reached after a count or an index past the end; the place is forgotten and the next request
    // walks from the start.
    s_cursor.index = -1;
    return out ? 0 : n;
}

int provider_package_count(void *) { return (int)launcher_index().packages.size(); }

int provider_package_get(void *, int index, ZorvekLauncherCModPackage *out) {
    const LauncherIndex &x = launcher_index();
    // An id without a selected version still takes up a place in the count, so a 0 inside the
    // count means nothing to show at that index, not the end of the list.
    if (!out || index < 0 || (size_t)index >= x.packages.size() || !x.packages[index].package) return 0;
    const LauncherPackageEntry &entry = x.packages[index];
    const ModPackage *p = entry.package;
    zeroed(out);
    psx_utf8_copy(out->id, p->id);
    psx_utf8_copy(out->version, p->version);
    psx_utf8_copy(out->name, p->name);
    psx_utf8_copy(out->author, p->author);
    fill_links(*p, out->author_links, out->author_link_count);
    psx_utf8_copy(out->description, p->description);
    psx_utf8_copy(out->license, p->license);
    psx_utf8_copy(out->source_name, p->source_name);
    psx_utf8_copy(out->source_url, p->source_url);
    out->enabled = entry.enabled ? 1 : 0;
    out->option_count = (int32_t)p->options.size();
    // Only an installed package with no feature on can be removed; a feature that another
    // package's requirement switches on blocks it too.
    out->removable = p->origin == ModPackageOrigin::installed && !in_use(entry) ? 1 : 0;
    return 1;
}

int provider_option_get(void *, const char *package, int index, ZorvekLauncherCModOption *out) {
    const LauncherPackageEntry *entry = out ? launcher_package(package) : nullptr;
    if (!entry || index < 0 || (size_t)index >= entry->package->options.size()) return 0;
    const LauncherOptionEntry &state = entry->options[index];
    // Takes the package-level value; the feature callback takes the feature's own.
    fill_option(entry->package->options[index], state.package_value, state.locked, out);
    // Remembers this option so that the choice requests that usually follow find it without a
    // search.
    launcher_option_shown(*entry, nullptr, (uint32_t)index);
    return 1;
}

int provider_choice_get(void *, const char *package, const char *option, int index, ZorvekLauncherCModChoice *out) {
    const LauncherPackageEntry *entry = out ? launcher_package(package) : nullptr;
    // A null feature asks at package level: when several features have an option of this id, the
    // package's first one answers.
    const ModOption *o = entry ? launcher_option(*entry, nullptr, option) : nullptr;
    return o ? fill_choice(*o, index, out) : 0;
}

// Counts every version in the catalogue, selected or not. A null or unknown id answers 0.
int provider_version_count(void *, const char *package) {
    if (!package) return 0;
    const auto at = store().catalogue.find(package);
    return at == store().catalogue.end() ? 0 : (int)at->second.size();
}

int provider_version_get(void *, const char *package, int index, ZorvekLauncherCModVersion *out) {
    if (!package || !out || index < 0) return 0;
    const auto at = store().catalogue.find(package);
    if (at == store().catalogue.end()) return 0;
    const LauncherPackageEntry *chosen = launcher_package(package);
    for (const auto &[version, p] : at->second) {
        if (index-- != 0) continue;
        zeroed(out);
        psx_utf8_copy(out->version, version);
        // Compares addresses, not version texts: the index entry points at the very record held in
        // the store's catalogue.
        out->selected = chosen && chosen->package == &p ? 1 : 0;
        // Only the selected version can be in use, so other installed versions stay removable
        // while the package is on.
        const bool used = out->selected && in_use(*chosen);
        out->removable = !used && p.origin == ModPackageOrigin::installed ? 1 : 0;
        return 1;
    }
    return 0;
}

// Points into the stored text, so it holds only until the next change of the last error. After a
// successful change it is an empty string, never null.
const char *provider_error(void *) { return mod_catalogue().error.c_str(); }

int provider_feature_count(void *) { return walk_features(-1, nullptr); }

int provider_feature_get(void *, int index, ZorvekLauncherCModFeature *out) {
    // A null record would make the walk count instead, and its number would pass for an answer, so
    // it is refused here.
    if (!out || index < 0) return 0;
    return walk_features(index, out);
}

int provider_feature_option_get(void *, const char *package, const char *feature, int index,
                                ZorvekLauncherCModOption *out) {
    const LauncherPackageEntry *entry = out ? launcher_package(package) : nullptr;
    const LauncherFeatureEntry *f = entry ? launcher_feature(*entry, feature) : nullptr;
    if (!f || index < 0 || (size_t)index >= f->options.size()) return 0;
    // The index is a position in the feature's list, the result one in the package's. With a
    // feature list of 4 and 5, index 1 gives package option 5.
    const uint32_t at = f->options[index];
    const LauncherOptionEntry &state = entry->options[at];
    fill_option(entry->package->options[at], state.value, state.locked, out);
    launcher_option_shown(*entry, f, at);
    return 1;
}

int provider_feature_choice_get(void *, const char *package, const char *feature, const char *option, int index,
                                ZorvekLauncherCModChoice *out) {
    const LauncherPackageEntry *entry = out ? launcher_package(package) : nullptr;
    const LauncherFeatureEntry *f = entry ? launcher_feature(*entry, feature) : nullptr;
    const ModOption *o = f ? launcher_option(*entry, f, option) : nullptr;
    return o ? fill_choice(*o, index, out) : 0;
}

int provider_diagnostic_count(void *, const char *package, const char *feature) {
    if (!package || !feature) return 0;
    int n = 0;
    // Each match adds 1, whichever side of the diagnostic the feature stands on.
    for (const ModResolution::Diagnostic &d : mod_catalogue().catalogue_plan.diagnostics) n += names(d, package, feature);
    return n;
}

int provider_diagnostic_get(void *, const char *package, const char *feature, int index,
                            ZorvekLauncherCModDiagnostic *out) {
    if (!package || !feature || !out || index < 0) return 0;
    for (const ModResolution::Diagnostic &d : mod_catalogue().catalogue_plan.diagnostics) {
        // The index is lowered only for diagnostics that name the feature, since the second test
        // runs only when the first one fails.
        if (!names(d, package, feature) || index-- != 0) continue;
        zeroed(out);
        out->severity = 2;
        psx_utf8_copy(out->code, d.code);
        psx_utf8_copy(out->message, d.message);
        // The record describes the opposite side as seen from the feature asked about, so the two
        // features of one conflict each get the other's ids.
        const bool asked_first = d.package == package && d.feature == feature;
        psx_utf8_copy(out->other_package, asked_first ? d.other_package : d.package);
        psx_utf8_copy(out->other_feature, asked_first ? d.other_feature : d.feature);
        return 1;
    }
    return 0;
}

int provider_feature_resource_count(void *, const char *package, const char *feature) {
    const LauncherPackageEntry *entry = launcher_package(package);
    const LauncherFeatureEntry *f = entry ? launcher_feature(*entry, feature) : nullptr;
    if (!f) return 0;
    int n = 0;
    for (const uint32_t i : f->resources) {
        const ModResource &r = entry->package->resources[i];
        // Must stay the same test as in provider_feature_resource_get(), or indexes below this
        // count would find no resource.
        n += !r.hidden && store().feature_resource_active(entry->package->id, r.feature, r.id);
    }
    return n;
}

int provider_feature_set_quick(void *, const char *package, const char *feature, int visible) {
    if (!package || !feature) return 0;
    std::string why;
    // This does not go through the frame of the other changes: the catalogue is not resolved
    // again, and a success leaves the last error as it was.
    if (!store().set_quick_visible(package, feature, visible != 0, &why)) {
        mod_catalogue().error = why;
        return 0;
    }
    return 1;
}

// The entries are matched by position, so their order must follow the record's declaration; a null
// one is a callback not offered. The table is not const because the two functions below write to
// it.
ZorvekLauncherCModProvider s_provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,
    nullptr,
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    nullptr,
    nullptr,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace PSXZorvekV4

ZorvekLauncherCModProvider *mod_runtime_launcher_provider(void) {
    // Set by name rather than by position. Repeated calls store the same pointer, and each caller
    // gets the one static table, which it must not free.
    PSXZorvekV4::s_provider.feature_set_quick = PSXZorvekV4::provider_feature_set_quick;
    return &PSXZorvekV4::s_provider;
}

// Only sets a flag for the front end: the feature callbacks go on listing hidden features, marked
// as hidden in their records.
void mod_runtime_set_hide_hidden_features(int on) { PSXZorvekV4::s_provider.hide_hidden_features = on ? 1 : 0; }
