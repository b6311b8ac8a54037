// Constraints under a selection and the selection mutators, in temporary mods roots: the
// messages of failing constraints, the requirement walk when a feature is switched on, the
// cascades when one is switched off or an option changes, candidates kept only while the
// constraints hold, each refusal's text, and set_quick_visible keeping memory and file as they
// were when its save fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mod_package_fixtures.h"
#include "mod_package_manager.h"
#include "mod_selection_rules.h"
#include "mod_store_test_fixture.h"
#include "psx_atomic_file.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;

namespace {

ModFeatureSelection explicitly(bool enabled) {
    ModFeatureSelection f;
    f.enabled = enabled;
    f.explicitly_set = true;
    return f;
}

std::string integer_option(const std::string &feature, const std::string &id, const std::string &label, int fallback) {
    return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + label +
           "\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = " + std::to_string(fallback) + "\n";
}

std::string ordered_constraint(const std::string &feature) {
    return "\n[[constraint]]\nfeature = \"" + feature +
           "\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"low\", \"high\"]\n";
}

class Mutators : public ModStoreTest {
protected:
    void corpus(const std::string &file, const std::string &name, const std::string &id) {
        dir.write("installed/" + id + "/1.0.0/manifest.toml", mod_test_corpus_manifest(file, name, id));
    }
    const ModPackage &installed(const std::string &id) { return store.catalogue.at(id).begin()->second; }
    const ModFeatureSelection &chosen(const std::string &id, const std::string &feature) {
        return store.selections.at(id).features.at(feature);
    }
};

TEST_F(Mutators, ConstraintsBindWhileTheirFeatureIsOnAndReportTheFirstFailure) {
    // menus requires music, and music's level hard.
    corpus("constraints", "requires_feature_at_format_version_4", "demo");
    corpus("constraints", "ordered_integer_at_format_version_3", "classic");
    scan();
    const ModPackage &demo = installed("demo");
    ModSelection s;
    std::string feature = "untouched", message = "untouched";
    EXPECT_TRUE(package_constraints_satisfied(demo, s, &feature, &message));  // menus is off
    EXPECT_EQ(feature + message, "untoucheduntouched");
    s.features["menus"] = explicitly(true);
    EXPECT_FALSE(package_constraints_satisfied(demo, s, &feature, &message));
    EXPECT_EQ(feature + ": " + message, "menus: requires Music to be enabled");  // the first of the two
    s.features["music"] = explicitly(true);
    EXPECT_FALSE(package_constraints_satisfied(demo, s, &feature, &message));
    EXPECT_EQ(message, "requires Music Level = hard");
    EXPECT_FALSE(runtime_constraint_satisfied(demo, s, demo.constraints[1], nullptr));
    s.features["music"].values["level"] = "hard";
    EXPECT_TRUE(package_constraints_satisfied(demo, s, nullptr, nullptr));

    // Without a name or label, the ids stand in.
    ModPackage unnamed = demo;
    unnamed.features[1].name.clear();
    unnamed.options[0].label.clear();
    s.features["music"].values["level"] = "easy";
    EXPECT_FALSE(runtime_constraint_satisfied(unnamed, s, unnamed.constraints[1], &message));
    EXPECT_EQ(message, "requires music level = hard");
    unnamed.constraints[1].kind = 7;
    EXPECT_FALSE(runtime_constraint_satisfied(unnamed, s, unnamed.constraints[1], &message));
    EXPECT_EQ(message, "unsupported constraint kind");

    // A legacy package's constraint follows the package's own switch.
    const ModPackage &classic = installed("classic");
    ModSelection legacy;
    legacy.values["low"] = "5";
    EXPECT_TRUE(package_constraints_satisfied(classic, legacy, &feature, &message));
    legacy.enabled = true;
    EXPECT_FALSE(package_constraints_satisfied(classic, legacy, &feature, &message));
    EXPECT_EQ(feature + ": " + message, "legacy: Low must be less than or equal to Middle");
}

TEST_F(Mutators, SwitchingOnSetsWhatTheFeatureRequiresWithItsOptionValue) {
    corpus("constraints", "requires_feature_at_format_version_4", "demo");
    package("loop", mod_test_feature("x") + mod_test_feature("y") + mod_test_requires_constraint("x", "y") +
                        mod_test_requires_constraint("y", "x"));
    scan();
    std::string err;
    ASSERT_TRUE(store.set_feature_enabled("demo", "menus", true, &err)) << err;
    EXPECT_EQ(chosen("demo", "menus"), explicitly(true));
    EXPECT_TRUE(chosen("demo", "music").enabled && chosen("demo", "music").explicitly_set);
    EXPECT_EQ(chosen("demo", "music").values.at("level"), "hard");
    // A cycle inside the package ends with both on.
    ASSERT_TRUE(store.set_feature_enabled("loop", "x", true, &err)) << err;
    EXPECT_EQ(chosen("loop", "x"), explicitly(true));
    EXPECT_EQ(chosen("loop", "y"), explicitly(true));
}

TEST_F(Mutators, SwitchingOffAndChangingOptionsCascadeOverSeveralPasses) {
    // w needs x, x needs y with mode fast; w and x are on by default. w's constraint comes first,
    // so w goes off only in the pass after x did.
    package("chain", mod_test_feature("w", true) + mod_test_feature("x", true) + mod_test_feature("y", true) +
                         mod_test_choice_option("y", "mode", "fast", {"fast", "slow"}) +
                         mod_test_requires_constraint("w", "x") +
                         mod_test_requires_constraint("x", "y",
                                                      "requires_option = \"mode\"\nrequires_value = \"fast\"\n"));
    scan();
    std::string err;
    ASSERT_TRUE(store.set_feature_option("chain", "y", "mode", "slow", &err)) << err;
    EXPECT_EQ(chosen("chain", "x"), explicitly(false));
    EXPECT_EQ(chosen("chain", "w"), explicitly(false));
    EXPECT_FALSE(chosen("chain", "y").explicitly_set);  // an option alone keeps the default state
    EXPECT_TRUE(store.feature_enabled("chain", "y"));

    store.selections.clear();
    ASSERT_TRUE(store.set_feature_enabled("chain", "y", false, &err)) << err;
    EXPECT_EQ(chosen("chain", "y"), explicitly(false));
    EXPECT_EQ(chosen("chain", "x"), explicitly(false));
    EXPECT_EQ(chosen("chain", "w"), explicitly(false));
}

TEST_F(Mutators, CandidateBreakingAConstraintIsDropped) {
    package("ranges", mod_test_feature("x", true) + integer_option("x", "low", "Low", 2) +
                          integer_option("x", "high", "High", 5) + ordered_constraint("x") + mod_test_feature("v"));
    scan();
    std::string err;
    ASSERT_TRUE(store.set_feature_option("ranges", "x", "low", "4", &err)) << err;
    const ModSelection kept = store.selections.at("ranges");
    EXPECT_FALSE(store.set_feature_option("ranges", "x", "low", "6", &err));
    EXPECT_EQ(err, "ranges/x: Low must be less than or equal to High");
    EXPECT_EQ(store.selections.at("ranges"), kept);
    // Off, the constraint does not bind, so the value is taken; switching x on again is refused.
    ASSERT_TRUE(store.set_feature_enabled("ranges", "x", false, &err)) << err;
    ASSERT_TRUE(store.set_feature_option("ranges", "x", "low", "6", &err)) << err;
    const ModSelection off = store.selections.at("ranges");
    EXPECT_FALSE(store.set_feature_enabled("ranges", "x", true, &err));
    EXPECT_EQ(err, "ranges/x: Low must be less than or equal to High");
    EXPECT_EQ(store.selections.at("ranges"), off);
    // Any change is checked against every constraint: switching v on is refused for x's sake.
    store.selections["ranges"].features["x"].enabled = true;
    EXPECT_FALSE(store.set_feature_enabled("ranges", "v", true, &err));
    EXPECT_EQ(err, "ranges/x: Low must be less than or equal to High");
}

TEST_F(Mutators, RefusalsGiveTheirTextsAndChangeNothing) {
    dir.write("installed/classic/1.0.0/manifest.toml",
              mod_test_corpus_manifest("options", "legacy_feature_owns_the_options", "classic"));
    const std::string menu =
        mod_test_feature("fast") + mod_test_choice_option("fast", "pace", "calm", {"calm", "brisk"});
    package("menu", menu);
    package("menu", menu, "2.0.0");
    package("pinned", mod_test_feature("fast"));
    scan();
    store.selections["pinned"].version = "9.9.9";
    const auto before = store.selections;
    struct Refusal {
        const char *what;
        std::function<bool(std::string *)> call;
        std::string text;
    };
    const std::vector<Refusal> refusals = {
        {"enable unknown", [&](std::string *e) { return store.set_enabled("absent", true, e); },
         "package is not installed"},
        {"enable pinned away", [&](std::string *e) { return store.set_enabled("pinned", true, e); },
         "package/version is not installed"},
        {"enable feature-style", [&](std::string *e) { return store.set_enabled("menu", true, e); },
         "feature-style packages must be enabled per feature"},
        {"version absent", [&](std::string *e) { return store.select_version("menu", "1.5.0", e); },
         "package version is not installed"},
        {"version of no package", [&](std::string *e) { return store.select_version("absent", "1.0.0", e); },
         "package version is not installed"},
        {"option pinned away", [&](std::string *e) { return store.set_option("pinned", "fast", "true", e); },
         "package/version is not installed"},
        {"option of feature-style", [&](std::string *e) { return store.set_option("menu", "pace", "calm", e); },
         "feature-style package options must name a feature"},
        {"option undeclared", [&](std::string *e) { return store.set_option("classic", "quiet", "true", e); },
         "unknown package option"},
        {"option value invalid", [&](std::string *e) { return store.set_option("classic", "fast", "yes", e); },
         "invalid option value"},
        {"feature of legacy", [&](std::string *e) { return store.set_feature_enabled("classic", "legacy", true, e); },
         "unknown package feature"},
        {"feature unknown", [&](std::string *e) { return store.set_feature_enabled("menu", "slow", true, e); },
         "unknown package feature"},
        {"feature pinned away", [&](std::string *e) { return store.set_feature_enabled("pinned", "fast", true, e); },
         "unknown package feature"},
        {"feature option unknown",
         [&](std::string *e) { return store.set_feature_option("menu", "fast", "volume", "1", e); },
         "unknown feature option"},
        {"feature option of legacy",
         [&](std::string *e) { return store.set_feature_option("classic", "legacy", "fast", "true", e); },
         "unknown feature option"},
        {"feature option invalid",
         [&](std::string *e) { return store.set_feature_option("menu", "fast", "pace", "wild", e); },
         "invalid feature option value"},
        {"quick unknown", [&](std::string *e) { return store.set_quick_visible("menu", "slow", true, e); },
         "unknown feature: menu/slow"},
        {"quick pinned away", [&](std::string *e) { return store.set_quick_visible("pinned", "fast", true, e); },
         "unknown feature: pinned/fast"},
    };
    for (const Refusal &r : refusals) {
        std::string err;
        EXPECT_FALSE(r.call(&err)) << r.what;
        EXPECT_EQ(err, r.text) << r.what;
        EXPECT_FALSE(r.call(nullptr)) << r.what;
        EXPECT_EQ(store.selections, before) << r.what;
        EXPECT_TRUE(store.quick_mods.empty()) << r.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "state.toml"));
}

