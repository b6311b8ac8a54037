// The launcher's mod provider: the static callback table and its read callbacks, which describe
// the package store, the stored selections and the catalogue resolution at the moment of the
// call. Packages in the byte order of their ids (the selected version of each), features package
// by package in manifest order, versions in text order. No callback throws or prints; a null
// text, a null record or a negative index answers 0. Main thread.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mod_launcher_provider.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_session.h"
#include "psx_mod_netplay_profile.h"
#include "psx_mod_runtime.h"

namespace PSXZorvekV4 {

void mod_copy_text(char *out, size_t size, std::string_view text) {
    if (!out || size == 0) return;
    size_t n = text.size();
    if (n >= size) {
        n = size - 1;
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;  // a character cut in two goes
    }
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

namespace {

ModPackageManager &store() { return mod_catalogue().store; }

template <class Record>
Record *zeroed(Record *out) {
    std::memset(out, 0, sizeof *out);
    return out;
}

// The index-th package id's selected version; null past the end or without one.
const ModPackage *package_at(int index) {
    if (index < 0) return nullptr;
    for (const auto &[id, versions] : store().catalogue)
        if (index-- == 0) return store().selected_package(id);
    return nullptr;
}

const ModPackage *selected(const char *package) { return package ? store().selected_package(package) : nullptr; }

// While the launcher shows a netplay lobby and the title profile names a loading feature, only
// the features the profile loads are listed.
bool listed(const ModPackage &p, const ModFeature &f) {
    if (!mod_runtime_netplay_lobby_view()) return true;
    const VAVUveNetplayProfile *profile = psx_mod_netplay_profile();
    if (!profile || !profile->loading_feature_id || !*profile->loading_feature_id) return true;
    return psx_mod_netplay_loading_feature(p.id.c_str(), f.id.c_str()) != 0;
}

// A feature of the package is on, by the player's choice or by another package's requirement.
bool any_feature_on(const ModPackage &p, const std::vector<ModResolution::ImplicitFeature> &implicit) {
    for (const ModFeature &f : p.features)
        if (store().feature_enabled(p.id, f.id)) return true;
    for (const ModResolution::ImplicitFeature &f : implicit)
        if (f.package == p.id) return true;
    return false;
}

std::vector<ModResolution::ImplicitFeature> implicit_features() {
    std::vector<ModResolution::ImplicitFeature> implicit;
    store().effective_selections(&implicit, nullptr, nullptr);
    return implicit;
}

void fill_links(const ModPackage &p, ZorvekLauncherCModAuthorLink (&links)[8], int32_t &count) {
    count = 0;
    for (const ModAuthorLink &l : p.author_links) {
        if (count == 8) break;
        mod_copy_text(links[count].label, l.name);
        mod_copy_text(links[count].url, l.url);
        count++;
    }
}

bool option_disabled(const ModPackage &p, const ModOption &o) {
    return !o.disabled_by.empty() && store().feature_option_value(p.id, o.feature, o.disabled_by) == "true";
}

void fill_option(const ModPackage &p, const ModOption &o, const std::string &value, ZorvekLauncherCModOption *out) {
    zeroed(out);
    mod_copy_text(out->id, o.id);
    mod_copy_text(out->name, o.label);
    mod_copy_text(out->description, o.description);
    mod_copy_text(out->group, o.group);
    mod_copy_text(out->value, value);
    mod_copy_text(out->default_value, o.default_value);
    out->type = o.type == kModOptionBoolean  ? ZORVEK_LAUNCHER_MOD_OPTION_BOOL
                : o.type == kModOptionChoice ? ZORVEK_LAUNCHER_MOD_OPTION_CHOICE
                                             : ZORVEK_LAUNCHER_MOD_OPTION_INTEGER;
    out->minimum = o.min;
    out->maximum = o.max;
    out->step = o.step;
    out->choice_count = (int32_t)o.choices.size();
    out->locked = option_disabled(p, o) ? 1 : 0;
}

// The package-level value: the one stored for the package, else the option's default.
std::string package_value(const ModPackage &p, const ModOption &o) {
    const auto s = store().selections.find(p.id);
    if (s != store().selections.end()) {
        const auto v = s->second.values.find(o.id);
        if (v != s->second.values.end()) return v->second;
    }
    return o.default_value;
}

int fill_choice(const ModOption &o, int index, ZorvekLauncherCModChoice *out) {
    if (index < 0 || (size_t)index >= o.choices.size()) return 0;
    zeroed(out);
    mod_copy_text(out->value, o.choices[index].value);
    mod_copy_text(out->label, o.choices[index].label);
    return 1;
}

bool names(const ModResolution::Diagnostic &d, const char *package, const char *feature) {
    return (d.package == package && d.feature == feature) || (d.other_package == package && d.other_feature == feature);
}

const ModResolution::Diagnostic *first_diagnostic(const std::string &package, const std::string &feature) {
    for (const ModResolution::Diagnostic &d : mod_catalogue().catalogue_plan.diagnostics)
        if (names(d, package.c_str(), feature.c_str())) return &d;
    return nullptr;
}

void fill_feature(const ModPackage &p, const ModFeature &f, ZorvekLauncherCModFeature *out) {
    zeroed(out);
    mod_copy_text(out->id, f.id);
    mod_copy_text(out->package_id, p.id);
    mod_copy_text(out->package_version, p.version);
    mod_copy_text(out->package_name, p.name);
    mod_copy_text(out->name, f.name);
    mod_copy_text(out->author, f.author.empty() ? p.author : f.author);
    fill_links(p, out->author_links, out->author_link_count);
    mod_copy_text(out->description, f.description);
    mod_copy_text(out->source_name, p.source_name);
    mod_copy_text(out->source_url, p.source_url);
    mod_copy_text(out->group, f.group);
    if (const ModResolution::Diagnostic *d = first_diagnostic(p.id, f.id)) {
        mod_copy_text(out->conflict, d->message);
        out->has_conflict = 1;
    }
    out->enabled = store().feature_enabled(p.id, f.id) ? 1 : 0;
    for (const ModOption &o : p.options) out->option_count += o.feature == f.id;
    out->hidden = f.hidden ? 1 : 0;
    out->channel = (int32_t)f.channel;
    out->quick = store().quick_visible(p.id, f.id) ? 1 : 0;
    out->forces_vsync_off = f.vsync_off || mod_runtime_vsync_forced_off(p.id, f.id) ? 1 : 0;
}

// The index-th option of the feature, going on from the last one asked when it was the one
// before in the same package.
const ModOption *feature_option_at(const ModPackage &p, const char *feature, int index) {
    static struct {
        const ModOption *options = nullptr;
        size_t count = 0;
        std::string feature;
        int index = -1;
        size_t at = 0;
    } last;
    size_t i = 0;
    int n = 0;
    if (index > 0 && last.options == p.options.data() && last.count == p.options.size() && last.index == index - 1 &&
        last.feature == feature) {
        i = last.at + 1;
        n = index;
    }
    for (; i < p.options.size(); i++) {
        if (p.options[i].feature != feature) continue;
        if (n++ == index) {
            last.options = p.options.data();
            last.count = p.options.size();
            last.feature = feature;
            last.index = index;
            last.at = i;
            return &p.options[i];
        }
    }
    last.index = -1;
    return nullptr;
}

// The first option of the package with this id (and of this feature unless it is null), the one
// found last asked again first: a front end asks every choice of one option in turn.
const ModOption *option_named(const ModPackage &p, const char *feature, const char *option) {
    static struct {
        const ModOption *options = nullptr;
        size_t count = 0, at = 0;
        bool any_feature = false;
    } last;
    const auto matches = [&](const ModOption &o) { return o.id == option && (!feature || o.feature == feature); };
    if (last.options == p.options.data() && last.count == p.options.size() && last.any_feature == !feature &&
        matches(p.options[last.at]))
        return &p.options[last.at];
    for (size_t i = 0; i < p.options.size(); i++)
        if (matches(p.options[i])) {
            last = {p.options.data(), p.options.size(), i, !feature};
            return &p.options[i];
        }
    return nullptr;
}

// A front end walks the features by index, one after the other: the place of the last one
// found, taken again only while its package is still the selected version of its id.
struct FeatureCursor {
    int index = -1;
    std::string package;
    const ModPackage *selected = nullptr;
    size_t feature = 0;
};
FeatureCursor s_cursor;

// The listed features in catalogue order: their number (out null), or 1 when the index-th was
// written into *out.
int walk_features(int index, ZorvekLauncherCModFeature *out) {
    int n = 0;
    auto at = store().catalogue.begin();
    size_t first = 0;
    if (out && index > 0 && s_cursor.index == index - 1) {
        const auto known = store().catalogue.find(s_cursor.package);
        if (known != store().catalogue.end() && store().selected_package(s_cursor.package) == s_cursor.selected) {
            at = known;
            first = s_cursor.feature + 1;
            n = index;
        }
    }
    for (; at != store().catalogue.end(); ++at, first = 0) {
        const ModPackage *p = store().selected_package(at->first);
        if (!p) continue;
        for (size_t i = first; i < p->features.size(); i++) {
            if (!listed(*p, p->features[i])) continue;
            if (out && n == index) {
                fill_feature(*p, p->features[i], out);
                s_cursor = {index, at->first, p, i};
                return 1;
            }
            n++;
        }
    }
    s_cursor.index = -1;
    return out ? 0 : n;
}

int provider_package_count(void *) { return (int)store().catalogue.size(); }

int provider_package_get(void *, int index, ZorvekLauncherCModPackage *out) {
    const ModPackage *p = out ? package_at(index) : nullptr;
    if (!p) return 0;
    zeroed(out);
    mod_copy_text(out->id, p->id);
    mod_copy_text(out->version, p->version);
    mod_copy_text(out->name, p->name);
    mod_copy_text(out->author, p->author);
    fill_links(*p, out->author_links, out->author_link_count);
    mod_copy_text(out->description, p->description);
    mod_copy_text(out->license, p->license);
    mod_copy_text(out->source_name, p->source_name);
    mod_copy_text(out->source_url, p->source_url);
    for (const ModFeature &f : p->features) out->enabled |= store().feature_enabled(p->id, f.id) ? 1 : 0;
    out->option_count = (int32_t)p->options.size();
    out->removable = p->origin == ModPackageOrigin::installed && !any_feature_on(*p, implicit_features()) ? 1 : 0;
    return 1;
}

int provider_option_get(void *, const char *package, int index, ZorvekLauncherCModOption *out) {
    const ModPackage *p = out ? selected(package) : nullptr;
    if (!p || index < 0 || (size_t)index >= p->options.size()) return 0;
    fill_option(*p, p->options[index], package_value(*p, p->options[index]), out);
    return 1;
}

int provider_choice_get(void *, const char *package, const char *option, int index, ZorvekLauncherCModChoice *out) {
    const ModPackage *p = out && option ? selected(package) : nullptr;
    const ModOption *o = p ? option_named(*p, nullptr, option) : nullptr;
    return o ? fill_choice(*o, index, out) : 0;
}

int provider_version_count(void *, const char *package) {
    if (!package) return 0;
    const auto at = store().catalogue.find(package);
    return at == store().catalogue.end() ? 0 : (int)at->second.size();
}

int provider_version_get(void *, const char *package, int index, ZorvekLauncherCModVersion *out) {
    if (!package || !out || index < 0) return 0;
    const auto at = store().catalogue.find(package);
    if (at == store().catalogue.end()) return 0;
    const ModPackage *chosen = store().selected_package(package);
    for (const auto &[version, p] : at->second) {
        if (index-- != 0) continue;
        zeroed(out);
        mod_copy_text(out->version, version);
        out->selected = chosen == &p ? 1 : 0;
        const bool in_use = out->selected && any_feature_on(p, implicit_features());
        out->removable = !in_use && p.origin == ModPackageOrigin::installed ? 1 : 0;
        return 1;
    }
    return 0;
}

const char *provider_error(void *) { return mod_catalogue().error.c_str(); }

int provider_feature_count(void *) { return walk_features(-1, nullptr); }

int provider_feature_get(void *, int index, ZorvekLauncherCModFeature *out) {
    if (!out || index < 0) return 0;
    return walk_features(index, out);
}

int provider_feature_option_get(void *, const char *package, const char *feature, int index,
                                ZorvekLauncherCModOption *out) {
    const ModPackage *p = out && feature ? selected(package) : nullptr;
    const ModOption *o = p ? feature_option_at(*p, feature, index) : nullptr;
    if (!o) return 0;
    fill_option(*p, *o, store().feature_option_value(p->id, o->feature, o->id), out);
    return 1;
}

int provider_feature_choice_get(void *, const char *package, const char *feature, const char *option, int index,
                                ZorvekLauncherCModChoice *out) {
    const ModPackage *p = out && feature && option ? selected(package) : nullptr;
    const ModOption *o = p ? option_named(*p, feature, option) : nullptr;
    return o ? fill_choice(*o, index, out) : 0;
}

int provider_diagnostic_count(void *, const char *package, const char *feature) {
    if (!package || !feature) return 0;
    int n = 0;
    for (const ModResolution::Diagnostic &d : mod_catalogue().catalogue_plan.diagnostics) n += names(d, package, feature);
    return n;
}

int provider_diagnostic_get(void *, const char *package, const char *feature, int index,
                            ZorvekLauncherCModDiagnostic *out) {
    if (!package || !feature || !out || index < 0) return 0;
    for (const ModResolution::Diagnostic &d : mod_catalogue().catalogue_plan.diagnostics) {
        if (!names(d, package, feature) || index-- != 0) continue;
        zeroed(out);
        out->severity = 2;
        mod_copy_text(out->code, d.code);
        mod_copy_text(out->message, d.message);
        const bool asked_first = d.package == package && d.feature == feature;
        mod_copy_text(out->other_package, asked_first ? d.other_package : d.package);
        mod_copy_text(out->other_feature, asked_first ? d.other_feature : d.feature);
        return 1;
    }
    return 0;
}

int provider_feature_resource_count(void *, const char *package, const char *feature) {
    const ModPackage *p = feature ? selected(package) : nullptr;
    if (!p) return 0;
    int n = 0;
    for (const ModResource &r : p->resources)
        n += r.feature == feature && !r.hidden && store().feature_resource_active(p->id, r.feature, r.id);
    return n;
}

int provider_feature_set_quick(void *, const char *package, const char *feature, int visible) {
    if (!package || !feature) return 0;
    std::string why;
    if (!store().set_quick_visible(package, feature, visible != 0, &why)) {
        mod_catalogue().error = why;
        return 0;
    }
    return 1;
}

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
    PSXZorvekV4::s_provider.feature_set_quick = PSXZorvekV4::provider_feature_set_quick;
    return &PSXZorvekV4::s_provider;
}

void mod_runtime_set_hide_hidden_features(int on) { PSXZorvekV4::s_provider.hide_hidden_features = on ? 1 : 0; }
