// Which packages take part in a plan and in what order: targets matched by exact text, the
// checks of dependencies, conflicts, constraints, stored values and resolvers, the depth-first
// dependency order, and the stop before any contribution when one of these fails.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "mod_media_fixtures.h"
#include "mod_package_fixtures.h"
#include "mod_plan_fixture.h"

using namespace PSXZorvekV4;

namespace {

using Texts = std::vector<std::string>;

// A feature on by default with a plug-in nothing registered: a plan that reaches the
// contributions reports it, one that stopped earlier does not.
std::string unregistered_plugin_feature() { return mod_test_feature("f", true) + plan_plugin("f", "absent.plugin"); }

// `version` is a requirement, not just a number: ">=2.0.0" is a lower bound, while a plain "2.0.0"
// is not met by an installed 1.0.0.
std::string dependency(const std::string &id, const std::string &version = "*") {
    return "\n[[dependency]]\nid = \"" + id + "\"\nversion = \"" + version + "\"\n";
}

class PlanPackages : public ModPlanTest {};

// The feature is off by default and nothing selects it, so its unregistered plug-in must not be
// reported either.
TEST_F(PlanPackages, WithNothingEnabledThePlanHoldsOnlyTheDisc) {
    disc_package("p", mod_test_feature("f") + plan_plugin("f", "absent.plugin"));
    const ModResolution plan = resolve_plan();
    EXPECT_TRUE(plan.ok);
    EXPECT_TRUE(plan.errors.empty());
    EXPECT_TRUE(plan.packages.empty());
    EXPECT_TRUE(plan.writes.empty() && plan.overlays.empty() && plan.derived_discs.empty() && plan.plugins.empty() &&
                plan.resources.empty() && plan.diagnostics.empty());
    // With no package taking part, the fingerprint covers the disc line alone, its newline
    // included.
    EXPECT_EQ(plan.fingerprint, mod_test_sha256_of_bytes("source_disc=" + kPlanDisc + "\n"));
    EXPECT_EQ(plan.selections, store.selections);
}

// `targets` replaces the default target table of the manifest, and `takes_part` decides which half
// of the test body runs.
struct TargetCase {
    const char *name;
    std::string targets;
    bool takes_part;
};

// Without this, googletest would print the raw bytes of the struct, which say nothing useful in a
// failure message.
void PrintTo(const TargetCase &c, std::ostream *os) { *os << c.name; }

class PlanTargets : public ModPlanTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(PlanTargets, MatchByExactText) {
    const TargetCase &c = GetParam();
    disc_package("p", mod_test_feature("f", true), "", "1.0.0", c.targets);
    const ModResolution plan = resolve_plan();
    if (c.takes_part) {
        // The streamed message is evaluated only when the check fails, so errors[0] is not read
        // for a plan that succeeded.
        EXPECT_TRUE(plan.ok) << plan.errors[0];
        EXPECT_EQ(plan_package_ids(plan), Texts{"p"});
    } else {
        EXPECT_EQ(plan.errors, Texts{"package does not target this game/image: p"});
        expect_no_contributions(plan);
    }
}

// Writes both hash keys in every table, so a case differs from another by values and not by which
// keys are present.
std::string target(const std::string &game, const std::string &exe = "", const std::string &disc = "") {
    return "\n[[target]]\ngame_id = \"" + game + "\"\nexe_sha256 = \"" + exe + "\"\ndisc_sha256 = \"" + disc + "\"\n";
}

std::string upper(std::string text) {
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char &c : text) c = (char)toupper((unsigned char)c);
    return text;
}

