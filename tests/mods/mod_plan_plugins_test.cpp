// The plug-ins of a plan: registered ids only, in their order with their netplay flags, one
// activation for an id a feature names twice, and a refusal for an id of two owners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mod_package_fixtures.h"
#include "mod_plan_fixture.h"

using namespace PSXZorvekV4;

namespace {

using Texts = std::vector<std::string>;

// Does nothing, because these tests need only ids that are registered.
void activate() {}

class PlanPlugins : public ModPlanTest {
protected:
    // The base SetUp clears the plug-in registry, so it has to run before the two registrations.
    void SetUp() override {
        ModPlanTest::SetUp();
        ASSERT_TRUE(mod_register_activation_plugin("helper", activate));
        ASSERT_TRUE(mod_register_activation_plugin("other", activate));
    }
};

// The order -1 moves `other` ahead of `helper`, which is written first and has no order key. The
// mode stays at its default "slow", so the plug-in conditional on "fast" is dropped and its
// missing registration causes no error.
TEST_F(PlanPlugins, StandInTheirOrderAndOnceForOneFeature) {
    disc_package("a", mod_test_feature("f", true) + mod_test_choice_option("f", "mode", "slow", {"slow", "fast"}) +
                          plan_plugin("f", "helper", "netplay = \"local_view\"\n") +
                          plan_plugin("f", "other", "order = -1\nnetplay = \"host_output\"\n") +
                          // Named again with other flags: still the first one.
                          plan_plugin("f", "helper", "netplay = \"input\"\n") +
                          plan_plugin("f", "absent.plugin", "when = { mode = \"fast\" }\n"));
    const ModResolution plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    EXPECT_EQ(plan_plugin_texts(plan), (Texts{"a/f other", "a/f helper"}));
    EXPECT_TRUE(plan.plugins[0].netplay_host_output);
    EXPECT_FALSE(plan.plugins[0].netplay_local_view || plan.plugins[0].netplay_input ||
                 plan.plugins[0].netplay_host_only);
    EXPECT_TRUE(plan.plugins[1].netplay_local_view);
    // The flags of the repeated entry are not merged into the first one.
    EXPECT_FALSE(plan.plugins[1].netplay_input);
}

// An owner is a package and feature together, so a/g collides with a/f inside one package. b/f is
// also reported against a/f, the first owner, and not against the refused a/g. Its valid plug-in
// `other` does not survive, since the whole plan is refused.
TEST_F(PlanPlugins, AnIdOfTwoOwnersIsRefusedInTheSecond) {
    disc_package("a", mod_test_feature("f", true) + mod_test_feature("g", true) + plan_plugin("f", "helper") +
                          plan_plugin("g", "helper"));
    disc_package("b", mod_test_feature("f", true) + plan_plugin("f", "helper") + plan_plugin("f", "other"));
    const ModResolution plan = resolve_plan();
    EXPECT_EQ(plan_diagnostic_texts(plan),
              (Texts{"a/g collides at plugin:helper with a/f | plugin:helper | a/g | a/f",
                     "b/f collides at plugin:helper with a/f | plugin:helper | b/f | a/f"}));
    // Each collision appears twice in the plan, as a structured diagnostic and as plain error
    // text.
    EXPECT_EQ(plan.errors, (Texts{"a/g collides at plugin:helper with a/f", "b/f collides at plugin:helper with a/f"}));
    expect_no_contributions(plan);
}

}  // namespace
