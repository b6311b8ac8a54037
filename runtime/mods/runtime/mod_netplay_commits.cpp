// The netplay commits that install through the plan installation: the plan a room offers
// (negotiated) and the player's own plan for a session without a room (direct), each checked
// against the session plan fingerprint; the end of netplay, which brings back the player's
// selection saved before the first commit that replaced or could replace it. A failed commit
// puts the catalogue and the session plan fingerprint back as they were. Main thread.
#include <optional>

#include "mod_disc_state.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_internal.h"
#include "psx_mod_netplay_profile.h"
#include "psx_mod_runtime.h"

namespace PSXZorvekV4 {
namespace {

std::optional<ModPackageManager> s_offline_selection;

bool fail(std::string *error, const std::string &message) {
    mod_catalogue().error = message;
    if (error) *error = message;
    return false;
}

const PsxLobbyModPkg *offered(const PsxLobbyMatchCaps &caps, const std::string &id) {
    for (int32_t i = 0; i < caps.mod_pkg_count; i++)
        if (lobby_text(caps.mod_pkgs[i].id) == id) return &caps.mod_pkgs[i];
    return nullptr;
}

bool legacy_only(const ModPackage &p) { return p.features.size() == 1 && p.features[0].legacy; }

// The feature switched as wanted; changed notes a switch. A refused switch on fails with its
// message; a refused switch off is left to the plan check.
bool switch_feature(ModPackageManager &store, const std::string &id, const ModFeature &f, bool on, bool &changed,
                    std::string *error) {
    if (store.feature_enabled(id, f.id) == on) return true;
    std::string why;
    if (store.set_feature_enabled(id, f.id, on, &why)) {
        changed = true;
        return true;
    }
    if (!on) return true;
    if (error) *error = why;
    return false;
}

bool switch_package(ModPackageManager &store, const std::string &id, bool on, bool &changed, std::string *error) {
    if (store.selections.count(id) && store.selections[id].enabled == on) return true;
    std::string why;
    if (store.set_enabled(id, on, &why)) {
        changed = true;
        return true;
    }
    if (!on) return true;
    if (error) *error = why;
    return false;
}

// One pass over the catalogue: each selected package as the room offers it (host-only
// features stay as the player set them).
bool offer_pass(ModPackageManager &store, const PsxLobbyMatchCaps &caps, bool &changed, std::string *error) {
    for (const auto &[id, versions] : store.catalogue) {
        const ModPackage *p = store.selected_package(id);
        if (!p) continue;
        const PsxLobbyModPkg *offer = offered(caps, id);
        if (legacy_only(*p)) {
            if (!switch_package(store, id, offer != nullptr, changed, error)) return false;
            continue;
        }
        const std::string feats = offer ? lobby_text(offer->feats) : std::string();
        for (const ModFeature &f : p->features) {
            if (f.host_only || (!offer && !store.feature_enabled(id, f.id))) continue;
            if (!switch_feature(store, id, f, offer && feat_csv_wants(feats.c_str(), f.id), changed, error))
                return false;
        }
    }
    return true;
}

// Every offered package at its offered version with exactly its offered features and options.
bool apply_offer(ModPackageManager &store, const PsxLobbyMatchCaps &caps, std::string *error) {
    std::string why;
    for (int32_t i = 0; i < caps.mod_pkg_count; i++) {
        const std::string id = lobby_text(caps.mod_pkgs[i].id), ver = lobby_text(caps.mod_pkgs[i].ver);
        if (id.empty() || ver.empty() || store.select_version(id, ver, &why)) continue;
        if (error) *error = why.empty() ? id + " " + ver + " is not installed" : why;
        return false;
    }
    bool changed = true;
    for (int pass = 0; pass < 8 && changed; pass++) {
        changed = false;
        if (!offer_pass(store, caps, changed, error)) return false;
    }
    for (int32_t i = 0; i < caps.mod_pkg_count; i++) {
        const std::string id = lobby_text(caps.mod_pkgs[i].id), feats = lobby_text(caps.mod_pkgs[i].feats);
        if (id.empty()) continue;
        const ModPackage *p = store.selected_package(id);
        if (!p) {
            if (error) *error = id + " is not installed";
            return false;
        }
        bool changed_here = false;
        if (legacy_only(*p)) {
            if (!switch_package(store, id, true, changed_here, error)) return false;
            continue;
        }
        for (const std::string &token : feat_csv_tokens(feats.c_str())) {
            std::string feature, options;
            feat_token_split(token, feature, options);
            bool known = false;
            for (const ModFeature &f : p->features) known |= f.id == feature;
            if (known) continue;
            if (error) *error = id + ": unknown netplay feature " + feature;
            return false;
        }
        for (const ModFeature &f : p->features) {
            if (f.host_only) continue;
            const bool want = feat_csv_wants(feats.c_str(), f.id);
            if (store.feature_enabled(id, f.id) != want && !store.set_feature_enabled(id, f.id, want, error))
                return false;
            if (want && !feat_csv_apply_options(store, id, f.id, feats.c_str(), error)) return false;
        }
    }
    return true;
}

// The catalogue, its resolution and the session plan fingerprint as a commit found them.
struct CatalogueBackup {
    ModPackageManager store;
    ModResolution catalogue_plan;
    std::string session_fp;

