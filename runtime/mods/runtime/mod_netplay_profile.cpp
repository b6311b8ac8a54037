// The title netplay profile: the one record a title's plug-in registers for the process, and
// the values chosen for a session (aspect, loading mode, options identity, active flag), with
// every query the session start, the netplay digests, the renderer and save states make. The
// content identity's domain tag is fixed: every peer that must agree uses the same text.
// Main thread.
#include <cstring>
#include <string>

#include "mod_plugin_registrations.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_gpu.h"
#include "mod_runtime_internal.h"
#include "psx_hex.h"
#include "psx_mod_netplay_profile.h"
#include "psx_mod_runtime.h"
#include "psx_mod_snapshot.h"
#include "psx_sha256.h"

namespace {

// 30 characters, fed with its terminating zero.
constexpr char kContentIdentityDomain[] = "psxzorvek.netplay.content.v001";
static_assert(sizeof kContentIdentityDomain == 31);

const VAVUveNetplayProfile *s_profile;
uint32_t s_aspect;
uint32_t s_active;
uint32_t s_loading;
std::string s_options_identity;

bool given(const char *text) { return text && *text; }

bool profile_allowed(const VAVUveNetplayProfile &p) {
    if (!given(p.plugin_id) || !given(p.version) || strnlen(p.version, 64) >= 64 || p.aspect_modes > 7) return false;
    if (p.renderer_plugin_id && !*p.renderer_plugin_id) return false;
    if ((p.settings_package_id != nullptr) != (p.settings_feature_id != nullptr)) return false;
    if (p.settings_package_id && (!*p.settings_package_id || !*p.settings_feature_id)) return false;
    if ((p.renderer_option_id != nullptr) != (p.renderer_option_value != nullptr)) return false;
    if (p.renderer_option_id &&
        (!*p.renderer_option_id || !*p.renderer_option_value || !p.renderer_plugin_id || !p.settings_package_id))
        return false;
    if (p.loading_package_id)
        return given(p.loading_feature_id) && given(p.loading_plugin_id) && !p.settings_package_id;
    return !p.loading_feature_id && !p.loading_plugin_id;
}

// The identity lower-cased into out when it is empty or 64 hex digits.
bool hex_identity(const char *text, std::string &out) {
    out.clear();
    if (!text) return true;
    const size_t n = strnlen(text, 65);
    if (n != 0 && n != 64) return false;
    for (size_t i = 0; i < n; i++) {
        const char c = text[i];
        if (c >= 'A' && c <= 'F') out += (char)(c - 'A' + 'a');
        else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) out += c;
        else return false;
    }
    return true;
}

void feed_text(PsxSha256Ctx &ctx, const char *text) {
    const char *t = text ? text : "";
    psx_sha256_update(&ctx, t, std::strlen(t) + 1);
}

}  // namespace

namespace PSXZorvekV4 {
std::string mod_netplay_profile_refusal(const VAVUveNetplayProfile &profile) {
    if (!profile_allowed(profile)) return "the netplay profile breaks the profile rules";
    if (s_profile && s_profile != &profile) return "another netplay profile is registered";
    return "";
}

void mod_netplay_profile_clear_session() {
    s_active = 0;
    s_loading = 0;
    s_options_identity.clear();
}

void mod_netplay_profile_clear_for_tests() {
    mod_netplay_profile_clear_session();
    s_profile = nullptr;
    s_aspect = 0;
}
}  // namespace PSXZorvekV4

