// The mods pages' visibility rules over the provider's feature records.
#include "launcher_mod_visibility.h"

#include <cstring>

namespace {

bool hiding(const ZorvekLauncherCModProvider *p) { return p && p->hide_hidden_features != 0; }
bool can_walk(const ZorvekLauncherCModProvider *p) { return p && p->feature_count && p->feature_get; }

}  // namespace

// Not the opposite of launcher_mod_feature_listed: a hidden, disabled feature is unlisted but not
// concealed when the provider does not hide such features.
int launcher_mod_feature_concealed(const ZorvekLauncherCModProvider *provider, const ZorvekLauncherCModFeature *feature) {
    return feature && feature->hidden && hiding(provider);
}

// Without the provider's hiding, a hidden feature still appears while it is enabled.
int launcher_mod_feature_listed(const ZorvekLauncherCModProvider *provider, const ZorvekLauncherCModFeature *feature) {
    if (!feature) return 0;
    if (!feature->hidden) return 1;
    if (hiding(provider)) return 0;
    return feature->enabled != 0;
}

// Lists the package unless there is proof against it: an incomplete provider, no hiding or no
// features all give 1.
int launcher_mod_package_listed(const ZorvekLauncherCModProvider *provider, const char *package_id) {
    if (!can_walk(provider) || !package_id || !hiding(provider)) return 1;
    const int count = provider->feature_count(provider->user);
    if (count <= 0) return 1;
    bool has_features = false;
    for (int i = 0; i < count; i++) {
        ZorvekLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        // An unreadable record is skipped and does not count as one of the package's features.
        if (!provider->feature_get(provider->user, i, &f)) continue;
        if (std::strcmp(f.package_id, package_id) != 0) continue;
        if (!f.hidden || !hiding(provider)) return 1;
        has_features = true;
    }
    // Only a package with at least one readable feature, all of them hidden, drops out.
    return has_features ? 0 : 1;
}

int launcher_mod_listed_feature_count(const ZorvekLauncherCModProvider *provider) {
    if (!can_walk(provider)) return 0;
    const int count = provider->feature_count(provider->user);
    int listed = 0;
    for (int i = 0; i < count; i++) {
        ZorvekLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (provider->feature_get(provider->user, i, &f) && launcher_mod_feature_listed(provider, &f)) listed++;
    }
    return listed;
}
