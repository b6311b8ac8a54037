// The netplay commit under the title netplay profile: the plan holds the title's own plug-ins
// only, with the settings feature's options (or the loading choice) agreed through the room's
// offer and named by the settings fingerprint. The settings fingerprint's domain line is fixed:
// every machine that plays together uses the same text. Main thread.
#include <cstdio>
#include <cstring>

#include "mod_disc_digests.h"
#include "mod_disc_state.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_internal.h"
#include "psx_hex.h"
#include "psx_mod_netplay_profile.h"
#include "psx_mod_runtime.h"
#include "psx_sha256.h"

namespace PSXZorvekV4 {
namespace {

// 23 characters and the newline.
constexpr char kSettingsDomainLine[] = "psxzorvek.settings.v001\n";
// The count is 23 characters, the newline and the terminating zero, 25 in all. The line is hashed
// into the settings fingerprint, so a changed text makes this machine disagree with the other
// players; the assertion stops an edit that changes the length.
static_assert(sizeof kSettingsDomainLine == 25);

// Records the message in the catalogue and, when error is not null, for the caller too. The
// constant false lets a check refuse with a single return statement.
bool fail(std::string *error, const std::string &message) {
    mod_catalogue().error = message;
    if (error) *error = message;
    return false;
}

std::string sha256_hex(const std::string &text) {
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    return psx_hex_string(digest, sizeof digest);
}

// The result points into package.features, so it holds only while that package is neither changed
// nor destroyed. Null means that no feature has this id.
const ModFeature *feature_of(const ModPackage &package, const std::string &id) {
    for (const ModFeature &f : package.features)
        if (f.id == id) return &f;
    return nullptr;
}

// The room's settings offer applied to the copy: one package, the settings package at the
// selected version, one token naming the settings feature.
bool apply_settings_offer(const VAVUveNetplayProfile &p, const PsxLobbyMatchCaps &caps, const ModPackage &package,
                          ModPackageManager &copy, std::string *error) {
    const std::string sp = p.settings_package_id, sf = p.settings_feature_id;
    // The reference is bound before the count is known, but its fields are read only after exactly
    // one package was found, since the count stands first in the condition.
    const PsxLobbyModPkg &offer = caps.mod_pkgs[0];
    if (caps.mod_pkg_count != 1 || lobby_text(offer.id) != sp || lobby_text(offer.ver) != package.version)
        return fail(error, "Title netplay profile accepts only its declared settings package");
    const std::string feats = lobby_text(offer.feats);
    std::string token_feature, options;
    feat_token_split(feats, token_feature, options);
    // A comma means more than one feature token, so it refuses the offer even when the first token
    // names the right feature.
    if (feats.find(',') != std::string::npos || token_feature != sf)
        return fail(error, "Title netplay profile accepts only its declared settings feature");
    // The copy starts with this player's own option values. They are dropped so that a value the
    // offer leaves out cannot slip in from this machine and change the fingerprint.
    copy.selections[sp].features[sf].values.clear();
    std::string why;
    if (!feat_csv_apply_options(copy, sp, sf, feats.c_str(), &why)) return fail(error, why);
    return true;
}

// The loading plan: the loading selection as the room offers it, resolved to nothing but the
// loading plug-in (resident loading) or to nothing at all; identity is its fingerprint.
bool prepare_loading(const VAVUveNetplayProfile &p, const PsxLobbyMatchCaps *caps, const std::filesystem::path &disc,
                     ModPackageManager &selection, bool &resident, std::string &identity, std::string *error) {
    ModCatalogue &c = mod_catalogue();
    const std::string lp = p.loading_package_id, lf = p.loading_feature_id;
    selection = title_loading_selection(c.store);
    std::string why;
    // With null caps the local loading choice stands. Otherwise the room decides: one offered
    // package turns the feature on at the offered version, and none turns it off, whatever this
    // player had chosen.
    if (caps) {
        if (caps->mod_pkg_count > 1) return fail(error, "Unsupported mod in the title netplay loading plan");
        if (caps->mod_pkg_count == 1) {
            const PsxLobbyModPkg &offer = caps->mod_pkgs[0];
            if (lobby_text(offer.id) != lp || lobby_text(offer.feats) != lf)
                return fail(error, "Unsupported mod in the title netplay loading plan");
            if (!selection.select_version(lp, lobby_text(offer.ver), &why)) return fail(error, why);
        }
        if (!selection.set_feature_enabled(lp, lf, caps->mod_pkg_count == 1, &why)) return fail(error, why);
    }
    resident = selection.feature_enabled(lp, lf);
    mod_disc_state().measured_disc_path = disc;
    // The old digest is dropped before the new measurement, because the plan below is resolved
    // against this value and must not be matched to another disc.
    c.disc_sha256.clear();
    if (!measured_disc_digest(disc, c.disc_sha256, &why)) return fail(error, why);
    const ModResolution plan = selection.resolve(c.game_id, c.exe_sha256, c.disc_sha256, false);
    // Resident loading passes only with exactly one plug-in, the profile's own, registered on this
    // machine; otherwise the plan must hold no plug-in. The test after it also refuses an option
    // that brings a write, overlay, derived disc or resource.
    const bool plugins_ok = resident ? plan.plugins.size() == 1 && plan.plugins[0].id == p.loading_plugin_id &&
                                           mod_plugin_registered(p.loading_plugin_id)
                                     : plan.plugins.empty();
    if (!plan.ok || !plan.writes.empty() || !plan.overlays.empty() || !plan.derived_discs.empty() ||
        !plan.resources.empty() || !plugins_ok)
        return fail(error, "Title loading option must resolve to its native plugin");
    // A fingerprint is compared only when a package is offered. With none, the feature was
    // switched off above and the plan has already been checked to hold no plug-ins.
    if (caps && caps->mod_pkg_count == 1 && plan.fingerprint != lobby_text(caps->mod_plan_fp))
        return fail(error, "Title loading option differs from the host's verified plan");
    identity = plan.fingerprint;
    return true;
}

// The title settings selection of the settings feature into plan.selections and its
// fingerprint appended (empty without a settings package); caps may be null.
bool prepare_profile_settings(const VAVUveNetplayProfile &p, const PsxLobbyMatchCaps *caps, ModResolution &plan,
                              std::string &fingerprint, std::string *error) {
    if (!mod_runtime_initialized()) return fail(error, "Title netplay settings catalog is not initialized");
    fingerprint.clear();
    // A profile without a settings package succeeds with an empty fingerprint and leaves the plan
    // untouched.
    if (!p.settings_package_id) return true;
    const ModCatalogue &c = mod_catalogue();
    const std::string sp = p.settings_package_id, sf = p.settings_feature_id;
    const ModPackage *package = c.store.selected_package(sp);
    if (!package || !feature_of(*package, sf)) return fail(error, "Title netplay settings feature is not installed");
    // Changes go to a copy, so the player's stored selection stays as it was on success and on
    // failure alike. The package pointer still refers to the catalogue's store, not to the copy.
    ModPackageManager copy = c.store;
    std::string why;
    if (!copy.set_feature_enabled(sp, sf, true, &why)) return fail(error, why);
    if (caps && caps->mod_pkg_count > 0) {
        if (!apply_settings_offer(p, *caps, *package, copy, error)) return false;
    } else {
        // Without an offer the player's own values go through the copy's setter again, so a value
        // it refuses ends the preparation with the setter's reason.
        for (const ModOption &o : package->options)
            if (o.feature == sf && !copy.set_feature_option(sp, sf, o.id, c.store.feature_option_value(sp, sf, o.id), &why))
                return fail(error, why);
    }
    ModSelection recorded;
    recorded.version = package->version;
    ModFeatureSelection &feature = recorded.features[sf];
    feature.enabled = true;
    feature.explicitly_set = true;
    // The values are read back from the copy for every option of the feature, including those an
    // offer did not name, so the hash covers the full option list.
    for (const ModOption &o : package->options)
        if (o.feature == sf) feature.values[o.id] = copy.feature_option_value(sp, sf, o.id);
    plan.selections[sp] = recorded;
    // For package a, version 1.0, feature f and option x set to 2, the hashed text is the domain
    // line followed by the lines a, 1.0, f and x=2. The order of the options is part of the text,
    // so it has to be the same on every machine.
    std::string text = std::string(kSettingsDomainLine) + sp + "\n" + recorded.version + "\n" + sf + "\n";
    for (const auto &[option, value] : feature.values) text += option + "=" + value + "\n";
    fingerprint += sha256_hex(text);
    return true;
}

}  // namespace

// Kept for the room creation, which offers it as the plan fingerprint of a settings offer.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps *caps, std::string &fingerprint,
                                              std::string *error) {
    fingerprint.clear();
    const VAVUveNetplayProfile *p = psx_mod_netplay_profile();
    if (!p || !p->settings_package_id || !caps || !caps->present || caps->mod_pkg_count != 1)
        return fail(error, "Title netplay settings offer is missing");
    // The commit runs the same preparation, so an offered fingerprint and the one it is compared
    // with are built from the same text. Only the fingerprint is wanted here; the plan is thrown
    // away.
    ModResolution scratch;
    return prepare_profile_settings(*p, caps, scratch, fingerprint, error);
}

