// The package store in temporary mods roots: what a scan puts into the catalogue and what it
// reports, developer-channel stripping, and copies of the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "mod_package_fixtures.h"
#include "mod_package_manager.h"
#include "mod_package_store.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

static_assert(std::is_copy_constructible_v<ModPackageManager> && std::is_copy_assignable_v<ModPackageManager> &&
              std::is_nothrow_move_constructible_v<ModPackageManager>);

std::vector<std::string> versions_of(const ModPackageManager &store, const std::string &id) {
    std::vector<std::string> out;
    const auto it = store.catalogue.find(id);
    if (it != store.catalogue.end())
        for (const auto &entry : it->second) out.push_back(entry.first);
    return out;
}

TEST(ModPackageStore, MissingRootsAreEmpty) {
    PsxTempDir dir;
    for (const fs::path &root : {dir.path() / "absent", dir.path()}) {
        ModPackageManager store(root);
        std::string err = "untouched";
        EXPECT_TRUE(store.scan(&err)) << root;
        EXPECT_EQ(err, "untouched");
        EXPECT_TRUE(store.catalogue.empty());
        EXPECT_TRUE(store.ignored_manifests.empty());
    }
}

TEST(ModPackageStore, ScanKeepsEveryVersionWithItsOriginAndFolder) {
    PsxTempDir dir;
    write_package(dir, "bundled/alpha/1.0.0", "alpha", "1.0.0");
    write_package(dir, "installed/alpha/1.9.0", "alpha", "1.9.0");
    write_package(dir, "installed/alpha/1.10.0", "alpha", "1.10.0");
    write_package(dir, "installed/beta/0.1.0-rc.1", "beta", "0.1.0-rc.1");
    dir.write("installed/alpha/notes.txt", "a file beside the versions");
    dir.write("installed/readme.txt", "a file beside the packages");
    fs::create_directories(dir.path() / "installed/alpha/2.0.0");  // a folder without a manifest
    ModPackageManager store(dir.path());
    ASSERT_TRUE(store.scan(nullptr));
    // Keys in byte order: 1.10.0 before 1.9.0.
    EXPECT_EQ(versions_of(store, "alpha"), (std::vector<std::string>{"1.0.0", "1.10.0", "1.9.0"}));
    EXPECT_EQ(versions_of(store, "beta"), (std::vector<std::string>{"0.1.0-rc.1"}));
    EXPECT_EQ(store.catalogue.size(), 2u);
    EXPECT_TRUE(store.ignored_manifests.empty());
    const ModPackage &shipped = store.catalogue["alpha"]["1.0.0"];
    EXPECT_EQ(shipped.origin, ModPackageOrigin::bundled);
    EXPECT_EQ(shipped.directory, dir.path() / "bundled/alpha/1.0.0");
    const ModPackage &installed = store.catalogue["alpha"]["1.10.0"];
    EXPECT_EQ(installed.origin, ModPackageOrigin::installed);
    EXPECT_EQ(installed.directory, dir.path() / "installed/alpha/1.10.0");
}

TEST(ModPackageStore, InstalledVersionReplacesTheShippedOne) {
    PsxTempDir dir;
    write_package(dir, "bundled/alpha/1.0.0", "alpha", "1.0.0", "description = \"shipped\"\n");
    write_package(dir, "installed/alpha/1.0.0", "alpha", "1.0.0", "description = \"installed\"\n");
    ModPackageManager store(dir.path());
    ASSERT_TRUE(store.scan(nullptr));
    ASSERT_EQ(versions_of(store, "alpha"), (std::vector<std::string>{"1.0.0"}));
    EXPECT_EQ(store.catalogue["alpha"]["1.0.0"].origin, ModPackageOrigin::installed);
    EXPECT_EQ(store.catalogue["alpha"]["1.0.0"].description, "installed");
    // Without the installed copy the shipped one is back.
    fs::remove_all(dir.path() / "installed/alpha/1.0.0");
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_EQ(store.catalogue["alpha"]["1.0.0"].origin, ModPackageOrigin::bundled);
    EXPECT_EQ(store.catalogue["alpha"]["1.0.0"].description, "shipped");
}