TEST_F(Mutators, LegacyPackagesAndVersionsChangeTheStoredSelectionDirectly) {
    dir.write("installed/classic/1.0.0/manifest.toml",
              mod_test_corpus_manifest("options", "legacy_feature_owns_the_options", "classic"));
    package("menu", mod_test_feature("fast") + mod_test_choice_option("fast", "pace", "calm", {"calm", "brisk"}));
    package("menu", mod_test_feature("slow"), "2.0.0");
    scan();
    std::string err;
    ASSERT_TRUE(store.set_enabled("classic", true, &err)) << err;
    ASSERT_TRUE(store.set_option("classic", "fast", "true", &err)) << err;
    EXPECT_TRUE(store.feature_enabled("classic", "legacy"));
    EXPECT_EQ(store.selections.at("classic").values, (std::map<std::string, std::string>{{"fast", "true"}}));

    EXPECT_FALSE(store.set_feature_option("menu", "slow", "x", "1", &err));  // the selected 2.0.0 has no options
    ASSERT_TRUE(store.select_version("menu", "1.0.0", &err)) << err;
    ASSERT_TRUE(store.set_feature_option("menu", "fast", "pace", "brisk", &err)) << err;
    ASSERT_TRUE(store.select_version("menu", "2.0.0", &err)) << err;
    EXPECT_EQ(store.selections.at("menu").version, "2.0.0");
    EXPECT_EQ(chosen("menu", "fast").values.at("pace"), "brisk");  // kept for the version that has it
}

