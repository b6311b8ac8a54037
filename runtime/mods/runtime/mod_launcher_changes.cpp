// The launcher's changes to the player's mod choices and its commits, and the same changes from
// the in-game menu. Every change runs in one frame: one store operation, the state file saved,
// its identity recorded, the catalogue resolved again and the last error cleared; a refusal
// leaves the selections, "state.toml" and the catalogue resolution as they were, with the
// reason as the last error (slot 13). A change that went in but could not be saved stays in
// memory and answers 0 with the save's message. Main thread.
#include <cstdio>
#include <cstring>

#include "disc_content.h"
#include "gpu_hd_textures.h"
#include "host_launch_timing.h"
#include "mod_disc_state.h"
#include "mod_launcher_provider.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_internal.h"
#include "mod_runtime_netplay.h"
#include "mod_runtime_session.h"
#include "psx_mod_netplay_profile.h"
#include "psx_mod_runtime.h"
#include "texture_pack_install.h"

namespace PSXZorvekV4 {
namespace {

namespace fs = std::filesystem;

// Each call fetches the store from the catalogue record, the same record that holds the last error
// and the resolved plan, so the helpers and callbacks below work on one shared state and keep no
// copy of it.
ModPackageManager &store() { return mod_catalogue().store; }

// Answers 0 for every reason, so a caller leaves with `return refuse(why)` and the message is
// recorded in the same step, replacing the previous one.
int refuse(const std::string &why) {
    mod_catalogue().error = why;
    return 0;
}

// Without a measured disc an empty plan replaces the old one, so conflicts found for an earlier
// disc are no longer reported by the read callbacks, which take their diagnostics from this plan.
void resolve_catalogue() {
    ModCatalogue &c = mod_catalogue();
    c.catalogue_plan = mod_disc_state().measured_disc_path.empty()
                           ? ModResolution{}
                           : c.store.resolve(c.game_id, c.exe_sha256, c.disc_sha256, true);
}

// The frame of every change: a refused operation puts the selections back as they were.
template <class Operation>
int mutate(Operation operation) {
    std::string why;
    // A full copy, taken before the operation runs, because an operation may alter the selections
    // and then still fail.
    const auto before = store().selections;
    if (!operation(why)) {
        // Only the selections are put back; anything else the operation touched stays. They are
        // assigned directly, so the store is told afterwards: the launcher index compares
        // revisions and would otherwise have no sign of the change.
        store().selections = before;
        store().note_changed();
        return refuse(why);
    }
    // A failed save ends the frame here, before the error is cleared, so the save's message
    // survives for the front end to show.
    if (!mod_runtime_save_state_file(why)) return refuse(why);
    resolve_catalogue();
    mod_catalogue().error.clear();
    return 1;
}

// Gives texts such as "enable: missing argument". The callbacks test their pointers before they
// enter mutate(), so a null argument runs no store operation and writes no file.
int missing(const char *callback) { return refuse(std::string(callback) + ": missing argument"); }

// Also false for an unknown package or feature; those take the feature-level route, and the store
// call there gives the answer.
bool is_legacy(const char *package, const char *feature) {
    const ModFeature *f = store().selected_feature(package, feature);
    return f && f->legacy;
}

// The pack folder of every texture-pack resource of the feature is a usable pack.
bool texture_packs_valid(const ModPackage &p, const std::string &feature, std::string &why) {
    for (const ModResource &r : p.resources) {
        // Resources of other features and those without a texture game id are passed over, so a
        // feature with no texture pack is valid.
        if (r.feature != feature || r.texture_game_id.empty()) continue;
        const std::string path = store().feature_resource_path(p.id, feature, r.id).string();
        char resolved[4096] = "", message[1024] = "";
        if (!gpu_hd_textures_validate_install(path.c_str(), r.texture_game_id.c_str(), resolved, sizeof resolved,
                                              message, sizeof message)) {
            // The first unusable pack decides; its message becomes the refusal and later packs are
            // not looked at.
            why = message;
            return false;
        }
    }
    return true;
}

// The texture check runs only when a known feature is switched on, so a missing pack cannot stop a
// player from switching it off. A legacy feature has no switch of its own here: the whole package
// is switched instead.
bool switch_feature(const char *package, const char *feature, bool on, std::string &why) {
    const ModPackage *p = store().selected_package(package);
    if (on && p && store().selected_feature(package, feature) && !texture_install_check(*p, feature, why, false))
        return false;
    if (is_legacy(package, feature)) return store().set_enabled(package, on, &why);
    return store().set_feature_enabled(package, feature, on, &why);
}

bool set_feature_option(const char *package, const char *feature, const char *option, const char *value,
                        std::string &why) {
    if (is_legacy(package, feature)) return store().set_option(package, option, value, &why);
    const ModPackage *p = store().selected_package(package);
    // Only the change of "replacements" to exactly "true" needs usable packs. Any other value,
    // "false" included, goes straight to the store, so replacements can be turned off while a pack
    // is broken.
    if (p && std::string_view(option) == "replacements" && std::string_view(value) == "true" &&
        !texture_packs_valid(*p, feature, why))
        return false;
    return store().set_feature_option(package, feature, option, value, &why);
}

bool bind_resource(const char *package, const char *feature, const char *resource, const char *path,
                   std::string &why) {
    std::string bound = path;
    const ModPackage *p = store().selected_package(package);
    // An empty path skips the validation and reaches the store as it is, and so does any path for
    // a package that was not installed.
    if (p && p->origin == ModPackageOrigin::installed && !bound.empty()) {
        for (const ModResource &r : p->resources) {
            if (r.feature != feature || r.id != resource || r.texture_game_id.empty()) continue;
            texture_install_status_clear();
            // With replacements off the path is kept as given, even if it is no usable pack;
            // set_feature_option() checks it when the player turns "replacements" to "true".
            if (store().feature_option_value(package, feature, "replacements") == "false") continue;
            char resolved[4096] = "", message[1024] = "";
            if (!gpu_hd_textures_validate_install(path, r.texture_game_id.c_str(), resolved, sizeof resolved, message,
                                                  sizeof message)) {
                why = message;
                return false;
            }
            // What gets stored is the folder the validator resolved, which can differ from the one
            // the player picked.
            bound = resolved;
        }
    }
    return store().set_feature_resource_path(package, feature, resource, fs::path(bound), &why);
}

bool path_exists(const fs::path &path, const std::string &format) {
    // The error_code overloads answer false where the plain ones would throw, for example on a
    // folder that may not be read.
    std::error_code ec;
    if (path.empty()) return false;
    // Any format other than these two, an empty one included, asks for a regular file.
    const bool folder = format == "directory" || format == "folder";
    return folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec);
}

}  // namespace

