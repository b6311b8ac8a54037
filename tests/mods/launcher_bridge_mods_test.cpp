// The launcher bridge over the mod runtime's own provider and a mods root made here: a package
// found by its exact id, a feature's options text for the lobby, the game record's lobby-view
// switch under a title netplay profile, and its regional fields.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_game_info.h"
#include "launcher_mod_helpers.h"
#include "mod_disc_state.h"
#include "mod_package_fixtures.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_fixture.h"
#include "mod_runtime_session.h"
#include "psx_mod_netplay_profile.h"
#include "psx_mod_runtime.h"
#include "psx_test_tempdir.h"
#include "regional_front_door.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

class LauncherBridgeMods : public ModRuntimeTest {
protected:
    PsxTempDir dir;

    void SetUp() override {
        ModRuntimeTest::SetUp();
        write_package_body(dir, "mods/installed/hud/1.0.0", "hud", "1.0.0",
                           mod_test_feature("look", true) + mod_test_choice_option("look", "size", "big", {"big", "small"}) +
                               mod_test_choice_option("look", "tint", "red+blue", {"red+blue", "red"}) +
                               mod_test_choice_option("look", "edge", "soft", {"soft", "hard"}));
        write_package_body(dir, "mods/installed/hud2/1.0.0", "hud2", "1.0.0", mod_test_feature("f"));
        write_package_body(dir, "mods/installed/hud3/1.0.0", "hud3", "1.0.0",
                           mod_test_feature("g", true) + mod_test_choice_option("g", "size", "big", {"big", "small"}) +
                               mod_test_choice_option("g", "edge", "soft", {"soft", "hard"}));
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(dir.path() / "mods", "GAME", 0x80010000, dir.write("game.exe", "x"), error))
            << error;
        mod_disc_state().measured_disc_path = dir.path() / "game.iso";
    }
    void TearDown() override {
        mod_runtime_set_netplay_lobby_view(false);
        mod_catalogue() = ModCatalogue{};
        mod_disc_state().measured_disc_path.clear();
        regional::catalogue_set_for_test({}, false);
        ModRuntimeTest::TearDown();
    }
    ZorvekLauncherCModFeature feature(const char *package, const char *id) const {
        const ZorvekLauncherCModProvider *p = mod_runtime_launcher_provider();
        ZorvekLauncherCModFeature f{};
        for (int i = 0; i < p->feature_count(p->user); ++i)
            if (p->feature_get(p->user, i, &f) && std::strcmp(f.package_id, package) == 0 && std::strcmp(f.id, id) == 0)
                return f;
        ADD_FAILURE() << "no feature " << package << "/" << id;
        return ZorvekLauncherCModFeature{};
    }
    static ZorvekLauncherCGameInfo fill() {
        ZorvekLauncherCGameInfo info{};
        ae_fill_psx_launcher_game_info(&info, "Sample", nullptr, 2, 0, 0, 1, nullptr, 0);
        return info;
    }
};

struct ByIdCase {
    const char *name;
    const char *id;
    int found;
};

class LauncherBridgePackageById : public LauncherBridgeMods, public testing::WithParamInterface<ByIdCase> {};

