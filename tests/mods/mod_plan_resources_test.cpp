// The feature resources of a plan: where each path comes from, required resources without one,
// verified media loaded once per call and shared by every resource and overlay naming the same
// file (with a counting loader), what skip_prepared_media leaves out, and plans whose packages
// outlive the rescans and the store that made them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mod_media.h"
#include "mod_media_fixtures.h"
#include "mod_package_fixtures.h"
#include "mod_plan_build.h"
#include "mod_plan_fixture.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// The feature is fixed to "f"; a resource of another feature has to be written out by the test.
std::string resource(const std::string &id, const std::string &more) {
    return "\n[[resource]]\nfeature = \"f\"\nid = \"" + id + "\"\nlabel = \"Resource " + id + "\"\n" + more;
}

// Declares the size and hash of `bytes`, which need not be what the file holds; the test of
// failing media uses that difference.
std::string verified(const std::string &bytes) {
    return "size = " + std::to_string(bytes.size()) + "\nsha256 = \"" + mod_test_sha256_of_bytes(bytes) + "\"\n";
}

// A global because the loader is a plain function with no object to record into. It has to be
// cleared before each resolve whose loads are counted on their own.
std::vector<fs::path> g_loads;

// Records the path before loading, so a failed attempt counts too, and then passes everything on
// so that the plan gets real bytes.
bool counting_loader(const fs::path &file, const std::string &format, uint64_t size, const std::string &sha256,
                     ModMediaBytes &out, std::string *error) {
    g_loads.push_back(file);
    return load_mod_media(file, format, size, sha256, out, error);
}

class PlanResources : public ModPlanTest {
protected:
    void SetUp() override {
        ModPlanTest::SetUp();
        g_loads.clear();
        mod_plan_media_loader_for_test(counting_loader);
    }
    // The loader is set outside this object, so it is withdrawn here; otherwise tests that run
    // later in the process would still go through the counting one.
    void TearDown() override {
        mod_plan_media_loader_for_test(nullptr);
        ModPlanTest::TearDown();
    }
    // Stores the path as given, without checking that the file or the resource exists.
    void bind(const std::string &package, const std::string &id, const std::string &path) {
        store.selections[package].features["f"].resources[id] = path;
    }
};

// Of the six resources, three reach the plan. `optional` has no path and is left out without an
// error. `conditional` and `elsewhere` are required but also cause none, because the mode is
// "slow" and the feature "off" is not enabled.
TEST_F(PlanResources, TakeTheBindingThenThePackageDefaultThenTheGeneratedOne) {
    package_file("p", "art/default.png", "art");
    disc_package("p", mod_test_feature("f", true) + mod_test_feature("off") +
                          mod_test_choice_option("f", "mode", "slow", {"slow", "fast"}) +
                          resource("bound", "format = \"folder\"\n") +
                          resource("shipped", "format = \"file\"\ndefault = \"art/default.png\"\n") +
                          resource("generated", "format = \"folder\"\n") +
                          resource("optional", "format = \"folder\"\n") +
                          resource("conditional", "required = true\nwhen = { mode = \"fast\" }\n") +
                          "\n[[resource]]\nfeature = \"off\"\nid = \"elsewhere\"\nlabel = \"Off\"\nrequired = true\n");
    bind("p", "bound", "textures/pack");
    // Scan and resolve are separate here so that the generated default can be set between them.
    scan();
    ASSERT_TRUE(store.set_generated_feature_resource_default("p", "f", "generated", "generated/pack", nullptr));
    const ModResolution plan = store.resolve(kPlanGame, "", kPlanDisc, false);
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // The binding stays relative, exactly as it was stored, while the package default is placed
    // below the package's folder and the generated one below the absolute mods root.
    EXPECT_EQ(
        plan_resource_texts(plan),
        (Texts{"p/f/bound textures/pack", "p/f/shipped " + (dir.path() / "installed/p/1.0.0/art/default.png").string(),
               "p/f/generated " + (fs::absolute(dir.path()) / "generated/pack").string()}));
    EXPECT_EQ(plan.resources[0].format, "folder");
    EXPECT_EQ(plan.resources[1].sha256, "");
    // None of these resources declares a size and hash, so nothing has to be loaded to verify it.
    EXPECT_TRUE(g_loads.empty());
}

