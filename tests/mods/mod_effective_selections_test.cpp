// Effective selections in temporary mods roots: features switched on by other packages'
// requirements, with what they need inside their own package; the reports of requirements
// that cannot be met, each once; cycles; requirements that wake in a later pass; and the
// queries over the stored selections.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mod_package_fixtures.h"
#include "mod_package_manager.h"
#include "mod_selection_rules.h"
#include "mod_store_test_fixture.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;

namespace {

using Implicit = std::vector<ModResolution::ImplicitFeature>;
using Diagnostics = std::vector<ModResolution::Diagnostic>;

// "package/feature<-package/feature" per record.
std::vector<std::string> implicit_texts(const Implicit &records) {
    std::vector<std::string> out;
    // Keeps the order of the records, so comparisons also check which feature came on first.
    for (const auto &r : records)
        out.push_back(r.package + "/" + r.feature + "<-" + r.required_by_package + "/" + r.required_by_feature);
    return out;
}

// Both fields are needed: state_in() and the tests treat an entry without explicitly_set as
// leaving the feature at its default.
ModFeatureSelection explicitly(bool enabled) {
    ModFeatureSelection f;
    f.enabled = enabled;
    f.explicitly_set = true;
    return f;
}

// The feature's state in a result: "on", "off" (explicitly), or "-" for no feature selection.
std::string state_in(const std::map<std::string, ModSelection> &result, const std::string &package,
                     const std::string &feature) {
    // "-" does not mean off: a feature on by default with no stored state also gives "-", as a/x
    // does in the later-pass test.
    const auto s = result.find(package);
    if (s == result.end()) return "-";
    const auto f = s->second.features.find(feature);
    if (f == s->second.features.end() || !f->second.explicitly_set) return "-";
    return f->second.enabled ? "on" : "off";
}

class EffectiveSelections : public ModStoreTest {};

// Follows one requirement across packages and one inside the second: a/x needs b/y, and y needs z
// with mode set to fast. Only the first makes an implicit record.
TEST_F(EffectiveSelections, RequiredFeatureIsSwitchedOnWithWhatItNeedsInItsPackage) {
    package("a", mod_test_feature("x") + mod_test_requirement("x", "b", "y"));
    package("b", mod_test_feature("y") + mod_test_feature("z") +
                     mod_test_choice_option("z", "mode", "slow", {"slow", "fast"}) +
                     mod_test_requires_constraint("y", "z", "requires_option = \"mode\"\nrequires_value = \"fast\"\n"));
    scan();
    store.selections["a"].features["x"] = explicitly(true);
    const auto stored = store.selections;
    Implicit implicit;
    Diagnostics diagnostics;
    std::vector<std::string> messages;
    const auto result = store.effective_selections(&implicit, &diagnostics, &messages);
    EXPECT_EQ(implicit_texts(implicit), (std::vector<std::string>{"b/y<-a/x"}));
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(state_in(result, "b", "y"), "on");
    EXPECT_EQ(state_in(result, "b", "z"), "on");
    // The constraint's value replaces z's default, slow.
    EXPECT_EQ(result.at("b").features.at("z").values.at("mode"), "fast");
    EXPECT_EQ(store.selections, stored);  // the stored choices never change
    EXPECT_TRUE(store.feature_implicitly_enabled("b", "y"));
    EXPECT_FALSE(store.feature_implicitly_enabled("b", "z"));  // switched on inside b, by no requirement
    EXPECT_FALSE(store.feature_implicitly_enabled("a", "x"));  // on already
    // feature_enabled() answers from the stored selections, so y reads off here although the
    // result has it on.
    EXPECT_FALSE(store.feature_enabled("b", "y"));
    // Null outputs are allowed.
    EXPECT_EQ(store.effective_selections(nullptr, nullptr, nullptr), result);
}

// Two requirements stay asleep for different reasons: x is off, and w is on but its mode is slow
// where the condition wants fast.
TEST_F(EffectiveSelections, OffFeaturesAndUnmetConditionsRequireNothing) {
    package("a", mod_test_feature("x") + mod_test_feature("w", true) +
                     mod_test_choice_option("w", "mode", "slow", {"slow", "fast"}) +
                     mod_test_requirement("x", "b", "y") +
                     mod_test_requirement("w", "b", "z", "when = { mode = \"fast\" }\n"));
    package("b", mod_test_feature("y") + mod_test_feature("z"));
    scan();
    Implicit implicit;
    Diagnostics diagnostics;
    auto result = store.effective_selections(&implicit, &diagnostics, nullptr);
    EXPECT_TRUE(implicit.empty());
    EXPECT_TRUE(diagnostics.empty());
    // A default-on feature gets no entry of its own, so w being on leaves the result empty.
    EXPECT_TRUE(result.empty());
    // The condition holds once the option has its value: w is on by default, with no
    // explicit state of its own.
    store.selections["a"].features["w"].values["mode"] = "fast";
    result = store.effective_selections(&implicit, nullptr, nullptr);
    EXPECT_EQ(implicit_texts(implicit), (std::vector<std::string>{"b/z<-a/w"}));
    EXPECT_EQ(state_in(result, "b", "y"), "-");
}

// One reason why a/x cannot get its feature from b. The fields shape b's manifest, the requirement
// and b's stored version; `detail` is the text expected after "but ".
struct UnmetCase {
    const char *name;
    std::string b_body;  // empty: b is not installed
    std::string b_version;
    std::string requirement_more;
    std::string required_feature;
    std::string pinned;  // b's stored version
    std::string detail;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const UnmetCase &c, std::ostream *os) { *os << c.name; }

class UnmetRequirement : public ::testing::TestWithParam<UnmetCase> {};

// The requirement on b fails while the one on c is met. Switching on c/v brings another pass, in
// which b fails again, so a report made per pass would appear twice.
TEST_P(UnmetRequirement, IsReportedOnceWithItsDetailAndCode) {
    const UnmetCase &c = GetParam();
    PsxTempDir dir;
    // A second requirement that is met keeps the passes going past the first.
    write_package_body(dir, "installed/a/1.0.0", "a", "1.0.0",
                       mod_test_feature("x", true) +
                           mod_test_requirement("x", "b", c.required_feature, c.requirement_more) +
                           mod_test_requirement("x", "c", "v"));
    write_package_body(dir, "installed/c/1.0.0", "c", "1.0.0", mod_test_feature("v"));
    if (!c.b_body.empty()) write_package_body(dir, "installed/b/" + c.b_version, "b", c.b_version, c.b_body);
    ModPackageManager store(dir.path());
    ASSERT_TRUE(store.scan(nullptr));
    // A manifest the reader refused would also leave its package out of the catalogue and let a
    // case fail for the wrong reason. The index is evaluated only when the assertion fails, so the
    // list is not empty then.
    ASSERT_TRUE(store.ignored_manifests.empty()) << store.ignored_manifests[0];
    if (!c.pinned.empty()) store.selections["b"].version = c.pinned;
    const auto stored = store.selections;
    Diagnostics diagnostics;
    std::vector<std::string> messages;
    Implicit implicit;
    const auto result = store.effective_selections(&implicit, &diagnostics, &messages);
    const std::string message = "a/x requires b/" + c.required_feature + ", but " + c.detail;
    EXPECT_EQ(messages, (std::vector<std::string>{message}));
    ASSERT_EQ(diagnostics.size(), 1u);
    const ModResolution::Diagnostic &d = diagnostics[0];
    EXPECT_EQ(d.message, message);
    // The code names the feature that was asked for, not the one asking, for example
    // requirement:b/gone.
    EXPECT_EQ(d.code, "requirement:b/" + c.required_feature);
    EXPECT_EQ(d.package + " " + d.feature + " " + d.other_package + " " + d.other_feature,
              "a x b " + c.required_feature);
    EXPECT_EQ(implicit_texts(implicit), (std::vector<std::string>{"c/v<-a/x"}));
    // b must be exactly as stored. A missing entry on both sides compares as two default
    // selections, and a pinned version has to come back unchanged.
    EXPECT_EQ(result.count("b") ? result.at("b") : ModSelection(), stored.count("b") ? stored.at("b") : ModSelection());
}

const std::string kFeatureY = mod_test_feature("y");

INSTANTIATE_TEST_SUITE_P(
    Cases, UnmetRequirement,
    ::testing::Values(
        UnmetCase{"not_installed", "", "", "", "y", "", "package b is not in this build's mod catalog"},
        UnmetCase{"pinned_version_not_installed", kFeatureY, "1.0.0", "", "y", "9.9.9",
                  "the selected version of b is not installed"},
        UnmetCase{"version_too_old", kFeatureY, "1.5.0", "version = \">=2.0.0\"\n", "y", "",
                  "b 1.5.0 does not satisfy >=2.0.0"},
        UnmetCase{"feature_missing", kFeatureY, "1.0.0", "", "gone", "", "b 1.0.0 has no feature gone"},
        UnmetCase{"legacy_package", "[[option]]\nid = \"fast\"\nlabel = \"Fast\"\ntype = \"boolean\"\n", "1.0.0", "",
                  "legacy", "", "b 1.0.0 has no feature legacy"}),
    [](const auto &info) { return std::string(info.param.name); });

// The walk goes from a/x to b/y to z and stops at z's broken constraint. A failure that deep must
// undo the whole attempt, not leave y on without what it needs.
TEST_F(EffectiveSelections, RequirementWalkFailingInsideTheRequiredPackageIsReported) {
    package("a", mod_test_feature("x", true) + mod_test_requirement("x", "b", "y"));
    package("b", mod_test_feature("y") + mod_test_feature("z") + mod_test_requires_constraint("y", "z"));
    scan();
    // A constraint no manifest reader lets through: its required feature is not in b.
    ModConstraint broken;
    broken.feature = "z";
    broken.kind = kModConstraintRequiresFeature;
    broken.requires_feature = "absent";
    store.catalogue["b"]["1.0.0"].constraints.push_back(broken);
    std::vector<std::string> messages;
    Implicit implicit;
    const auto result = store.effective_selections(&implicit, nullptr, &messages);
    // The name before the second colon-free part, z, is the feature whose constraint failed, not
    // the one a/x required.
    EXPECT_EQ(messages, (std::vector<std::string>{"a/x requires b/y, but z: has an invalid feature requirement"}));
    EXPECT_TRUE(implicit.empty());
    EXPECT_EQ(result.count("b"), 0u);  // the copy with y and z on is dropped
}

// Starts from b/y, which switches on a/x; x then asks for b/y, which is on already and gets no
// record. That is why there is one record, not two.
TEST_F(EffectiveSelections, TwoPackageCycleEndsWithBothOn) {
    package("a", mod_test_feature("x") + mod_test_requirement("x", "b", "y"));
    package("b", mod_test_feature("y") + mod_test_requirement("y", "a", "x"));
    scan();
    store.selections["b"].features["y"] = explicitly(true);
    Implicit implicit;
    Diagnostics diagnostics;
    const auto result = store.effective_selections(&implicit, &diagnostics, nullptr);
    EXPECT_EQ(implicit_texts(implicit), (std::vector<std::string>{"a/x<-b/y"}));
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_EQ(state_in(result, "a", "x"), "on");
    EXPECT_EQ(state_in(result, "b", "y"), "on");
}

TEST_F(EffectiveSelections, RequirementWokenInALaterPassIsMet) {
    // a/x -> b/y -> c/z -> a/w -> d/v: a/w comes on after a's requirements were walked in the
    // first pass, so only a second pass meets its requirement.
    package("a", mod_test_feature("x", true) + mod_test_feature("w") + mod_test_requirement("x", "b", "y") +
                     mod_test_requirement("w", "d", "v"));
    package("b", mod_test_feature("y") + mod_test_requirement("y", "c", "z"));
    package("c", mod_test_feature("z") + mod_test_requirement("z", "a", "w"));
    package("d", mod_test_feature("v"));
    scan();
    Implicit implicit;
    const auto result = store.effective_selections(&implicit, nullptr, nullptr);
    // One record for each link of the chain, in the order met; the one from the second pass comes
    // last.
    EXPECT_EQ(implicit_texts(implicit), (std::vector<std::string>{"b/y<-a/x", "c/z<-b/y", "a/w<-c/z", "d/v<-a/w"}));
    EXPECT_EQ(state_in(result, "d", "v"), "on");
    EXPECT_EQ(state_in(result, "a", "x"), "-");  // on by default, and left so
}

// The queries are asked in a fixed order of states: nothing stored, choices stored, then a pinned
// version that is not installed. Later checks rely on what earlier lines stored.
TEST_F(EffectiveSelections, QueriesFollowTheStoredSelections) {
    dir.write("installed/classic/1.0.0/manifest.toml",
              mod_test_corpus_manifest("options", "legacy_feature_owns_the_options", "classic"));
    package("menu", mod_test_feature("fast", true, "quick = true\n") + mod_test_feature("slow") +
                        mod_test_choice_option("slow", "pace", "calm", {"calm", "brisk"}) +
                        "\n[[resource]]\nfeature = \"slow\"\nid = \"art\"\nlabel = \"Art\"\n"
                        "when = { pace = \"brisk\" }\n");
    scan();
    // Without a stored selection: a legacy package is off, features follow their defaults.
    EXPECT_FALSE(store.feature_enabled("classic", "legacy"));
    EXPECT_TRUE(store.feature_enabled("menu", "fast"));
    EXPECT_FALSE(store.feature_enabled("menu", "slow"));
    EXPECT_FALSE(store.feature_enabled("menu", "absent"));
    EXPECT_FALSE(store.feature_enabled("absent", "fast"));
    EXPECT_EQ(store.feature_option_value("menu", "slow", "pace"), "calm");  // the default
    // An empty string stands for an undeclared option as well as for an absent package, so callers
    // cannot tell them apart by the value.
    EXPECT_EQ(store.feature_option_value("menu", "slow", "undeclared"), "");
    // Boolean options are text as well; a legacy package's are reached through the feature name
    // legacy.
    EXPECT_EQ(store.feature_option_value("classic", "legacy", "fast"), "false");
    EXPECT_EQ(store.feature_option_value("absent", "slow", "pace"), "");
    EXPECT_FALSE(store.feature_resource_active("menu", "slow", "art"));
    EXPECT_FALSE(store.feature_resource_active("menu", "slow", "absent"));
    ASSERT_NE(store.selected_feature("menu", "slow"), nullptr);
    EXPECT_EQ(store.selected_feature("menu", "slow")->name, "Feature slow");
    EXPECT_EQ(store.selected_feature("menu", "absent"), nullptr);

    store.selections["classic"].enabled = true;
    store.selections["classic"].values["fast"] = "true";
    store.selections["menu"].features["slow"].values["pace"] = "brisk";  // not explicitly set
    EXPECT_TRUE(store.feature_enabled("classic", "legacy"));
    EXPECT_EQ(store.feature_option_value("classic", "legacy", "fast"), "true");
    EXPECT_FALSE(store.feature_enabled("menu", "slow"));
    EXPECT_EQ(store.feature_option_value("menu", "slow", "pace"), "brisk");
    // slow is still off; its resource counts as active because pace is now brisk.
    EXPECT_TRUE(store.feature_resource_active("menu", "slow", "art"));
    // fast is on by default without an entry, which is enough; the explicit off below takes away
    // the last enabled feature.
    EXPECT_TRUE(has_enabled_feature(*store.selected_package("menu"), store.selections["menu"]));
    store.selections["menu"].features["fast"] = explicitly(false);
    EXPECT_FALSE(store.feature_enabled("menu", "fast"));
    EXPECT_FALSE(has_enabled_feature(*store.selected_package("menu"), store.selections["menu"]));

    // A plan's own effective selections, with the version the stored ones select.
    ModResolution plan;
    // The plan has no entry for menu, so the default answers, not the stored brisk.
    EXPECT_EQ(store.feature_option_value(plan, "menu", "slow", "pace"), "calm");
    plan.selections["menu"].features["slow"].values["pace"] = "other";
    // The value comes back as it is, without a check against calm and brisk.
    EXPECT_EQ(store.feature_option_value(plan, "menu", "slow", "pace"), "other");
    store.selections["menu"].version = "9.9.9";
    // The manifest is looked up through the stored version, and 9.9.9 is not installed, so even a
    // value present in the plan is not returned.
    EXPECT_EQ(store.feature_option_value(plan, "menu", "slow", "pace"), "");

    store.selections["menu"].version.clear();
    EXPECT_TRUE(store.quick_visible("menu", "fast"));  // the manifest's flag
    EXPECT_FALSE(store.quick_visible("menu", "slow"));
    // Entries are keyed package/feature and win over the manifest's flag in both directions.
    store.quick_mods["menu/fast"] = false;
    store.quick_mods["menu/slow"] = true;
    store.quick_mods["gone/feature"] = true;
    EXPECT_FALSE(store.quick_visible("menu", "fast"));
    EXPECT_TRUE(store.quick_visible("menu", "slow"));
    EXPECT_TRUE(store.quick_visible("gone", "feature"));  // the entry alone decides
    EXPECT_FALSE(store.quick_visible("gone", "other"));
}

}  // namespace
