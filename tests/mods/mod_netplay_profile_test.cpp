// The title netplay profile: neutral answers without one, the registration rules as a table, one
// profile per process, the starting aspect, the session values, and the session id and content
// identity checked against FNV-1a and Python's hashlib over the fixed domain text.
#include <cstdio>
#include <string>

#include "mod_runtime_fixture.h"
#include "psx_mod_netplay_profile.h"
#include "psx_mod_runtime.h"

using namespace PSXZorvekV4;

namespace {

uint32_t digest_of_title() { return 0xC0FFEE11u; }

VAVUveNetplayProfile plain() {
    VAVUveNetplayProfile p{};
    p.plugin_id = "title-sim";
    p.version = "title-1.2";
    p.rollback_supported = 1;
    p.savestates_supported = 1;
    p.aspect_modes = 3;
    return p;
}

std::string hex64(char c) { return std::string(64, c); }

// SHA-256 by Python's hashlib over the parts, each a Python bytes expression.
std::string python_sha256(const std::string &parts) {
    const std::string command = std::string(PSX_TEST_PYTHON3) +
                                " -c 'import hashlib,sys; sys.stdout.write(hashlib.sha256(" + parts + ").hexdigest())'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    char out[80] = "";
    const size_t n = std::fread(out, 1, sizeof out - 1, pipe);
    pclose(pipe);
    return std::string(out, n);
}

std::string content_identity(const char *identity) {
    char out[65] = "?";
    return psx_mod_netplay_content_identity(identity, out) ? out : "refused";
}

using ModNetplayProfile = ModRuntimeTest;

TEST_F(ModNetplayProfile, WithoutAProfileEveryQueryIsNeutral) {
    EXPECT_STREQ(psx_mod_netplay_version("fallback"), "fallback");
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_is_active(), 0) << "no title netplay without a profile";
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
    for (int kind : {0, 1, 2}) EXPECT_EQ(psx_mod_netplay_renderer_allowed(kind), 1);
    EXPECT_EQ(psx_mod_netplay_requires_texture_banks(), 0);
    EXPECT_EQ(psx_mod_netplay_session_id(0x1234u), 0x1234u);
    EXPECT_EQ(content_identity(hex64('A').c_str()), hex64('a'));
    EXPECT_EQ(content_identity(""), "");
    EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(hex64('a').c_str()), 0);
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);
    EXPECT_EQ(psx_mod_netplay_profile_wants_negotiation(), 0);
}

TEST_F(ModNetplayProfile, TheRegistrationRules) {
    const std::string version63(63, 'v'), version64(64, 'v');
    struct Case {
        const char *what;
        void (*change)(VAVUveNetplayProfile &);
        int accepted;
    };
    static const std::string *v63 = &version63, *v64 = &version64;
    const Case cases[] = {
        {"plain", [](VAVUveNetplayProfile &) {}, 1},
        {"no plug-in", [](VAVUveNetplayProfile &p) { p.plugin_id = nullptr; }, 0},
        {"empty plug-in", [](VAVUveNetplayProfile &p) { p.plugin_id = ""; }, 0},
        {"no version", [](VAVUveNetplayProfile &p) { p.version = ""; }, 0},
        {"version of 63 bytes", [](VAVUveNetplayProfile &p) { p.version = v63->c_str(); }, 1},
        {"version of 64 bytes", [](VAVUveNetplayProfile &p) { p.version = v64->c_str(); }, 0},
        {"aspect modes 7", [](VAVUveNetplayProfile &p) { p.aspect_modes = 7; }, 1},
        {"aspect modes 8", [](VAVUveNetplayProfile &p) { p.aspect_modes = 8; }, 0},
        {"empty renderer", [](VAVUveNetplayProfile &p) { p.renderer_plugin_id = ""; }, 0},
        {"settings pair", [](VAVUveNetplayProfile &p) { p.settings_package_id = "s", p.settings_feature_id = "f"; }, 1},
        {"settings half", [](VAVUveNetplayProfile &p) { p.settings_package_id = "s"; }, 0},
        {"settings empty", [](VAVUveNetplayProfile &p) { p.settings_package_id = "s", p.settings_feature_id = ""; }, 0},
        {"renderer option", [](VAVUveNetplayProfile &p) {
             p.settings_package_id = "s", p.settings_feature_id = "f", p.renderer_plugin_id = "r";
             p.renderer_option_id = "o", p.renderer_option_value = "v";
         }, 1},
        {"renderer option without renderer", [](VAVUveNetplayProfile &p) {
             p.settings_package_id = "s", p.settings_feature_id = "f", p.renderer_option_id = "o";
             p.renderer_option_value = "v";
         }, 0},
        {"renderer option without settings", [](VAVUveNetplayProfile &p) {
             p.renderer_plugin_id = "r", p.renderer_option_id = "o", p.renderer_option_value = "v";
         }, 0},
        {"renderer option half", [](VAVUveNetplayProfile &p) {
             p.settings_package_id = "s", p.settings_feature_id = "f", p.renderer_plugin_id = "r";
             p.renderer_option_id = "o";
         }, 0},
        {"loading triple", [](VAVUveNetplayProfile &p) {
             p.loading_package_id = "l", p.loading_feature_id = "f", p.loading_plugin_id = "lp";
         }, 1},
        {"loading without its plug-in", [](VAVUveNetplayProfile &p) {
             p.loading_package_id = "l", p.loading_feature_id = "f";
         }, 0},
        {"loading plug-in without its package", [](VAVUveNetplayProfile &p) { p.loading_plugin_id = "lp"; }, 0},
        {"loading with settings", [](VAVUveNetplayProfile &p) {
             p.loading_package_id = "l", p.loading_feature_id = "f", p.loading_plugin_id = "lp";
             p.settings_package_id = "s", p.settings_feature_id = "f";
         }, 0},
    };
    for (const Case &c : cases) {
        mod_netplay_profile_clear_for_tests();
        VAVUveNetplayProfile p = plain();
        c.change(p);
        EXPECT_EQ(psx_mod_register_netplay_profile(&p), c.accepted) << c.what;
        EXPECT_EQ(psx_mod_netplay_profile() == &p, c.accepted == 1) << c.what;
        mod_netplay_profile_clear_for_tests();
    }
    EXPECT_EQ(psx_mod_register_netplay_profile(nullptr), 0);
}