TEST(ModPackageStore, MisplacedAndBrokenManifestsAreReportedOnceAndSkipped) {
    PsxTempDir dir;
    const fs::path wrong_version = write_package(dir, "installed/foo/1.0.0", "foo", "1.0.1");
    const fs::path wrong_id = write_package(dir, "installed/bar/1.0.0", "foo", "1.0.0");
    const fs::path broken = dir.write("installed/baz/1.0.0/manifest.toml", "format_version = [\n");
    write_package(dir, "installed/good/1.0.0", "good", "1.0.0");
    ModPackage unused;
    std::string reader_error;
    ASSERT_FALSE(ModPackageManager::read_manifest(broken, unused, &reader_error));

    ModPackageManager store(dir.path());
    std::string err = "untouched";
    ASSERT_TRUE(store.scan(&err));
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(versions_of(store, "good"), (std::vector<std::string>{"1.0.0"}));
    EXPECT_EQ(store.catalogue.count("foo"), 0u);
    std::vector<std::string> ignored = store.ignored_manifests;
    std::sort(ignored.begin(), ignored.end());
    std::vector<std::string> want = {wrong_version.string() + ": package path does not match manifest id/version",
                                     wrong_id.string() + ": package path does not match manifest id/version",
                                     reader_error};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ignored, want);
    EXPECT_EQ(reader_error.rfind(broken.string() + ": ", 0), 0u);
    // Each scan starts its report afresh.
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_EQ(store.ignored_manifests.size(), 3u);
}

TEST(ModPackageStore, LinkedPackageAndVersionFoldersAreFollowed) {
    PsxTempDir dir;
    write_package(dir, "elsewhere/foo/1.0.0", "foo", "1.0.0");
    write_package(dir, "elsewhere/bar-1.2.0", "bar", "1.2.0");
    fs::create_directories(dir.path() / "mods/installed/bar");
    fs::create_directory_symlink(dir.path() / "elsewhere/foo", dir.path() / "mods/installed/foo");
    fs::create_directory_symlink(dir.path() / "elsewhere/bar-1.2.0", dir.path() / "mods/installed/bar/1.2.0");
    fs::create_directory_symlink(dir.path() / "nowhere", dir.path() / "mods/installed/broken");
    ModPackageManager store(dir.path() / "mods");
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_EQ(versions_of(store, "foo"), (std::vector<std::string>{"1.0.0"}));
    EXPECT_EQ(versions_of(store, "bar"), (std::vector<std::string>{"1.2.0"}));
    EXPECT_EQ(store.catalogue.size(), 2u);
    EXPECT_TRUE(store.ignored_manifests.empty());
}

TEST(ModPackageStore, AListingErrorEndsTheScanKeepingWhatWasFound) {
    PsxTempDir dir;
    write_package(dir, "bundled/alpha/1.0.0", "alpha", "1.0.0");
    dir.write("installed", "a file where the folder belongs");
    ModPackageManager store(dir.path());
    std::string err;
    EXPECT_FALSE(store.scan(&err));
    EXPECT_EQ(err, "cannot scan packages: Not a directory");
    EXPECT_EQ(versions_of(store, "alpha"), (std::vector<std::string>{"1.0.0"}));

    // A failing "bundled" ends the scan before "installed".
    PsxTempDir other;
    other.write("bundled", "a file");
    write_package(other, "installed/beta/1.0.0", "beta", "1.0.0");
    ModPackageManager second(other.path());
    EXPECT_FALSE(second.scan(nullptr));
    EXPECT_TRUE(second.catalogue.empty());
}