bool mod_runtime_commit_netplay(const std::filesystem::path &disc, std::string *error) {
    mod_runtime_clear_for_netplay(nullptr);
    const VAVUveNetplayProfile *p = psx_mod_netplay_profile();
    // Having no title profile is not an error: the caller gets success, and no title plan is
    // installed.
    if (!p) {
        if (error) error->clear();
        return true;
    }
    if (!mod_runtime_initialized() || !mod_plugin_registered(p->plugin_id))
        return fail(error, "Title netplay simulation plugin is not registered");
    const PsxLobbyMatchCaps *caps = mod_runtime_lobby_match_caps();
    if (caps && !lobby_offer_count_valid(*caps)) return fail(error, kMalformedOffer);
    const bool offered = caps && caps->mod_pkg_count > 0;
    ModCatalogue &c = mod_catalogue();
    ModResolution plan;
    ModPackageManager loading_selection = c.store;
    bool resident = false;
    std::string identity;
    // The two ways exclude each other. With a loading plug-in the identity is the loading plan's
    // fingerprint, the settings are not prepared and plan.selections stays empty.
    if (p->loading_plugin_id) {
        if (!prepare_loading(*p, caps, disc, loading_selection, resident, identity, error)) return false;
    } else {
        if (!prepare_profile_settings(*p, caps, plan, identity, error)) return false;
        if (p->settings_package_id && offered && identity != lobby_text(caps->mod_plan_fp))
            return fail(error, "Title netplay settings fingerprint does not match the host offer");
    }
    // The option is looked up against the new plan, so the agreed value decides and not the one
    // this player saved. This has to come after the settings were prepared.
    const bool renderer_called =
        p->renderer_option_id && c.store.feature_option_value(plan, p->settings_package_id, p->settings_feature_id,
                                                              p->renderer_option_id) == p->renderer_option_value;
    const bool renderer = p->renderer_plugin_id && (psx_mod_netplay_aspect() != 0 || renderer_called);
    if (renderer && !mod_plugin_registered(p->renderer_plugin_id))
        return fail(error, "Title netplay renderer plugin is not registered");
    if (!p->settings_package_id && !p->loading_plugin_id && offered)
        return fail(error, "Title netplay profile does not accept package mod plans");
    // This is the last step that can refuse. What follows changes shared state and installs the
    // plan, so a new check belongs above it.
    if (!psx_mod_netplay_set_options_identity(identity.c_str()))
        return fail(error, "Title netplay settings identity is invalid");
    if (p->loading_plugin_id) psx_mod_netplay_set_loading(resident);

    plan.ok = true;
    // With neither settings nor a loading plug-in there is no identity, and the profile's version
    // names the plan. Otherwise the content identity does, in a buffer of 64 characters and the
    // terminating zero.
    if (identity.empty()) {
        plan.fingerprint = p->version;
    } else {
        char content[65];
        psx_mod_netplay_content_identity("", content);
        plan.fingerprint = content;
    }
    ModResolution::Plugin simulation;
    simulation.id = p->plugin_id;
    // The profile's ids may be null, and a std::string must not be built from a null pointer.
    simulation.package = p->settings_package_id ? p->settings_package_id : "";
    simulation.feature = p->settings_feature_id ? p->settings_feature_id : "";
    plan.plugins.push_back(simulation);
    if (renderer) {
        ModResolution::Plugin drawing;
        drawing.id = p->renderer_plugin_id;
        plan.plugins.push_back(drawing);
    }
    mod_disc_state().measured_disc_path = disc;
    mod_runtime_state_install(std::move(plan), false);

    if (p->loading_plugin_id) {
        // The offline selection has to be saved before the next line replaces the store with the
        // loading selection; afterwards the player's own choices are no longer in it.
        mod_netplay_save_offline_selection(c.store);
        c.store = std::move(loading_selection);
        mod_runtime_set_session_plan_fp(identity);
        std::printf("psxzorvek: title netplay loading = %s\n", resident ? "resident assets" : "original disc loader");
    } else {
        mod_runtime_set_session_plan_fp("");
    }
    psx_mod_netplay_set_active(1);
    c.error.clear();
    if (error) error->clear();
    std::printf("psxzorvek: title netplay profile %s (%s)\n", p->version, p->plugin_id);
    return true;
}

}  // namespace PSXZorvekV4