// The last case shows that one matching table is enough, even after one that does not match. The
// lambda makes the case name part of the test name, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanTargets,
    ::testing::Values(TargetCase{"every_game_without_hashes", target("*"), true},
                      TargetCase{"this_game_on_this_disc", target(kPlanGame, "", kPlanDisc), true},
                      TargetCase{"another_game", target("OTHER_000.00"), false},
                      TargetCase{"the_disc_hash_in_capitals", target("*", "", upper(kPlanDisc)), false},
                      // The executable's hash is not known to this plan, so no exe hash matches.
                      TargetCase{"an_executable_hash", target("*", std::string(64, 'e')), false},
                      TargetCase{"the_second_target_matching", target("OTHER_000.00") + target("*"), true}),
    [](const auto &i) { return std::string(i.param.name); });

// Both packages are on and each depends on the other, yet one message is expected, for p and not
// for q. The absence of a plug-in error shows that the plan stopped at the cycle.
TEST_F(PlanPackages, ACycleOfTwoIsReportedOnceAtThePackageEnteredFirst) {
    disc_package("p", unregistered_plugin_feature() + dependency("q"));
    disc_package("q", mod_test_feature("g", true) + dependency("p"));
    const ModResolution plan = resolve_plan();
    EXPECT_EQ(plan.errors, Texts{"dependency cycle includes p"});
    expect_no_contributions(plan);
}

// p lists r before q, but the plan takes q first. Going through the ids gives a, then p, whose
// dependencies q and r are placed ahead of it, so the result is a, q, r, p; q and r are not
// repeated when their own turn comes.
TEST_F(PlanPackages, DependenciesComeFirstInIdOrderWhateverTheManifestOrder) {
    disc_package("a", mod_test_feature("f", true));
    disc_package("p", mod_test_feature("f", true) + dependency("r") + dependency("q"));
    disc_package("q", mod_test_feature("f", true));
    disc_package("r", mod_test_feature("f", true));
    ModResolution plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    EXPECT_EQ(plan_package_ids(plan), (Texts{"a", "q", "r", "p"}));

    // Without r, p's requirement stops the plan before p's unavailable plug-in is looked at.
    disc_package("p", unregistered_plugin_feature() + dependency("r") + dependency("q"));
    // r stays installed; switching off its only feature is enough for it not to count as enabled,
    // which is why the message asks for an enabled package.
    set_feature("r", "f", false);
    plan = resolve_plan();
    EXPECT_EQ(plan.errors, Texts{"p requires enabled package r"});
    expect_no_contributions(plan);
}