TEST_F(Mutators, FailedWalkLeavesOnlyTheEmptySelection) {
    package("broken", mod_test_feature("x") + mod_test_feature("y") + mod_test_requires_constraint("x", "y"));
    scan();
    store.catalogue["broken"]["1.0.0"].constraints[0].requires_feature = "absent";  // no reader lets this through
    std::string err;
    EXPECT_FALSE(store.set_feature_enabled("broken", "x", true, &err));
    EXPECT_EQ(err, "x: has an invalid feature requirement");
    ASSERT_EQ(store.selections.count("broken"), 1u);
    EXPECT_EQ(store.selections.at("broken"), ModSelection());
}

TEST_F(Mutators, QuickVisibilitySavesAndIsRestoredWhenTheSaveFails) {
    dir.write("installed/classic/1.0.0/manifest.toml",
              mod_test_corpus_manifest("options", "legacy_feature_owns_the_options", "classic"));
    package("menu", mod_test_feature("fast"));
    scan();
    std::string err;
    ASSERT_TRUE(store.set_quick_visible("classic", "legacy", true, &err)) << err;  // the legacy feature is accepted
    const std::string saved = psx_test_read_file(dir.path() / "state.toml");
    EXPECT_EQ(saved, "format_version = 2\n\n[quick_mods]\n\"classic/legacy\" = true\n");
    EXPECT_EQ(mod_test_toml_values_by_python(dir.path() / "state.toml"),
              mod_test_toml_values_by_library(dir.path() / "state.toml"));

    psx_atomic_fail_for_test(PSX_ATOMIC_FAIL_RENAME);
    const bool shown = store.set_quick_visible("menu", "fast", true, &err);
    psx_atomic_fail_for_test(PSX_ATOMIC_FAIL_NONE);
    EXPECT_FALSE(shown);
    EXPECT_EQ(err.rfind("cannot publish state: ", 0), 0u) << err;
    EXPECT_EQ(store.quick_mods, (std::map<std::string, bool>{{"classic/legacy", true}}));
    EXPECT_EQ(psx_test_read_file(dir.path() / "state.toml"), saved);
    EXPECT_FALSE(store.quick_visible("menu", "fast"));
}

}  // namespace
