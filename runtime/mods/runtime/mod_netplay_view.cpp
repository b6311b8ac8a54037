// The player's own-view mods under netplay: the features of a plan that act only on the local
// player's view (plug-ins of a netplay class, no writes, overlays or derived disc), and the
// commit that installs those alone. The commit never fails its caller: without own-view mods
// the session runs without mods. Main thread.
#include <cstdio>
#include <map>

#include "mod_disc_digests.h"
#include "mod_disc_state.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_internal.h"
#include "psx_mod_runtime.h"

namespace PSXZorvekV4 {

std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution &plan) {
    std::map<std::string, bool> own;
    for (const ModResolution::Plugin &p : plan.plugins) {
        const bool classed = p.netplay_local_view || p.netplay_input || p.netplay_host_output || p.netplay_host_only;
        const auto [at, fresh] = own.emplace(p.package + "/" + p.feature, classed);
        if (!fresh && !classed) at->second = false;
    }
    for (const ModResolution::Write &w : plan.writes) own[w.package + "/" + w.feature] = false;
    for (const ModResolution::Overlay &o : plan.overlays) own[o.package + "/" + o.feature] = false;
    for (const ModResolution::DerivedDisc &d : plan.derived_discs) own[d.package + "/*"] = false;
    std::vector<std::string> out;
    for (const auto &[key, keep] : own) {
        if (!keep) continue;
        if (own.count(key.substr(0, key.find('/')) + "/*")) continue;
        out.push_back(key);
    }
    return out;
}

void commit_netplay_own_features(const std::filesystem::path &disc, std::string *error, bool host_only_only) {
    mod_runtime_clear_for_netplay(error);
    if (!mod_runtime_initialized()) return;
    ModCatalogue &c = mod_catalogue();
    ModDiscState &d = mod_disc_state();
    // The disc is measured again only when the path changed or no digest is held. A failed
    // measurement leaves the digest empty, so the next call tries again.
    if (disc != d.measured_disc_path || c.disc_sha256.empty()) {
        d.measured_disc_path = disc;
        if (!measured_disc_digest(disc, c.disc_sha256, nullptr)) c.disc_sha256.clear();
    }
    const ModResolution full = c.store.resolve(c.game_id, c.exe_sha256, c.disc_sha256, false);
    if (!full.ok) return;
    std::vector<std::string> kept;
    for (const std::string &key : mod_runtime_netplay_view_features(full)) {
        // The key is cut at its first slash: pack/hud gives package pack and feature hud.
        const size_t slash = key.find('/');
        if (!host_only_only || mod_runtime_feature_host_only(key.substr(0, slash), key.substr(slash + 1)))
            kept.push_back(key);
    }
    if (kept.empty()) return;
    ModPackageManager copy = c.store;
    disable_features_except(copy, kept);
    // The catalogue's store holds the reduced selection only for this one resolve. The second swap
    // gives the player's choices back, so nothing may return between the two.
    std::swap(c.store.selections, copy.selections);
    ModResolution own = c.store.resolve(c.game_id, c.exe_sha256, c.disc_sha256, false);
    std::swap(c.store.selections, copy.selections);
    std::string why;
    if (install_plan(std::move(own), false, false, &why)) {
        mod_runtime_state_set_netplay_view(true);
        for (const std::string &key : kept)
            std::printf("psxzorvek: netplay keeps %s for this player's own view only\n", key.c_str());
        if (error) error->clear();
        return;
    }
    std::fprintf(stderr, "psxzorvek: netplay own-view mods unavailable (%s)\n", why.c_str());
    // The plan was moved into the failed installation, so the runtime is cleared once more and the
    // session goes on without mods.
    mod_runtime_clear_for_netplay(error);
}

}  // namespace PSXZorvekV4