// The cases are built before any fixture object exists, so `setup` receives the directory and the
// store as arguments and uses the free plan_disc_package instead of the fixture's member. `errors`
// is the complete list, in order.
struct StopCase {
    const char *name;
    std::function<void(const PsxTempDir &, ModPackageManager &)> setup;
    Texts errors;
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class PlanStops : public ModPlanTest, public ::testing::WithParamInterface<StopCase> {};

// Each setup gives p a plug-in that nothing registered. Comparing the whole error list therefore
// also proves the stop: a plan that went on to the contributions would add a message about that
// plug-in.
TEST_P(PlanStops, BeforeAnyContributionWithEveryMessageOfTheChecks) {
    GetParam().setup(dir, store);
    const ModResolution plan = resolve_plan();
    EXPECT_EQ(plan.errors, GetParam().errors);
    expect_no_contributions(plan);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanStops,
    ::testing::Values(
        StopCase{"a_pinned_version_that_is_not_installed",
                 [](const PsxTempDir &dir, ModPackageManager &store) {
                     // Version 1.0.0 is installed while the selection pins 2.0.0; the installed
                     // version is not taken in its place.
                     plan_disc_package(dir, "p", unregistered_plugin_feature());
                     store.selections["p"].version = "2.0.0";
                 },
                 {"selected package/version is not installed: p"}},
        StopCase{"a_dependency_of_a_lower_version",
                 [](const PsxTempDir &dir, ModPackageManager &) {
                     // q is written with the default version 1.0.0, which is below the required
                     // 2.0.0. The message repeats the requirement as the manifest spells it.
                     plan_disc_package(dir, "p", unregistered_plugin_feature() + dependency("q", ">=2.0.0"));
                     plan_disc_package(dir, "q", mod_test_feature("g", true));
                 },
                 {"p requires q >=2.0.0"}},
        StopCase{"a_conflict_reported_by_the_package_that_lists_it",
                 [](const PsxTempDir &dir, ModPackageManager &) {
                     // Only p names the conflict. q says nothing about p, and a single message is
                     // expected.
                     plan_disc_package(dir, "p", unregistered_plugin_feature(), "conflicts = [\"q\"]\n");
                     plan_disc_package(dir, "q", mod_test_feature("g", true));
                 },
                 {"p conflicts with q"}},
        StopCase{"only_the_first_failing_constraint",
                 [](const PsxTempDir &dir, ModPackageManager &) {
                     // x and y are both off, so both constraints fail. The one on g is written
                     // first and is the one reported, although feature f stands before g in the
                     // manifest.
                     plan_disc_package(dir, "p",
                                       unregistered_plugin_feature() + mod_test_feature("g", true) +
                                           mod_test_feature("x") + mod_test_feature("y") +
                                           mod_test_requires_constraint("g", "x") +
                                           mod_test_requires_constraint("f", "y"));
                 },
                 {"p/g: requires Feature x to be enabled"}},
        StopCase{"a_stored_value_no_choice_offers",
                 [](const PsxTempDir &dir, ModPackageManager &store) {
                     plan_disc_package(
                         dir, "p",
                         unregistered_plugin_feature() + mod_test_choice_option("f", "mode", "slow", {"slow", "fast"}) +
                             mod_test_feature("off") + mod_test_choice_option("off", "spare", "a", {"a"}));
                     store.selections["p"].features["f"].values["mode"] = "warp";
                     // The options of a feature that is off are not checked.
                     store.selections["p"].features["off"].values["spare"] = "warp";
                 },
                 {"p/f: invalid value for mode"}},
        StopCase{"a_resolver_nothing_registered",
                 [](const PsxTempDir &dir, ModPackageManager &) {
                     // The fixture cleared the resolver registry, so no built-in name can be
                     // found. The message gives the name without its "builtin:" prefix.
                     plan_disc_package(dir, "p", unregistered_plugin_feature(), "resolver = \"builtin:none\"\n");
                 },
                 {"p: built-in resolver is unavailable: none"}},
        StopCase{"a_requirement_on_a_package_not_installed",
                 [](const PsxTempDir &dir, ModPackageManager &) {
                     // This requirement belongs to feature f and names a feature of the other
                     // package, so its message differs from the one for a missing package
                     // dependency.
                     plan_disc_package(dir, "p",
                                       unregistered_plugin_feature() + mod_test_requirement("f", "absent", "x"));
                 },
                 {"p/f requires absent/x, but package absent is not in this build's mod catalog"}},
        StopCase{"every_problem_of_the_checks_in_order",
                 [](const PsxTempDir &dir, ModPackageManager &) {
                     // p's failures do not hide one another: the missing dependency, the wrong
                     // version of q, the conflict with q and the resolver are all listed. q
                     // matches through its second target, so it adds no message of its own.
                     plan_disc_package(dir, "p",
                                       unregistered_plugin_feature() + dependency("absent") + dependency("q", "2.0.0"),
                                       "conflicts = [\"q\"]\nresolver = \"builtin:none\"\n");
                     plan_disc_package(dir, "q", mod_test_feature("g", true), "", "1.0.0",
                                       target("OTHER_000.00") + target("*"));
                     // z comes last by id, yet its message is expected first: targets are checked
                     // for the packages before p's dependencies are looked at.
                     plan_disc_package(dir, "z", mod_test_feature("g", true), "", "1.0.0", target("OTHER_000.00"));
                 },
                 {"package does not target this game/image: z", "p requires enabled package absent",
                  "p requires q 2.0.0", "p conflicts with q", "p: built-in resolver is unavailable: none"}}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
