// The mods every player of a room must run, with their features and options, and the plan's
// fingerprint: from the title netplay profile's settings feature, its loading feature, or the
// player's enabled mods.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_bridge_state.h"
#include "lobby_services_internal.h"
#include "mod_runtime_netplay.h"
#include "psx_mod_netplay_profile.h"
#include "psx_mod_runtime.h"
#include "zorvek_launcher_mod_provider.h"

namespace {

// Fills the match options with the mod packages players must share and a fingerprint of that plan.
// A title profile without a loading feature takes the settings route, which names exactly one
// package; otherwise enabled features, or whole packages when features cannot be listed, are
// gathered. A failure is kept as text in lnch_mod_plan_error, which creating a LAN room and
// starting an online one both test. The fingerprint is written last, so it stays empty whenever
// the plan fails.
constexpr int kMaxPkgs = PSX_LOBBY_MAX_MOD_PKGS;

// Always returns 0, so a caller can record the reason and give up in one statement.
int fail(const std::string &why) {
    ae_np_state().lnch_mod_plan_error = why;
    return 0;
}

bool lists_features(const ZorvekLauncherCModProvider *p) { return p && p->feature_count && p->feature_get; }

// The feature id followed by its selected options: 0 when an option cannot be carried whole.
bool feature_text(const ZorvekLauncherCModFeature &f, char (&text)[AE_FEATURE_OPTIONS_TEXT]) {
    std::snprintf(text, sizeof text, "%s", f.id);
    return ae_append_feature_options(text, ae_mod_provider(), f) != 0;
}

const char kOptionsCut[] = "mod feature options do not fit in lobby caps";

int settings_route(PsxLobbyMatchCaps *caps, const VAVUveNetplayProfile &profile) {
    const char *package_id = profile.settings_package_id;
    // A profile that names no settings package asks for nothing: success with an empty plan.
    if (!package_id || !package_id[0]) return 1;
    const ZorvekLauncherCModProvider *p = ae_mod_provider();
    ZorvekLauncherCModPackage package;
    if (!lists_features(p) || !ae_mod_package_get_by_id(package_id, &package))
        return fail("Title netplay settings package is unavailable");
    const char *feature_id = profile.settings_feature_id ? profile.settings_feature_id : "";
    const int n = p->feature_count(p->user);
    ZorvekLauncherCModFeature f;
    for (int i = 0; i < n; ++i) {
        // Package and feature id must both match, since a feature id alone could occur in more
        // than one package. Whether the feature is enabled plays no part on this route.
        if (!p->feature_get(p->user, i, &f) || std::strcmp(f.package_id, package_id) != 0 ||
            std::strcmp(f.id, feature_id) != 0)
            continue;
        PsxLobbyModPkg &pkg = caps->mod_pkgs[0];
        ae_fill_lobby_mod_pkg_from_package(&pkg, package);
        char text[AE_FEATURE_OPTIONS_TEXT];
        if (!feature_text(f, text)) return fail(kOptionsCut);
        // Copies the full size of feats, so the two buffers' sizes have to agree.
        std::memcpy(pkg.feats, text, sizeof pkg.feats);
        caps->mod_pkg_count = 1;
        std::string fp, error;
        // The fingerprint is taken from caps, so the package, its options and the count must be in
        // place before this call.
        if (!PSXZorvekV4::mod_runtime_netplay_settings_fingerprint(caps, fp, &error)) return fail(error);
        std::snprintf(caps->mod_plan_fp, sizeof caps->mod_plan_fp, "%s", fp.c_str());
        return 1;
    }
    return fail("Title netplay settings feature is unavailable");
}

int find_collected(const PsxLobbyMatchCaps *caps, const char *id) {
    for (int i = 0; i < caps->mod_pkg_count; ++i)
        if (std::strcmp(caps->mod_pkgs[i].id, id) == 0) return i;
    return -1;
}

// The enabled features' packages (only the profile's loading feature in profile mode).
int collect_features(PsxLobbyMatchCaps *caps, bool profile_mode) {
    const ZorvekLauncherCModProvider *p = ae_mod_provider();
    const int n = p->feature_count(p->user);
    ZorvekLauncherCModFeature f;
    for (int i = 0; i < n; ++i) {
        if (!p->feature_get(p->user, i, &f) || !f.enabled) continue;
        // Features marked host only stay out of the list, because it names what every player has
        // to run.
        if (PSXZorvekV4::mod_runtime_feature_host_only(f.package_id, f.id)) continue;
        if (profile_mode && !psx_mod_netplay_loading_feature(f.package_id, f.id)) continue;
        // Features of one package share an entry: a and b of the same package end up as "a,b" in
        // one feats text.
        int at = find_collected(caps, f.package_id);
        if (at < 0) {
            if (caps->mod_pkg_count == kMaxPkgs) return fail("too many enabled mods for lobby caps");
            ZorvekLauncherCModPackage package;
            // A feature whose package cannot be fetched is skipped without failing the plan, and
            // the count has not grown yet.
            if (!ae_mod_package_get_by_id(f.package_id, &package)) continue;
            at = caps->mod_pkg_count++;
            ae_fill_lobby_mod_pkg_from_package(&caps->mod_pkgs[at], package);
        }
        char text[AE_FEATURE_OPTIONS_TEXT];
        if (!feature_text(f, text)) return fail(kOptionsCut);
        if (!text[0]) continue;
        // Every player enables what the list names with its options: a token cut short, or left
        // out, would start them on different mods.
        char *feats = caps->mod_pkgs[at].feats;
        const size_t held = std::strlen(feats), length = std::strlen(text), comma = held ? 1 : 0;
        // Equality is refused too, because the terminator needs a byte: 5 characters held, a comma
        // and 4 more make 10 and need at least 11 bytes.
        if (held + comma + length >= sizeof caps->mod_pkgs[at].feats)
            return fail("too many enabled mod features for lobby caps");
        if (comma) feats[held] = ',';
        // The extra byte carries the terminator, which the next round's strlen relies on.
        std::memcpy(feats + held + comma, text, length + 1);
    }
    return 1;
}

void collect_enabled_packages(PsxLobbyMatchCaps *caps) {
    const ZorvekLauncherCModProvider *p = ae_mod_provider();
    const int n = p->package_count(p->user);
    ZorvekLauncherCModPackage package;
    // The limit is tested before each fill, so the index stays inside mod_pkgs.
    for (int i = 0; i < n && caps->mod_pkg_count < kMaxPkgs; ++i)
        if (p->package_get(p->user, i, &package) && package.enabled)
            ae_fill_lobby_mod_pkg_from_package(&caps->mod_pkgs[caps->mod_pkg_count++], package);
}

}  // namespace

