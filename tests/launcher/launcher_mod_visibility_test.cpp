// Which mod features and packages the mods pages list.
#include <gtest/gtest.h>

#include <string>

#include "launcher_fakes.h"
#include "launcher_mod_visibility.h"

namespace {

// Checks the rules that decide which mod features and packages are listed, using a small catalogue
// and a provider whose hide flag can be switched. A visible feature is listed either way; a hidden
// one needs hiding to be off and itself enabled. Packages follow a rule of their own, and the
// total count must agree with the feature rule applied one by one.
const std::vector<FakeModFeature> kCatalogue = {
    {"secret", "dev_switch", "Dev switch", 1, 0},  // a package whose only feature is hidden
    {"mixed", "tuning", "Tuning", 1, 1},           // hidden but enabled
    {"mixed", "colour", "Colour", 0, 0},
    {"plain", "hud", "HUD", 0, 1},
};

struct FeatureCase {
    const char *name;
    int hide, hidden, enabled;
    int want_listed, want_concealed;
};

class LauncherModFeature : public ::testing::TestWithParam<FeatureCase> {};

TEST_P(LauncherModFeature, ListedAndConcealed) {
    const FeatureCase &c = GetParam();
    // An empty catalogue is enough, because the feature is passed in directly and the provider
    // adds just its hide flag.
    FakeModProvider p({}, c.hide);
    ZorvekLauncherCModFeature f{};
    f.hidden = c.hidden;
    f.enabled = c.enabled;
    EXPECT_EQ(launcher_mod_feature_listed(&p.table, &f), c.want_listed);
    EXPECT_EQ(launcher_mod_feature_concealed(&p.table, &f), c.want_concealed);
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherModFeature,
                         ::testing::Values(FeatureCase{"visible", 1, 0, 0, 1, 0},
                                           FeatureCase{"hidden_while_hiding", 1, 1, 1, 0, 1},
                                           FeatureCase{"hidden_enabled_shown", 0, 1, 1, 1, 0},
                                           FeatureCase{"hidden_off_stays_out", 0, 1, 0, 0, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(LauncherModVisibility, NullArguments) {
    ZorvekLauncherCModFeature hidden_on{};
    hidden_on.hidden = hidden_on.enabled = 1;
    EXPECT_EQ(launcher_mod_feature_listed(nullptr, nullptr), 0);
    // Without a provider there is no hiding, so a hidden but enabled feature is listed and not
    // concealed.
    EXPECT_EQ(launcher_mod_feature_listed(nullptr, &hidden_on), 1);
    EXPECT_EQ(launcher_mod_feature_concealed(nullptr, &hidden_on), 0);
    EXPECT_EQ(launcher_mod_package_listed(nullptr, "x"), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
}

TEST(LauncherModVisibility, PackagesWhileHiding) {
    FakeModProvider p(kCatalogue, 1);
    EXPECT_EQ(launcher_mod_package_listed(&p.table, "secret"), 0) << "only hidden features";
    EXPECT_EQ(launcher_mod_package_listed(&p.table, "mixed"), 1) << "one visible feature";
    EXPECT_EQ(launcher_mod_package_listed(&p.table, "empty"), 1) << "a package with no features";
    EXPECT_EQ(launcher_mod_package_listed(&p.table, nullptr), 1);
    FakeModProvider shown(kCatalogue, 0);
    // With hiding off the package appears even though its one feature is hidden, disabled and so
    // not listed itself.
    EXPECT_EQ(launcher_mod_package_listed(&shown.table, "secret"), 1);
    FakeModProvider none({}, 1);
    // No feature of this package is found, so it counts as one without features and stays listed.
    EXPECT_EQ(launcher_mod_package_listed(&none.table, "secret"), 1);
}

TEST(LauncherModVisibility, CountAgreesWithTheFeatureRule) {
    for (int hide = 0; hide <= 1; hide++) {
        FakeModProvider p(kCatalogue, hide);
        int sum = 0;
        for (int i = 0; i < p.table.feature_count(p.table.user); i++) {
            ZorvekLauncherCModFeature f{};
            ASSERT_TRUE(p.table.feature_get(p.table.user, i, &f));
            sum += launcher_mod_feature_listed(&p.table, &f);
        }
        EXPECT_EQ(launcher_mod_listed_feature_count(&p.table), sum) << "hide " << hide;
        // While hiding, Colour and HUD remain, giving 2. Otherwise the enabled Tuning joins them
        // for 3, and Dev switch is out in both rounds.
        EXPECT_EQ(sum, hide ? 2 : 3);
    }
}

}  // namespace