extern "C" {

int psx_mod_register_netplay_profile(const VAVUveNetplayProfile *profile) {
    if (!profile || !profile_allowed(*profile)) return 0;
    if (s_profile) return s_profile == profile;
    s_profile = profile;
    const uint32_t modes = profile->aspect_modes;
    s_aspect = (modes == 0 || (modes & 1u)) ? 0 : (modes & 2u) ? 1 : 2;
    return 1;
}

const VAVUveNetplayProfile *psx_mod_netplay_profile(void) { return s_profile; }

// Kept for the lobby clients, which report it as the game version.
const char *psx_mod_netplay_version(const char *fallback) { return s_profile ? s_profile->version : fallback; }

// Kept for the netplay session start, which turns a rollback request into delay-sync without it.
int psx_mod_netplay_rollback_supported(void) { return !s_profile || s_profile->rollback_supported != 0; }

int psx_mod_netplay_savestates_supported(void) { return !(s_active && s_profile && !s_profile->savestates_supported); }

void psx_mod_netplay_set_active(int on) { s_active = on && s_profile ? 1 : 0; }

int psx_mod_netplay_is_active(void) { return (int)s_active; }

// Kept for the netplay session start, which takes its session id from it.
uint32_t psx_mod_netplay_session_id(uint32_t base) {
    if (!s_profile) return base;
    uint32_t h = 0x811C9DC5u;
    for (const char *c = s_profile->version; *c; c++) h = (h ^ (uint8_t)*c) * 16777619u;
    if (s_profile->aspect_modes) h = (h ^ s_aspect) * 16777619u;
    if (s_profile->loading_plugin_id) h = (h ^ s_loading) * 16777619u;
    return base ^ h;
}

int psx_mod_netplay_set_options_identity(const char *identity) {
    if (!identity) return 0;
    std::string lower;
    if (!*identity) {
        s_options_identity.clear();
        return 1;
    }
    if (!s_profile || (!s_profile->settings_package_id && !s_profile->loading_plugin_id)) return 0;
    if (strnlen(identity, 65) != 64 || !hex_identity(identity, lower)) return 0;
    s_options_identity = lower;
    return 1;
}

int psx_mod_netplay_content_identity(const char *identity, char *out) {
    std::string lower;
    if (!out || !hex_identity(identity, lower)) return 0;
    if (!s_profile) {
        std::memcpy(out, lower.c_str(), lower.size() + 1);
        return 1;
    }
    const VAVUveNetplayProfile &p = *s_profile;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, kContentIdentityDomain, sizeof kContentIdentityDomain);
    feed_text(ctx, lower.c_str());
    feed_text(ctx, p.plugin_id);
    feed_text(ctx, p.version);
    const uint8_t modes = (uint8_t)p.aspect_modes;
    const uint8_t flags[6] = {modes, (uint8_t)(modes ? s_aspect : 0), p.rollback_supported != 0,
                              p.savestates_supported != 0, p.netplay_boot_skip != 0, p.requires_texture_banks != 0};
    psx_sha256_update(&ctx, flags, sizeof flags);
    feed_text(ctx, s_aspect != 0 ? p.renderer_plugin_id : nullptr);
    if (p.settings_package_id) {
        for (const char *t : {p.settings_package_id, p.settings_feature_id, s_options_identity.c_str(),
                              p.renderer_plugin_id, p.renderer_option_id, p.renderer_option_value})
            feed_text(ctx, t);
    }
    if (p.loading_plugin_id) {
        const uint8_t loading = s_loading != 0;
        psx_sha256_update(&ctx, &loading, 1);
        for (const char *t : {p.loading_package_id, p.loading_feature_id, p.loading_plugin_id,
                              s_options_identity.c_str()})
            feed_text(ctx, t);
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    return psx_hex_encode(digest, sizeof digest, out, 65);
}

// Kept for the netplay front end, which sets the aspect from the match's width and height.
int psx_mod_netplay_set_aspect(uint32_t mode) {
    if (mode > 2 || !s_profile || !((s_profile->aspect_modes >> mode) & 1u)) return 0;
    s_aspect = mode;
    return 1;
}

uint32_t psx_mod_netplay_aspect(void) { return s_aspect; }

int psx_mod_netplay_has_state_digest(void) { return s_active && s_profile && s_profile->state_digest; }

uint64_t psx_mod_netplay_state_digest(void) { return psx_mod_netplay_has_state_digest() ? s_profile->state_digest() : 0; }

int psx_mod_netplay_requires_texture_banks(void) { return s_profile && s_profile->requires_texture_banks; }

// Kept for the netplay session start, which refuses a renderer the title does not allow.
int psx_mod_netplay_renderer_allowed(int kind) { return !(psx_mod_netplay_requires_texture_banks() && kind != 1); }

int psx_mod_netplay_loading_feature(const char *package, const char *feature) {
    if (!s_profile || !s_profile->loading_package_id || !package || !feature) return 0;
    return std::strcmp(package, s_profile->loading_package_id) == 0 &&
           std::strcmp(feature, s_profile->loading_feature_id) == 0;
}

void psx_mod_netplay_set_loading(int on) { s_loading = on ? 1 : 0; }

// Kept for the netplay session start, which reports the loading mode agreed for the session.
int psx_mod_netplay_loading(void) { return (int)s_loading; }

}  // extern "C"

// A title whose netplay plan carries settings or a loading choice needs the peers to agree on
// content.
int psx_mod_netplay_profile_wants_negotiation(void) {
    return s_profile && (s_profile->settings_package_id || s_profile->loading_plugin_id);
}

// Under title netplay only the profile's plug-in keeps snapshot state; otherwise the plan's
// packages do, while the plan may act outside netplay view mode.
int mod_runtime_snapshot_package_active(const char *package) {
    using namespace PSXZorvekV4;
    if (!package || !mod_runtime_initialized() || !mod_runtime_plan_active() || mod_runtime_netplay_view()) return 0;
    if (s_active && s_profile) return std::strcmp(package, s_profile->plugin_id) == 0;
    for (const auto &p : mod_runtime_plan().packages)
        if (p && p->id == package) return 1;
    return 0;
}