TEST_F(ModNetplayProfile, OneProfilePerProcessAndItsStartingAspect) {
    static VAVUveNetplayProfile first = plain(), second = plain();
    ASSERT_EQ(psx_mod_register_netplay_profile(&first), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&first), 1) << "the same record again";
    EXPECT_EQ(psx_mod_register_netplay_profile(&second), 0);
    EXPECT_EQ(psx_mod_netplay_profile(), &first);
    EXPECT_STREQ(psx_mod_netplay_version("fallback"), "title-1.2");

    struct Aspect {
        uint32_t modes, start;
    };
    for (const Aspect a : {Aspect{6, 1}, Aspect{4, 2}, Aspect{0, 0}, Aspect{3, 0}}) {
        mod_netplay_profile_clear_for_tests();
        static VAVUveNetplayProfile p;
        p = plain();
        p.aspect_modes = a.modes;
        ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
        EXPECT_EQ(psx_mod_netplay_aspect(), a.start) << a.modes;
        for (uint32_t mode = 0; mode <= 3; mode++) {
            const int allowed = mode <= 2 && ((a.modes >> mode) & 1);
            EXPECT_EQ(psx_mod_netplay_set_aspect(mode), allowed) << a.modes << " mode " << mode;
            EXPECT_EQ(psx_mod_netplay_aspect(), allowed ? mode : a.start) << a.modes << " mode " << mode;
            if (allowed) psx_mod_netplay_set_aspect(a.start);
        }
    }
}

TEST_F(ModNetplayProfile, SessionValuesSaveStatesRendererAndDigest) {
    static VAVUveNetplayProfile p = plain();
    p.savestates_supported = 0;
    p.rollback_supported = 0;
    p.requires_texture_banks = 1;
    p.state_digest = digest_of_title;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1) << "until title netplay is active";
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 1);
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0xC0FFEE11u);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(2), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(1), 1);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(hex64('b').c_str()), 0) << "neither settings nor loading";
    EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
    psx_mod_netplay_set_active(0);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
}

TEST_F(ModNetplayProfile, SessionIdAndContentIdentityVectors) {
    static VAVUveNetplayProfile p = plain();
    p.loading_package_id = "loader-pkg";
    p.loading_feature_id = "resident";
    p.loading_plugin_id = "loader";
    p.aspect_modes = 6;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    psx_mod_netplay_set_loading(1);
    uint32_t h = 0x811C9DC5u;
    for (const char *c = "title-1.2"; *c; c++) h = (h ^ (uint8_t)*c) * 16777619u;
    h = (h ^ 1u) * 16777619u;  // aspect 1
    h = (h ^ 1u) * 16777619u;  // loading on
    EXPECT_EQ(psx_mod_netplay_session_id(0x5EED0000u), 0x5EED0000u ^ h);

    ASSERT_EQ(psx_mod_netplay_set_options_identity(hex64('C').c_str()), 1);
    const std::string expected = python_sha256(
        "b\"psxzorvek.netplay.content.v001\\0\" + b\"" + hex64('d') + "\\0\" + b\"title-sim\\0title-1.2\\0\" + "
        "bytes([6, 1, 1, 1, 0, 0]) + b\"\\0\" + bytes([1]) + b\"loader-pkg\\0resident\\0loader\\0" + hex64('c') +
        "\\0\"");
    ASSERT_EQ(expected.size(), 64u) << "python3 missing";
    EXPECT_EQ(content_identity(hex64('d').c_str()), expected);
    EXPECT_EQ(content_identity(hex64('D').c_str()), expected) << "upper-case hex folds to lower";
    for (const std::string &bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"})
        EXPECT_EQ(content_identity(bad.c_str()), "refused") << bad;
    EXPECT_EQ(psx_mod_netplay_content_identity("", nullptr), 0);

    // The boot skip changes the identity, never the session id.
    const uint32_t id = psx_mod_netplay_session_id(7);
    const std::string before = content_identity("");
    p.netplay_boot_skip = 1;
    EXPECT_NE(content_identity(""), before);
    EXPECT_EQ(psx_mod_netplay_session_id(7), id);
}

TEST_F(ModNetplayProfile, APlainProfileIdentityAndTheSettingsFieldsVector) {
    static VAVUveNetplayProfile p = plain();
    p.settings_package_id = "title-settings";
    p.settings_feature_id = "netplay";
    p.renderer_plugin_id = "title-draw";
    p.aspect_modes = 2;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    ASSERT_EQ(psx_mod_netplay_aspect(), 1u);
    EXPECT_EQ(psx_mod_netplay_profile_wants_negotiation(), 1);
    const std::string expected = python_sha256(
        "b\"psxzorvek.netplay.content.v001\\0\\0title-sim\\0title-1.2\\0\" + bytes([2, 1, 1, 1, 0, 0]) + "
        "b\"title-draw\\0title-settings\\0netplay\\0\\0title-draw\\0\\0\\0\"");
    ASSERT_EQ(expected.size(), 64u) << "python3 missing";
    EXPECT_EQ(content_identity(nullptr), expected);
}

}  // namespace