TEST(ModPackageStore, DeveloperFeaturesAreStrippedAtTheScan) {
    PsxTempDir dir;
    write_package(dir, "installed/devtools/1.0.0", "devtools", "1.0.0", "channel = \"developer\"\n");
    write_mixed_channel_package(dir, "installed/mixed/1.0.0");
    ModPackageManager store(dir.path());
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_EQ(store.catalogue.count("devtools"), 0u);
    EXPECT_TRUE(store.ignored_manifests.empty());
    ASSERT_EQ(versions_of(store, "mixed"), (std::vector<std::string>{"1.0.0"}));
    const ModPackage &p = store.catalogue["mixed"]["1.0.0"];
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].id, "stable");
    EXPECT_EQ(features_of(p.options), (std::vector<std::string>{"stable", "stable"}));
    for (const auto &owners : {features_of(p.resources), features_of(p.patches), features_of(p.overlays),
                               features_of(p.plugins), features_of(p.constraints), features_of(p.requirements)})
        EXPECT_EQ(owners, (std::vector<std::string>{"stable"}));
    EXPECT_EQ(p.targets.size(), 1u);
    EXPECT_EQ(p.dependencies.size(), 1u);
    EXPECT_EQ(p.conflicts, (std::vector<std::string>{"rival"}));
}

ModFeature feature_on(const char *id, ModChannel channel) {
    ModFeature f;
    f.id = id;
    f.channel = channel;
    return f;
}

template <class Entry>
Entry owned_by(const std::string &feature) {
    Entry e;
    e.feature = feature;
    return e;
}

TEST(ModPackageStore, StrippingTouchesNothingButDeveloperEntries) {
    ModPackage p;
    p.features = {feature_on("stable", ModChannel::stable), feature_on("dev", ModChannel::developer),
                  feature_on("beta", ModChannel::experimental)};
    for (const char *f : {"dev", "stable", "dev", "beta"}) {
        p.options.push_back(owned_by<ModOption>(f));
        p.patches.push_back(owned_by<ModPatch>(f));
        p.plugins.push_back(owned_by<ModPlugin>(f));
    }
    p.targets.resize(1);
    p.dependencies.resize(1);
    p.conflicts = {"rival"};
    p.derived_discs.resize(1);
    p.derived_discs[0].output_size = 7;
    ModPackage stripped = p;
    ASSERT_TRUE(strip_developer_features(stripped));
    ASSERT_EQ(stripped.features.size(), 2u);
    EXPECT_EQ(stripped.features[0].id, "stable");
    EXPECT_EQ(stripped.features[1].id, "beta");
    EXPECT_EQ(features_of(stripped.options), (std::vector<std::string>{"stable", "beta"}));
    EXPECT_EQ(features_of(stripped.patches), (std::vector<std::string>{"stable", "beta"}));
    EXPECT_EQ(features_of(stripped.plugins), (std::vector<std::string>{"stable", "beta"}));
    EXPECT_EQ(stripped.targets.size(), 1u);
    EXPECT_EQ(stripped.dependencies.size(), 1u);
    EXPECT_EQ(stripped.conflicts.size(), 1u);
    ASSERT_EQ(stripped.derived_discs.size(), 1u);
    EXPECT_EQ(stripped.derived_discs[0].output_size, 7);

    ModPackage all_developer;
    all_developer.features = {feature_on("dev", ModChannel::developer)};
    all_developer.options = {owned_by<ModOption>("dev")};
    EXPECT_FALSE(strip_developer_features(all_developer));
    EXPECT_TRUE(all_developer.options.empty());
    ModPackage none;
    EXPECT_FALSE(strip_developer_features(none));
}