int provider_install(void *, const char *archive) {
    if (!archive) return missing("install");
    std::string id, version, why;
    // Installing happens outside mutate(), whose rollback covers selections only. The id and
    // version filled in here name what is selected below, after the scan.
    if (!store().install_archive(fs::path(archive), &id, &version, &why)) return refuse(why);
    // The archive stays installed whatever fails after this point.
    if (!store().scan(&why)) return refuse(why);
    return mutate([&](std::string &e) { return store().select_version(id, version, &e); });
}

int provider_remove(void *, const char *package, const char *version) {
    if (!package || !version) return missing("remove");
    return mutate([&](std::string &e) { return store().remove_version(package, version, &e); });
}

int provider_enable(void *, const char *package, int enabled) {
    if (!package) return missing("enable");
    // Any nonzero value counts as on, so the store only ever sees true or false.
    return mutate([&](std::string &e) { return store().set_enabled(package, enabled != 0, &e); });
}

int provider_select(void *, const char *package, const char *version) {
    if (!package || !version) return missing("select");
    return mutate([&](std::string &e) { return store().select_version(package, version, &e); });
}

int provider_set_option(void *, const char *package, const char *option, const char *value) {
    // Only null is refused; an empty string is passed on as a value.
    if (!package || !option || !value) return missing("set_option");
    return mutate([&](std::string &e) { return store().set_option(package, option, value, &e); });
}

int provider_feature_enable(void *, const char *package, const char *feature, int enabled) {
    if (!package || !feature) return missing("feature_enable");
    return mutate([&](std::string &e) { return switch_feature(package, feature, enabled != 0, e); });
}

int provider_feature_set_option(void *, const char *package, const char *feature, const char *option,
                                const char *value) {
    if (!package || !feature || !option || !value) return missing("feature_set_option");
    return mutate([&](std::string &e) { return set_feature_option(package, feature, option, value, e); });
}

int provider_feature_resource_set_path(void *, const char *package, const char *feature, const char *resource,
                                       const char *path) {
    if (!package || !feature || !resource || !path) return missing("feature_resource_set_path");
    // An empty path is not a missing one: it passes the test above and bind_resource() hands it on
    // without validation.
    return mutate([&](std::string &e) { return bind_resource(package, feature, resource, path, e); });
}