TEST_F(PlanResources, ARequiredResourceWithoutAPathIsAnError) {
    disc_package("p", mod_test_feature("f", true) + resource("optional", "") + resource("needed", "required = true\n"));
    const ModResolution plan = resolve_plan();
    EXPECT_EQ(plan.errors, Texts{"p/f: required resource not selected: needed"});
    expect_no_contributions(plan);
}

TEST_F(PlanResources, AMode2DonorIsLoadedOnceForEveryResourceNamingIt) {
    const ModTestDonorDisc &donor = mod_test_donor_disc();
    // The declared size counts the donor's bodies, the same bytes the plan's vector is compared
    // with below, although the binding names the cue sheet.
    const std::string media = "format = \"psx-mode2\"\nsize = " + std::to_string(donor.bodies.size()) +
                              "\nsha256 = \"" + donor.mode2_sha256 + "\"\n";
    for (const std::string id : {"p", "q"}) {
        disc_package(id, mod_test_feature("f", true) + resource("donor", media));
        bind(id, "donor", donor.cue.string());
    }
    ModResolution plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // Two packages name the same cue sheet, and one load serves both.
    EXPECT_EQ(g_loads, std::vector<fs::path>{donor.cue});
    ASSERT_EQ(plan.resources.size(), 2u);
    EXPECT_EQ(plan.resources[0].bytes, plan.resources[1].bytes);  // one vector, shared
    EXPECT_EQ(std::string(plan.resources[0].bytes->begin(), plan.resources[0].bytes->end()), donor.bodies);
    const std::string fingerprint = plan.fingerprint;

    // Without the sharing (a copy of the image for q) the medium is loaded twice and the plan is
    // the same but for the path.
    const fs::path copy = dir.path() / "copy.bin";
    // The sheet names copy.bin without a folder, so the two files have to lie side by side.
    const fs::path copy_cue = dir.path() / "copy.cue";
    fs::copy_file(donor.bin, copy);
    dir.write("copy.cue", "FILE \"copy.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    bind("q", "donor", copy_cue.string());
    // Without this the load of the first resolve would still be in the list.
    g_loads.clear();
    plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // The donor's sheet is loaded again although the first plan had it already: loads are shared
    // within one resolve, not between two.
    EXPECT_EQ(g_loads, (std::vector<fs::path>{donor.cue, copy_cue}));
    // Compares the pointers first and the contents after: two vectors with equal bytes.
    EXPECT_NE(plan.resources[0].bytes, plan.resources[1].bytes);
    EXPECT_EQ(*plan.resources[0].bytes, *plan.resources[1].bytes);
    // q's path has changed and the contents have not, so the fingerprint does not depend on where
    // the medium lies.
    EXPECT_EQ(plan.fingerprint, fingerprint);
}

TEST_F(PlanResources, MediaThatFailToLoadAreNamedWithTheLoadersMessage) {
    // Both texts are 16 bytes long, so the size check passes and the hash is what fails.
    const std::string bytes = "sixteen bytes!!!";
    const fs::path file = dir.write("media/medium.bin", "sixteen bytes???");
    disc_package("p", mod_test_feature("f", true) + resource("medium", verified(bytes)));
    bind("p", "medium", file.string());
    const ModResolution plan = resolve_plan();
    EXPECT_EQ(plan.errors, Texts{"p/f: medium: donor SHA-256 does not match"});
    expect_no_contributions(plan);
}

// One feature holds a verified resource, an input of the preparer, a plain resource, an overlay
// from each kind of source, a plug-in and a patch, so that one plan shows what skipping removes
// and what it keeps.
TEST_F(PlanResources, SkippingPreparedMediaLeavesOutOnlyTheirResourcesAndResourceOverlays) {
    ASSERT_TRUE(mod_register_activation_plugin("helper", [] {}));
    const std::string medium = "prepared medium!";
    const fs::path file = dir.write("media/medium.bin", medium);
    package_file("p", "payload.bin", "payload");
    disc_package(
        "p",
        mod_test_feature("f", true) + resource("medium", verified(medium)) +
            resource("input", "input_only = true\nrequired = true\n") + resource("notes", "") +
            "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nresource = \"medium\"\nsize = "
            "4\nsha256 = \"" +
            mod_test_sha256_of_bytes(medium.substr(0, 4)) + "\"\nexpected_sha256 = \"" + std::string(64, 'a') +
            "\"\n\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 100\nfile = "
            "\"payload.bin\"\nsha256 = \"" +
            mod_test_sha256_of_bytes("payload") + "\"\n" + plan_plugin("f", "helper") +
            plan_patch("f", "main_exe", "0x80010000", "00", "replace = \"01\"\n"),
        "prepare = \"maker\"\n");
    bind("p", "medium", file.string());
    bind("p", "notes", "notes.txt");
    ModResolution plan = resolve_plan(true);
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // Even `notes`, which has no hash to verify, is left out while media are skipped, and the
    // required input without a path is no error.
    EXPECT_TRUE(plan.resources.empty());
    // The overlay read from the package's own file stays. Its offset 100 prints as 64 in hex.
    EXPECT_EQ(plan_overlay_texts(plan), Texts{"p/f disc_user@64 7061796c6f6164"});
    EXPECT_EQ(plan_plugin_texts(plan), Texts{"p/f helper"});
    EXPECT_EQ(plan.writes.size(), 1u);
    EXPECT_TRUE(g_loads.empty());

    plan = resolve_plan(false);
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // The input of the preparer is never a resource of the plan.
    EXPECT_EQ(plan_resource_texts(plan), (Texts{"p/f/medium " + file.string() + " 16 bytes", "p/f/notes notes.txt"}));
    // The resource overlay takes the first 4 bytes of the medium, "prep", which is 70726570 in
    // hex.
    EXPECT_EQ(plan_overlay_texts(plan), (Texts{"p/f disc_user@0 70726570", "p/f disc_user@64 7061796c6f6164"}));
    // The resource and the overlay both need the medium, and one load covers them.
    EXPECT_EQ(g_loads.size(), 1u);
}

TEST_F(PlanResources, APlansPackagesOutliveRescansAndTheirStore) {
    ModResolution plan;
    {
        // A second store on the same root, which is destroyed at the end of this block while the
        // plan lives on.
        ModPackageManager own(dir.path());
        plan_disc_package(dir, "p", mod_test_feature("f", true) + mod_test_feature("g", true));
        ASSERT_TRUE(own.scan(nullptr));
        plan = own.resolve(kPlanGame, "", kPlanDisc, false);
        ASSERT_TRUE(plan.ok) << plan.errors[0];
        ASSERT_EQ(plan.packages.size(), 1u);
        // The plan must not point into the catalogue, whose entries are replaced by the next scan
        // and go away with the store.
        EXPECT_NE(plan.packages[0].get(), &own.catalogue.at("p").at("1.0.0"));
        // The catalogue is rebuilt from a changed manifest.
        plan_disc_package(dir, "p", mod_test_feature("h", true));
        ASSERT_TRUE(own.scan(nullptr));
        // After the rescan the catalogue knows only h, while the plan still holds f and g.
        EXPECT_EQ(own.catalogue.at("p").at("1.0.0").features[0].id, "h");
        EXPECT_EQ(plan.packages[0]->features.size(), 2u);
    }
    // The store is gone by now, so these reads are valid only because the plan keeps its package
    // alive itself.
    const ModPackage &kept = *plan.packages[0];
    EXPECT_EQ(kept.id, "p");
    EXPECT_EQ(kept.name, "Package p");
    ASSERT_EQ(kept.features.size(), 2u);
    EXPECT_EQ(kept.features[1].id, "g");
    EXPECT_EQ(kept.directory, dir.path() / "installed/p/1.0.0");
}

}  // namespace