TEST(ModPackageStore, DerivedDiscPackageEntersTheCatalogue) {
    PsxTempDir dir;
    const fs::path version_dir = dir.path() / "installed/remaster/1.0.0";
    fs::create_directories(version_dir);
    const ModTestDerivedDisc disc = mod_test_make_derived_disc(version_dir, "patch.vcdiff");
    dir.write("installed/remaster/1.0.0/manifest.toml",
              mod_test_derived_disc_manifest("remaster", "1.0.0", disc, "patch.vcdiff"));
    ModPackageManager store(dir.path());
    ASSERT_TRUE(store.scan(nullptr));
    ASSERT_EQ(versions_of(store, "remaster"), (std::vector<std::string>{"1.0.0"}));
    const ModPackage &p = store.catalogue["remaster"]["1.0.0"];
    ASSERT_EQ(p.derived_discs.size(), 1u);
    EXPECT_EQ(p.derived_discs[0].patch, version_dir / "patch.vcdiff");
    EXPECT_EQ(p.derived_discs[0].output_sha256, disc.output_sha256);
    EXPECT_EQ(p.derived_discs[0].output_size, (int64_t)fs::file_size(disc.modded));
}

TEST(ModPackageStore, ExcludedPackagesAreSkippedWithoutAMessage) {
    PsxTempDir dir;
    write_package(dir, "installed/alpha/1.0.0", "alpha", "1.0.0");
    write_package(dir, "installed/beta/1.0.0", "beta", "1.0.0");
    ModPackageManager store(dir.path());
    store.excluded_packages = {"alpha"};
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_EQ(store.catalogue.count("alpha"), 0u);
    EXPECT_EQ(store.catalogue.count("beta"), 1u);
    EXPECT_TRUE(store.ignored_manifests.empty());
}

// Readers cache by revision: no two contents may share one, and a query keeps it.
TEST(ModPackageStore, EveryMutatorCopyAndMoveTakesANewRevision) {
    PsxTempDir dir;
    write_package(dir, "installed/alpha/1.0.0", "alpha", "1.0.0");
    ModPackageManager store(dir.path());
    uint64_t seen = store.revision();
    const auto changed = [&](const ModPackageManager &s) {
        const bool fresh = s.revision() != seen;
        seen = s.revision();
        return fresh;
    };
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_TRUE(changed(store));
    EXPECT_NE(store.selected_package("alpha"), nullptr);
    EXPECT_FALSE(store.feature_enabled("alpha", "legacy"));
    EXPECT_FALSE(changed(store));
    EXPECT_TRUE(store.set_enabled("alpha", true, nullptr));
    EXPECT_TRUE(changed(store));
    EXPECT_FALSE(store.set_enabled("missing", true, nullptr));  // a refusal may still make a selection
    EXPECT_TRUE(changed(store));
    ModPackageManager copy = store;
    EXPECT_TRUE(changed(copy));
    EXPECT_TRUE(copy.set_enabled("alpha", false, nullptr));
    EXPECT_TRUE(changed(copy));
    const uint64_t before = store.revision();
    store = copy;
    EXPECT_NE(store.revision(), before);
    EXPECT_NE(store.revision(), copy.revision());
    seen = store.revision();
    ModPackageManager moved = std::move(copy);
    EXPECT_TRUE(changed(moved));
    store = std::move(moved);
    EXPECT_TRUE(changed(store));
    store.note_changed();
    EXPECT_TRUE(changed(store));
}

