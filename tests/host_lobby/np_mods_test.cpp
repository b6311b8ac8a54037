// The mods of a room over a fake mod provider: whether an offered package is usable here, the
// mod plan's refusals, the feature texts it gathers, the offer of the installed mods and the
// records of the room's mods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_settings.h"
#include "launcher_fakes.h"
#include "lobby_services_internal.h"
#include "mod_runtime_internal.h"
#include "psx_mod_netplay_profile.h"

namespace {

PsxLobbyModPkg offered(const char *id, const char *ver) {
    PsxLobbyModPkg p{};
    std::snprintf(p.id, sizeof p.id, "%s", id);
    std::snprintf(p.ver, sizeof p.ver, "%s", ver);
    return p;
}

class NetplayMods : public testing::Test {
protected:
    void SetUp() override { ae_mod_set_provider_for_test(&provider.table); }
    void TearDown() override {
        ae_mod_set_provider_for_test(nullptr);
        PSXZorvekV4::mod_netplay_profile_clear_for_tests();
        psx_lobby_set_mod_offer(nullptr);
        host_settings_reset_for_test();
        ae_np_reset_for_test();
    }
    // Packages p0..p{n-1}, each enabled with one enabled feature f{i}.
    void enabled_packages(int n) {
        std::vector<FakeModPackage> packages;
        for (int i = 0; i < n; ++i) {
            const std::string id = "p" + std::to_string(i);
            packages.push_back({id, "1.0", "Package " + std::to_string(i), 1});
            provider.features.push_back({id, "f" + std::to_string(i), "Feature", 0, 1});
        }
        provider.serve_packages(packages, false);
    }
    FakeModProvider provider{{}};
};

// 94 bytes, then a 2-byte character across the end of the 96-byte status.
const std::string kLongNote = std::string(94, 'x') + "\xC3\xA9 on this disc";

struct Installed {
    const char *name;
    const char *id, *ver;
    int usable;
    const char *status;
};
class NetplayModsInstalled : public NetplayMods, public testing::WithParamInterface<Installed> {};

TEST_P(NetplayModsInstalled, AnOfferedPackageIsUsableOnlyAtAnInstalledVersion) {
    provider.serve_packages({{"hud", "1.1", "HUD", 1, 0, "", {"1.0", "1.1"}},
                             {"bad", "2.0", "Bad", 1, 1, "made for the PAL disc", {"2.0"}},
                             {"odd", "1.0", "Odd", 1, 1, "", {"1.0"}},
                             {"long", "1.0", "Long", 1, 1, kLongNote, {"1.0"}}},
                            true);
    const Installed &t = GetParam();
    char status[96] = "stale";
    EXPECT_EQ(ae_mod_pkg_installed(offered(t.id, t.ver), status), t.usable);
    EXPECT_STREQ(status, t.status);
}

const Installed kInstalled[] = {
    {"NoId", "", "1.0", 0, ""},
    {"NotInTheCatalogue", "zzz", "1.0", 0, "not installed"},
    {"TheSelectedVersion", "hud", "1.1", 1, ""},
    {"AnyVersion", "hud", "", 1, ""},
    {"AnotherInstalledVersion", "hud", "1.0", 1, ""},
    {"VersionMismatch", "hud", "1.2", 0, "version mismatch"},
    {"ImageMismatchWithItsNote", "bad", "2.0", 0, "made for the PAL disc"},
    {"ImageMismatchWithoutNote", "odd", "", 0, "does not match your game image"},
    {"ALongNoteIsCutBeforeACharacterThatDoesNotFit", "long", "1.0", 0, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                                                       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
};
INSTANTIATE_TEST_SUITE_P(Packages, NetplayModsInstalled, testing::ValuesIn(kInstalled),
                         [](const testing::TestParamInfo<Installed> &i) { return std::string(i.param.name); });

TEST_F(NetplayMods, WithoutAVersionListAnotherVersionIsAMismatch) {
    provider.serve_packages({{"hud", "1.1", "HUD", 1}}, false);
    char status[96];
    EXPECT_EQ(ae_mod_pkg_installed(offered("hud", "1.2"), status), 0);
    EXPECT_STREQ(status, "version mismatch");
}

TEST_F(NetplayMods, ThirteenEnabledPackagesWithFeaturesAreRefused) {
    enabled_packages(13);
    PsxLobbyMatchCaps caps{};
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    EXPECT_EQ(ae_np_state().lnch_mod_plan_error, "too many enabled mods for lobby caps");
}

// One package's enabled features by the lengths of their ids; the plan's list of them fills a
// 384-byte field.
struct FeatureList {
    const char *name;
    std::vector<size_t> id_lengths;
    bool refused;
};
class NetplayModsFeatureList : public NetplayMods, public testing::WithParamInterface<FeatureList> {};

TEST_P(NetplayModsFeatureList, TheListHoldsWholeTokensOrThePlanIsRefused) {
    const FeatureList &c = GetParam();
    provider.serve_packages({{"hud", "1.0", "HUD", 1}}, false);
    std::string joined;
    for (size_t i = 0; i < c.id_lengths.size(); ++i) {
        const std::string id(c.id_lengths[i], (char)('a' + i));
        provider.features.push_back({"hud", id, "Feature", 0, 1});
        joined += (i ? "," : "") + id;
    }
    PsxLobbyMatchCaps caps{};
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    if (c.refused) {
        EXPECT_EQ(ae_np_state().lnch_mod_plan_error, "too many enabled mod features for lobby caps");
    } else {
        ASSERT_EQ(caps.mod_pkg_count, 1);
        EXPECT_EQ(std::string(caps.mod_pkgs[0].feats), joined);
        EXPECT_EQ(ae_np_state().lnch_mod_plan_error, "enabled mods did not produce a portable netplay fingerprint")
            << "no mod runtime here verifies the plan";
    }
}

const FeatureList kFeatureLists[] = {
    {"FillsTheFieldToItsLastByte", {95, 95, 95, 95}, false},
    {"ATokenThatWouldBeCutShort", {95, 95, 95, 94, 2}, true},
    {"ATokenAfterAFullList", {95, 95, 95, 95, 1}, true},
};
INSTANTIATE_TEST_SUITE_P(Lengths, NetplayModsFeatureList, testing::ValuesIn(kFeatureLists),
                         [](const testing::TestParamInfo<FeatureList> &i) { return std::string(i.param.name); });

// Every player runs a feature with the options the list names: one that cannot be carried (its
// value holds the list's "+") or a list of options too long for the field refuses the plan.
struct FeatureOptions {
    const char *name;
    std::vector<std::pair<std::string, std::string>> options;
    const char *feats;   // null: refused
};
class NetplayModsFeatureOptions : public NetplayMods, public testing::WithParamInterface<FeatureOptions> {};

TEST_P(NetplayModsFeatureOptions, EveryOptionIsCarriedOrThePlanIsRefused) {
    const FeatureOptions &c = GetParam();
    provider.serve_packages({{"hud", "1.0", "HUD", 1}}, false);
    provider.features.push_back({"hud", "look", "Look", 0, 1, 0, 0, c.options});
    PsxLobbyMatchCaps caps{};
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    if (!c.feats) {
        EXPECT_EQ(ae_np_state().lnch_mod_plan_error, "mod feature options do not fit in lobby caps");
        return;
    }
    ASSERT_EQ(caps.mod_pkg_count, 1);
    EXPECT_STREQ(caps.mod_pkgs[0].feats, c.feats);
}

const FeatureOptions kFeatureOptions[] = {
    {"Carried", {{"size", "big"}, {"edge", "soft"}}, "look=size~big+edge~soft"},
    {"AValueHoldingTheSeparator", {{"size", "big"}, {"tint", "red+blue"}}, nullptr},
    {"TooLongForTheField",
     {{"a", std::string(100, 'w')}, {"b", std::string(100, 'x')}, {"c", std::string(100, 'y')},
      {"d", std::string(100, 'z')}},
     nullptr},
};
INSTANTIATE_TEST_SUITE_P(Options, NetplayModsFeatureOptions, testing::ValuesIn(kFeatureOptions),
                         [](const testing::TestParamInfo<FeatureOptions> &i) { return std::string(i.param.name); });

TEST_F(NetplayMods, AnOfferedNameIsCutBeforeACharacterThatDoesNotFit) {
    ZorvekLauncherCModPackage package{};
    std::snprintf(package.id, sizeof package.id, "%s", "hud");
    const std::string name = std::string(62, 'n') + "\xC3\xA9 deluxe";
    std::snprintf(package.name, sizeof package.name, "%s", name.c_str());
    PsxLobbyModPkg pkg{};
    ae_fill_lobby_mod_pkg_from_package(&pkg, package);
    EXPECT_STREQ(pkg.id, "hud");
    EXPECT_EQ(std::string(pkg.name), std::string(62, 'n'));
}

TEST_F(NetplayMods, WithoutTheFeatureListTheFirstTwelvePackagesAreTakenSilently) {
    enabled_packages(13);
    provider.table.feature_count = nullptr;
    PsxLobbyMatchCaps caps{};
    ae_np_fill_caps_mod_plan(&caps);
    EXPECT_EQ(caps.mod_pkg_count, 12);
    EXPECT_STREQ(caps.mod_pkgs[11].id, "p11");
    EXPECT_EQ(ae_np_state().lnch_mod_plan_error, "enabled mods did not produce a portable netplay fingerprint")
        << "no mod runtime here verifies the plan";
}

TEST_F(NetplayMods, AFailedPlanLeavesNoModsInTheCaps) {
    host_settings_update([](HostSettings &s) { s.netplay_content_negotiation = 1; });
    enabled_packages(13);
    const PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(nullptr);
    EXPECT_EQ(caps.mod_pkg_count, 0);
    EXPECT_EQ(caps.mod_pkgs[0].id[0], 0);
    EXPECT_EQ(caps.mod_plan_fp[0], 0);
    EXPECT_FALSE(ae_np_state().lnch_mod_plan_error.empty());
}

TEST_F(NetplayMods, HostOnlyAndDisabledFeaturesStayOutAndOptionsFollowTheFeature) {
    provider.serve_packages({{"hud", "1.0", "HUD", 1}}, false);
    provider.features = {{"hud", "big", "Big", 0, 1}, {"hud", "off", "Off", 0, 0}, {"hud", "tint", "Tint", 0, 1, 0, 2}};
    provider.table.feature_option_get = [](void *, const char *, const char *feature, int i,
                                           ZorvekLauncherCModOption *out) {
        if (std::string(feature) != "tint" || i > 1) return 0;
        *out = ZorvekLauncherCModOption{};
        std::snprintf(out->id, sizeof out->id, "%s", i == 0 ? "hue" : "");
        std::snprintf(out->value, sizeof out->value, "%s", "red");
        return 1;
    };
    PsxLobbyMatchCaps caps{};
    ae_np_fill_caps_mod_plan(&caps);
    ASSERT_EQ(caps.mod_pkg_count, 1);
    EXPECT_STREQ(caps.mod_pkgs[0].feats, "big,tint=hue~red") << "an option without an id is skipped";
}

TEST_F(NetplayMods, TheSettingsRouteNamesWhatIsMissing) {
    VAVUveNetplayProfile profile{};
    profile.plugin_id = "test.title";
    profile.version = "1.0";
    profile.rollback_supported = 1;
    profile.savestates_supported = 1;
    profile.settings_package_id = "title.settings";
    profile.settings_feature_id = "rules";
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    PsxLobbyMatchCaps caps{};
    provider.serve_packages({{"hud", "1.0", "HUD", 1}}, false);
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    EXPECT_EQ(ae_np_state().lnch_mod_plan_error, "Title netplay settings package is unavailable");
    provider.serve_packages({{"title.settings", "1.0", "Title", 1}}, false);
    provider.features = {{"title.settings", "other", "Other", 0, 1}};
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    EXPECT_EQ(ae_np_state().lnch_mod_plan_error, "Title netplay settings feature is unavailable");
}

TEST_F(NetplayMods, TheOfferListsEachInstalledVersionOnlyWithContentNegotiation) {
    provider.serve_packages({{"hud", "1.1", "HUD", 1, 0, "", {"1.0", "", "1.1"}}, {"", "1.0", "No id", 1}}, true);
    ae_np_refresh_mod_offer();
    EXPECT_EQ(psx_lobby_mod_offer()->enabled, 0) << "negotiation off: no offer";
    host_settings_update([](HostSettings &s) { s.netplay_content_negotiation = 1; });
    ae_np_refresh_mod_offer();
    const PsxLobbyModOffer &o = *psx_lobby_mod_offer();
    EXPECT_EQ(o.enabled, 1);
    ASSERT_EQ(o.count, 2);
    EXPECT_STREQ(o.pkgs[0].ver, "1.0");
    EXPECT_STREQ(o.pkgs[1].ver, "1.1");
    EXPECT_STREQ(o.pkgs[1].name, "HUD");
}

TEST_F(NetplayMods, ARoomsModRecordSaysWhyItIsNotInstalled) {
    provider.serve_packages({{"hud", "1.1", "HUD", 1, 0, "", {"1.1"}}}, true);
    PsxLobbyMatchCaps caps{};
    caps.present = 1;
    caps.mod_pkg_count = 2;
    caps.mod_pkgs[0] = offered("hud", "1.2");
    caps.mod_pkgs[0].size = 77;
    std::string feats(300, 'x');
    std::snprintf(caps.mod_pkgs[0].feats, sizeof caps.mod_pkgs[0].feats, "%s", feats.c_str());
    caps.mod_pkgs[1] = offered("hud", "1.1");
    psx_lobby_set_local_match_caps(&caps);
    EXPECT_EQ(ae_np_lobby_mods_count(nullptr), 2);
    EXPECT_EQ(ae_np_lobby_mods_missing(nullptr), 1);
    ZorvekLauncherCNetplayLobbyMod m;
    ASSERT_EQ(ae_np_lobby_mods_get(nullptr, 0, &m), 1);
    EXPECT_EQ(m.installed, 0);
    EXPECT_STREQ(m.status, "version mismatch");
    EXPECT_EQ(m.size, 77u);
    EXPECT_EQ(std::string(m.feats), feats.substr(0, 191));
    EXPECT_EQ(ae_np_lobby_mods_get(nullptr, 2, &m), 0);
    EXPECT_EQ(ae_np_lobby_mods_get(nullptr, 0, nullptr), 0);
    psx_lobby_set_local_match_caps(nullptr);
    EXPECT_EQ(ae_np_lobby_mods_count(nullptr), 0);
}

}  // namespace