int provider_feature_resource_get(void *, const char *package, const char *feature, int index,
                                  ZorvekLauncherCModResource *out) {
    // As a read, this answers 0 on bad arguments without touching the last error.
    if (!package || !feature || !out || index < 0) return 0;
    const ModPackage *p = store().selected_package(package);
    if (!p) return 0;
    for (const ModResource &r : p->resources) {
        if (r.feature != feature || r.hidden || !store().feature_resource_active(p->id, r.feature, r.id)) continue;
        // The index counts only resources that passed the test above, the same test the count
        // callback uses. For index 1 the first match sees 1, lowers it to 0 and moves on; the
        // second sees 0 and is written out.
        if (index-- != 0) continue;
        const fs::path path = store().feature_resource_path(p->id, r.feature, r.id);
        const bool exists = path_exists(path, r.format);
        std::memset(out, 0, sizeof *out);
        psx_utf8_copy(out->id, r.id);
        psx_utf8_copy(out->name, r.label);
        psx_utf8_copy(out->description, r.description);
        psx_utf8_copy(out->path, path.string());
        psx_utf8_copy(out->file_patterns, r.file_patterns);
        psx_utf8_copy(out->file_description, r.file_description);
        psx_utf8_copy(out->format, r.format);
        std::string status = path.empty() ? "Not selected" : exists ? "Selected" : "Selected path is missing";
        bool ready = exists;
        // For a texture pack the install status decides readiness and may replace the text, so an
        // existing folder alone is not enough to be reported as present.
        if (!r.texture_game_id.empty()) ready = texture_install_status_of(r.texture_game_id, path.string(), status);
        psx_utf8_copy(out->status, status);
        out->present = ready ? 1 : 0;
        out->required = r.required ? 1 : 0;
        return 1;
    }
    return 0;
}

int provider_commit(void *, const char *disc) {
    HostLaunchTimingScope scope(HostLaunchStage::provider_commit, nullptr, nullptr);
    // No prepare progress is reported during this commit. The previous receiver is put back right
    // after it, before the result is tested, so success and failure both restore it.
    const ModPrepareProgress *previous = mod_runtime_swap_prepare_progress(nullptr);
    std::string why;
    const bool ok = mod_runtime_commit(fs::path(disc ? disc : ""), &why, true);
    mod_runtime_swap_prepare_progress(previous);
    scope.set_ok(ok);
    if (!ok) return refuse(why);
    mod_catalogue().error.clear();
    return 1;
}

int provider_commit_netplay(void *, const char *disc) {
    HostLaunchTimingScope scope(HostLaunchStage::provider_netplay_commit, nullptr, nullptr);
    const fs::path path = fs::path(disc ? disc : "");
    std::string why;
    // The disc is compared with the required content before any commit path is chosen, so a wrong
    // disc changes no selection. An empty path skips the comparison.
    if (!path.empty() && !required_disc_content_matches(path, required_disc_sha256(), &why, required_disc_fps()))
        return refuse(why);
    bool ok;
    // The order decides: a netplay profile wins over everything; without one, and without content
    // negotiation, the mods are cleared for the session; only the remaining case commits the
    // selection for netplay.
    if (psx_mod_netplay_profile())
        ok = mod_runtime_commit_netplay(path, &why);
    else if (!mod_runtime_netplay_content_negotiation())
        ok = mod_runtime_clear_for_netplay(&why);
    else
        ok = mod_runtime_commit_for_netplay(path, &why);
    scope.set_ok(ok);
    if (!ok) return refuse(why);
    mod_catalogue().error.clear();
    return 1;
}

}  // namespace PSXZorvekV4

using namespace PSXZorvekV4;

int psx_mod_feature_enable(const char *package, const char *feature, int enabled) {
    // The callback ignores its first parameter, so null serves. The in-game menu thereby gets the
    // same rollback, save and last error as the launcher.
    return provider_feature_enable(nullptr, package, feature, enabled);
}

int psx_mod_feature_set_option(const char *package, const char *feature, const char *option, const char *value) {
    return provider_feature_set_option(nullptr, package, feature, option, value);
}

// During a netplay session the catalogue holds the agreed selection, not the player's own: it
// is not written over "state.toml".
int psx_mod_save_selection(void) {
    // Before initialisation this answers 0 without printing; the two later refusals are written to
    // stderr.
    if (!mod_runtime_initialized()) return 0;
    if (mod_runtime_offline_selection_held()) {
        std::fprintf(stderr, "psxzorvek: mods: not saving state.toml during a netplay session\n");
        return 0;
    }
    std::string why;
    // The reason goes to stderr only; the last error shown by the launcher is left alone.
    if (!mod_runtime_save_state_file(why)) {
        std::fprintf(stderr, "psxzorvek: mods: could not save state.toml: %s\n", why.c_str());
        return 0;
    }
    return 1;
}