TEST_P(LauncherBridgePackageById, OnlyTheExactIdIsFound) {
    const ByIdCase &c = GetParam();
    ZorvekLauncherCModPackage out{};
    ASSERT_EQ(ae_mod_package_get_by_id(c.id, &out), c.found);
    if (c.found) {
        EXPECT_STREQ(out.id, c.id);
        EXPECT_STREQ(out.version, "1.0.0");
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, LauncherBridgePackageById,
                         testing::Values(ByIdCase{"exact", "hud", 1}, ByIdCase{"longer_one", "hud2", 1},
                                         ByIdCase{"other_case", "HUD", 0}, ByIdCase{"prefix", "hu", 0},
                                         ByIdCase{"empty", "", 0}, ByIdCase{"null", nullptr, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

struct OptionsCase {
    const char *name;
    size_t prefill;    // bytes of 'x' already in the text
    const char *want;  // after the prefill
    int whole;         // every option carried
};

class LauncherBridgeFeatureOptions : public LauncherBridgeMods, public testing::WithParamInterface<OptionsCase> {};

TEST_P(LauncherBridgeFeatureOptions, OptionsAreJoinedOrTheTextStaysAsItWas) {
    const OptionsCase &c = GetParam();
    char text[AE_FEATURE_OPTIONS_TEXT] = {};
    std::memset(text, 'x', c.prefill);
    const ZorvekLauncherCModFeature f = feature("hud", "look");
    ASSERT_EQ(f.option_count, 3);
    EXPECT_EQ(ae_append_feature_options(text, mod_runtime_launcher_provider(), f), c.whole);
    EXPECT_EQ(std::string(text), std::string(c.prefill, 'x') + c.want);
}

// "=size~big+edge~soft" is 19 bytes: it fits after 364 bytes (383 and the terminator), not 365.
INSTANTIATE_TEST_SUITE_P(Texts, LauncherBridgeFeatureOptions,
                         testing::Values(OptionsCase{"a_value_with_plus_is_left_out", 4, "=size~big+edge~soft", 0},
                                         OptionsCase{"just_fits", 364, "=size~big+edge~soft", 0},
                                         OptionsCase{"would_pass_384_bytes", 365, "", 0},
                                         OptionsCase{"already_full", 383, "", 0}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(LauncherBridgeMods, EveryOptionCarriedWholeIsTheOnlyWhole) {
    char text[AE_FEATURE_OPTIONS_TEXT] = "g";
    EXPECT_EQ(ae_append_feature_options(text, mod_runtime_launcher_provider(), feature("hud3", "g")), 1);
    EXPECT_STREQ(text, "g=size~big+edge~soft");
}

TEST_F(LauncherBridgeMods, AFeatureWithoutOptionsAddsNothing) {
    char text[AE_FEATURE_OPTIONS_TEXT] = "f";
    EXPECT_EQ(ae_append_feature_options(text, mod_runtime_launcher_provider(), feature("hud2", "f")), 1);
    EXPECT_STREQ(text, "f");
}

struct ProfileCase {
    const char *name;
    bool registered;
    const char *loading_plugin;
    bool offered;
};

class LauncherBridgeLobbyView : public LauncherBridgeMods, public testing::WithParamInterface<ProfileCase> {};

TEST_P(LauncherBridgeLobbyView, TheSwitchFollowsTheTitleProfile) {
    const ProfileCase &c = GetParam();
    VAVUveNetplayProfile profile{};
    profile.plugin_id = "test.title";
    profile.version = "1.0";
    profile.rollback_supported = 1;
    profile.savestates_supported = 1;
    profile.loading_package_id = c.loading_plugin ? "hud" : nullptr;
    profile.loading_feature_id = c.loading_plugin ? "look" : nullptr;
    profile.loading_plugin_id = c.loading_plugin;
    if (c.registered) { ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1); }
    const ZorvekLauncherCGameInfo info = fill();
    if (!c.offered) {
        EXPECT_EQ(info.netplay_service, nullptr);
        return;
    }
    ASSERT_NE(info.netplay_service, nullptr);
    info.netplay_service(7);
    EXPECT_TRUE(mod_runtime_netplay_lobby_view());
    info.netplay_service(0);
    EXPECT_FALSE(mod_runtime_netplay_lobby_view());
}

INSTANTIATE_TEST_SUITE_P(Profiles, LauncherBridgeLobbyView,
                         testing::Values(ProfileCase{"none", false, nullptr, false},
                                         ProfileCase{"without_loading_feature", true, nullptr, false},
                                         ProfileCase{"with_loading_feature", true, "test.loader", true}),
                         [](const auto &i) { return std::string(i.param.name); });

struct RegionalCase {
    const char *name;
    const char *root;  // empty: no catalogue
    bool locked;
    int want_locked;
    const char *want_artwork;  // null: none
};

class LauncherBridgeRegional : public LauncherBridgeMods, public testing::WithParamInterface<RegionalCase> {};

TEST_P(LauncherBridgeRegional, TheLockAndTheArtworkFolderFollowTheCatalogue) {
    const RegionalCase &c = GetParam();
    regional::catalogue_set_for_test(c.root, c.locked);
    const ZorvekLauncherCGameInfo info = fill();
    EXPECT_EQ(info.game_locked, c.want_locked);
    if (c.want_artwork)
        EXPECT_STREQ(info.artwork_path, c.want_artwork);
    else
        EXPECT_EQ(info.artwork_path, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Catalogues, LauncherBridgeRegional,
                         testing::Values(RegionalCase{"none", "", false, 0, nullptr},
                                         RegionalCase{"unlocked", "/pkg", false, 0, "/pkg/artwork"},
                                         RegionalCase{"locked", "/pkg", true, 1, "/pkg/artwork"}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