    static CatalogueBackup take() {
        const ModCatalogue &c = mod_catalogue();
        return {c.store, c.catalogue_plan, mod_runtime_session_plan_fp()};
    }
    void put_back() {
        ModCatalogue &c = mod_catalogue();
        c.store = store;
        c.catalogue_plan = catalogue_plan;
        mod_runtime_set_session_plan_fp(session_fp);
    }
};

}  // namespace

bool lobby_offer_count_valid(const PsxLobbyMatchCaps &caps) {
    return caps.mod_pkg_count >= 0 && caps.mod_pkg_count <= PSX_LOBBY_MAX_MOD_PKGS;
}

void mod_netplay_save_offline_selection(const ModPackageManager &store) {
    if (!s_offline_selection) s_offline_selection = store;
}
void mod_netplay_forget_offline_selection() { s_offline_selection.reset(); }
// Kept for the launcher's mod provider, which refuses to save the selection while one is held.
bool mod_runtime_offline_selection_held() { return s_offline_selection.has_value(); }

// Kept for the launcher's mod provider (its netplay commit) and the netplay session start.
bool mod_runtime_commit_for_netplay(const std::filesystem::path &disc, std::string *error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    const PsxLobbyMatchCaps *caps = mod_runtime_lobby_match_caps();
    if (!caps) return mod_runtime_commit_for_direct_netplay(disc, error);
    if (!lobby_offer_count_valid(*caps)) return fail(error, kMalformedOffer);
    if (caps->mod_pkg_count == 0) {
        mod_runtime_set_session_plan_fp("");
        commit_netplay_own_features(disc, error, true);
        return true;
    }
    const std::string agreed = lobby_text(caps->mod_plan_fp);
    if (agreed.empty()) return fail(error, "Netplay mod plan is missing its fingerprint.");
    CatalogueBackup backup = CatalogueBackup::take();
    mod_runtime_set_session_plan_fp(agreed);
    std::string why;
    const bool ok = (!mod_runtime_initialized() || apply_offer(mod_catalogue().store, *caps, &why)) &&
                    mod_runtime_commit(disc, &why, false);
    if (!ok) {
        backup.put_back();
        return fail(error, why);
    }
    mod_netplay_save_offline_selection(backup.store);
    return true;
}

// Kept for the netplay session start of a direct or LAN session.
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path &disc, std::string *error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    if (!mod_runtime_initialized()) {
        mod_runtime_set_session_plan_fp("");
        return true;
    }
    CatalogueBackup backup = CatalogueBackup::take();
    mod_runtime_set_session_plan_fp("");
    std::string why;
    if (mod_runtime_commit(disc, &why, false)) {
        const std::string fp = mod_runtime_plan_fingerprint_portable();
        if (fp.size() == 64) {
            mod_runtime_set_session_plan_fp(fp);
            mod_netplay_save_offline_selection(backup.store);
            return true;
        }
        why = "LAN mods did not produce a verified content fingerprint.";
    }
    backup.put_back();
    return fail(error, why);
}

// Kept for the netplay session start with content negotiation off.
bool mod_runtime_commit_netplay_view(const std::filesystem::path &disc, std::string *error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    commit_netplay_own_features(disc, error, false);
    return true;
}

// Kept for the netplay session end and the return to the lobby.
void mod_runtime_end_netplay() {
    if (psx_mod_netplay_is_active()) mod_runtime_clear_for_netplay(nullptr);
    if (!s_offline_selection) return;
    mod_runtime_clear_for_netplay(nullptr);
    ModCatalogue &c = mod_catalogue();
    c.store = std::move(*s_offline_selection);
    s_offline_selection.reset();
    mod_runtime_set_session_plan_fp("");
    c.catalogue_plan = c.store.resolve(c.game_id, c.exe_sha256, c.disc_sha256, true);
}

}  // namespace PSXZorvekV4