int ae_np_fill_caps_mod_plan(PsxLobbyMatchCaps *caps) {
    // Cleared first so that an error from an earlier plan cannot block a room after the mods have
    // been corrected.
    ae_np_state().lnch_mod_plan_error.clear();
    caps->mod_plan_fp[0] = 0;
    caps->mod_pkg_count = 0;
    // Old entries are emptied as well as uncounted, so no feature text from a former plan is left
    // for new text to be appended to.
    for (PsxLobbyModPkg &pkg : caps->mod_pkgs) pkg = PsxLobbyModPkg{};
    const VAVUveNetplayProfile *profile = psx_mod_netplay_profile();
    const std::filesystem::path &disc = g_launcher_bridge.launcher_disc_path;
    if (!profile) {
        std::string error;
        // Resources are prepared here only when the title has no profile.
        if (!PSXZorvekV4::mod_runtime_prepare_resources(disc, &error)) return fail(error);
    } else if (!profile->loading_feature_id || !profile->loading_feature_id[0]) {
        return settings_route(caps, *profile);
    }
    const bool profile_mode = profile != nullptr;
    const ZorvekLauncherCModProvider *p = ae_mod_provider();
    // A provider that is missing or cannot list packages means no mods to agree on, which is
    // success with an empty plan.
    if (!p || !p->package_count || !p->package_get) return 1;
    if (lists_features(p)) {
        if (!collect_features(caps, profile_mode)) return 0;
    } else if (!profile_mode) {
        collect_enabled_packages(caps);
    }
    // An empty list needs no fingerprint; past this point an empty one is a failure.
    if (caps->mod_pkg_count == 0) return 1;
    std::string error;
    const std::string fp = PSXZorvekV4::mod_runtime_plan_fingerprint_portable(disc, &error);
    if (fp.empty()) return fail("enabled mods did not produce a portable netplay fingerprint");
    std::snprintf(caps->mod_plan_fp, sizeof caps->mod_plan_fp, "%s", fp.c_str());
    return 1;
}
