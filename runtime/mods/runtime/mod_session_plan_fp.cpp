// The session plan fingerprint: the one text every machine of a netplay session must
// reproduce, the portable fingerprint of this machine's plan compared with it (only a plan
// whose every resource is verified has one), and the title loading selection a loading profile
// resolves in place of the player's. Main thread.
#include <algorithm>

#include "mod_disc_digests.h"
#include "mod_disc_state.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_internal.h"
#include "psx_mod_netplay_profile.h"

namespace PSXZorvekV4 {
namespace {

std::string &session_plan_fp() {
    static std::string fp;
    return fp;
}

bool loading_profile() {
    const VAVUveNetplayProfile *p = psx_mod_netplay_profile();
    return p && p->loading_plugin_id;
}

bool every_resource_verified(const ModResolution &plan) {
    for (const ModResolution::Resource &r : plan.resources)
        if (!r.bytes || r.sha256.size() != 64) return false;
    return true;
}

}  // namespace

void mod_runtime_set_session_plan_fp(const std::string &fp) { session_plan_fp() = fp; }
const std::string &mod_runtime_session_plan_fp() { return session_plan_fp(); }

void disable_features_except(ModPackageManager &store, const std::vector<std::string> &keep) {
    for (const auto &[id, versions] : store.catalogue) {
        const ModPackage *p = store.selected_package(id);
        if (!p) continue;
        for (const ModFeature &f : p->features) {
            if (f.legacy) continue;
            const std::string key = id + "/" + f.id;
            if (std::find(keep.begin(), keep.end(), key) != keep.end()) continue;
            ModFeatureSelection &s = store.selections[id].features[f.id];
            s.enabled = false;
            s.explicitly_set = true;
        }
    }
}

ModPackageManager title_loading_selection(const ModPackageManager &store) {
    ModPackageManager copy = store;
    std::vector<std::string> keep;
    for (const auto &[id, versions] : copy.catalogue) {
        const ModPackage *p = copy.selected_package(id);
        if (!p) continue;
        bool loading_package = false;
        for (const ModFeature &f : p->features) {
            if (!psx_mod_netplay_loading_feature(id.c_str(), f.id.c_str())) continue;
            keep.push_back(id + "/" + f.id);
            loading_package = true;
        }
        if (!loading_package) copy.selections[id].enabled = false;
    }
    disable_features_except(copy, keep);
    return copy;
}

std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path &disc, std::string *error) {
    if (!mod_runtime_initialized()) return "";
    ModCatalogue &c = mod_catalogue();
    ModDiscState &d = mod_disc_state();
    ModPackageManager selection = c.store;
    if (loading_profile()) {
        d.measured_disc_path = disc;
        c.disc_sha256.clear();
        if (!measured_disc_digest(disc, c.disc_sha256, error)) return "";
        selection = title_loading_selection(c.store);
    } else if (!disc.empty() && (disc != d.measured_disc_path || c.disc_sha256.empty())) {
        std::string digest;
        if (!measured_disc_digest(disc, digest, error)) return "";
        d.measured_disc_path = disc;
        c.disc_sha256 = digest;
    }
    const ModResolution plan = selection.resolve(c.game_id, c.exe_sha256, c.disc_sha256, false);
    return plan.ok && every_resource_verified(plan) ? plan.fingerprint : "";
}

std::string mod_runtime_plan_fingerprint_portable() {
    return mod_runtime_plan_fingerprint_portable(mod_disc_state().measured_disc_path, nullptr);
}

bool mod_runtime_verify_session_plan_fp(std::string *error) {
    const std::string &agreed = session_plan_fp();
    if (agreed.empty()) return true;
    const std::string here = mod_runtime_plan_fingerprint_portable();
    if (!here.empty() && here == agreed) return true;
    if (error) {
        *error = "this machine resolves the session's mods differently from the host";
        if (!here.empty()) *error += " (host " + agreed.substr(0, 16) + ", here " + here.substr(0, 16) + ")";
    }
    return false;
}

}  // namespace PSXZorvekV4