// Readers keep what only the catalogue and the selected versions decide across the player's
// choices: those move the revision alone, every other change the catalogue revision too.
TEST(ModPackageStore, OnlyChangesOfTheChoicesKeepTheCatalogueRevision) {
    PsxTempDir dir;
    write_package(dir, "installed/alpha/1.0.0", "alpha", "1.0.0");
    const std::string body = mod_test_feature("f") + mod_test_choice_option("f", "mode", "a", {"a", "b"});
    write_package_body(dir, "installed/beta/1.0.0", "beta", "1.0.0", body);
    write_package_body(dir, "installed/beta/1.1.0", "beta", "1.1.0", body);
    ModPackageManager store(dir.path());
    ASSERT_TRUE(store.scan(nullptr));
    struct Case {
        const char *name;
        bool (*change)(ModPackageManager &);
        bool catalogue;  // the catalogue revision moves
    };
    const Case cases[] = {
        {"a legacy package on", [](ModPackageManager &s) { return s.set_enabled("alpha", true, nullptr); }, false},
        {"a feature on", [](ModPackageManager &s) { return s.set_feature_enabled("beta", "f", true, nullptr); }, false},
        {"an option value",
         [](ModPackageManager &s) { return s.set_feature_option("beta", "f", "mode", "b", nullptr); }, false},
        {"a refused option value",
         [](ModPackageManager &s) { return !s.set_feature_option("beta", "f", "mode", "z", nullptr); }, false},
        {"a quick state", [](ModPackageManager &s) { return s.set_quick_visible("beta", "f", true, nullptr); }, false},
        {"a version pinned", [](ModPackageManager &s) { return s.select_version("beta", "1.0.0", nullptr); }, true},
        {"the state file read", [](ModPackageManager &s) { return s.load_state(nullptr); }, true},
        {"a scan", [](ModPackageManager &s) { return s.scan(nullptr); }, true},
        {"a direct write told",
         [](ModPackageManager &s) {
             s.selections["beta"].features["f"].enabled = false;
             s.note_changed();
             return true;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t revision = store.revision(), catalogue_revision = store.catalogue_revision();
        ASSERT_TRUE(c.change(store));
        EXPECT_NE(store.revision(), revision);
        EXPECT_EQ(store.catalogue_revision() != catalogue_revision, c.catalogue);
    }
    const ModPackageManager copy = store;
    EXPECT_NE(copy.catalogue_revision(), store.catalogue_revision());
}

TEST(ModPackageStore, ReRootingForgetsTheOldRootsPackages) {
    PsxTempDir dir;
    write_package(dir, "a/installed/alpha/1.0.0", "alpha", "1.0.0");
    write_package(dir, "a/installed/bad/1.0.0", "bad", "2.0.0");
    write_package(dir, "b/installed/beta/1.0.0", "beta", "1.0.0");
    ModPackageManager store(dir.path() / "a");
    store.excluded_packages = {"gamma"};
    ASSERT_TRUE(store.scan(nullptr));
    store.generated_defaults[{"alpha", "legacy", "pack"}] = dir.path() / "a/pack";
    store.selections["alpha"].enabled = true;
    store.sources["disc.a"] = dir.path() / "a/disc.bin";
    store.quick_mods["alpha/legacy"] = true;
    EXPECT_EQ(store.installed_root(), dir.path() / "a/installed");

    ModPackageManager backup = store;  // an independent copy, as the runtime keeps
    store.set_root(dir.path() / "b");
    EXPECT_EQ(store.root, dir.path() / "b");
    EXPECT_EQ(store.installed_root(), dir.path() / "b/installed");
    EXPECT_TRUE(store.catalogue.empty());
    EXPECT_TRUE(store.generated_defaults.empty());
    EXPECT_TRUE(store.selections.empty());  // the new root's state file brings its own
    EXPECT_TRUE(store.sources.empty());
    EXPECT_EQ(store.quick_mods.size(), 1u);
    EXPECT_EQ(store.ignored_manifests.size(), 1u);  // kept until the next scan
    EXPECT_EQ(store.excluded_packages, (std::vector<std::string>{"gamma"}));
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_EQ(versions_of(store, "beta"), (std::vector<std::string>{"1.0.0"}));
    EXPECT_TRUE(store.ignored_manifests.empty());

    EXPECT_EQ(backup.root, dir.path() / "a");
    EXPECT_EQ(versions_of(backup, "alpha"), (std::vector<std::string>{"1.0.0"}));
    EXPECT_EQ(backup.generated_defaults.size(), 1u);
    EXPECT_EQ(backup.selections.size(), 1u);
    ModPackageManager moved = std::move(backup);
    EXPECT_EQ(versions_of(moved, "alpha"), (std::vector<std::string>{"1.0.0"}));
}

}  // namespace
