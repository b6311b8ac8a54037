// Removing installed versions in temporary mods roots: the checks in their order (the active
// version, one switched on by another package's requirement, one another package depends on,
// one not installed, a shipped one), what a scan sees afterwards, and folders that are not an
// installed version's own, which are never deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mod_package_fixtures.h"
#include "mod_package_manager.h"
#include "mod_store_test_fixture.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

class ModPackageRemoval : public ModStoreTest {
protected:
    std::string remove(const std::string &id, const std::string &version) {
        std::string err = "removed";
        const bool removed = store.remove_version(id, version, &err);
        EXPECT_EQ(removed, err == "removed") << err;
        return err;
    }
    bool on_disk(const std::string &version_dir) const { return fs::exists(dir.path() / version_dir / "manifest.toml"); }
};

TEST_F(ModPackageRemoval, ChecksRunInOrder) {
    // "lib" is a legacy package that "app" depends on; "lib" 1.0.0 is also shipped.
    write_package(dir, "installed/lib/1.0.0", "lib", "1.0.0");
    write_package(dir, "installed/lib/2.0.0", "lib", "2.0.0");
    write_package(dir, "bundled/lib/0.9.0", "lib", "0.9.0");
    write_package(dir, "installed/app/1.0.0", "app", "1.0.0", "\n[[dependency]]\nid = \"lib\"\nversion = \"*\"\n");
    scan();
    store.selections["lib"].enabled = true;
    store.selections["app"].enabled = true;
    // The selected version (the highest) is on: active comes first, before the dependency.
    EXPECT_EQ(remove("lib", "2.0.0"), "cannot remove an active package version");
    // Another version that app's requirement admits: required, even with others installed.
    EXPECT_EQ(remove("lib", "1.0.0"), "cannot remove a version required by app");
    // Not installed but admitted by the requirement: the dependency is reported.
    EXPECT_EQ(remove("lib", "9.9.9"), "cannot remove a version required by app");
    // Shipped, and required: the requirement comes first.
    EXPECT_EQ(remove("lib", "0.9.0"), "cannot remove a version required by app");
    store.selections["app"].enabled = false;
    EXPECT_EQ(remove("lib", "9.9.9"), "package version is not installed");
    EXPECT_EQ(remove("lib", "0.9.0"), "cannot remove a bundled package; it ships with the game");
    EXPECT_TRUE(on_disk("bundled/lib/0.9.0"));
    EXPECT_EQ(remove("lib", "1.0.0"), "removed");
    EXPECT_FALSE(fs::exists(dir.path() / "installed/lib/1.0.0"));
    EXPECT_TRUE(on_disk("installed/lib/2.0.0"));
    EXPECT_FALSE(store.catalogue.at("lib").count("1.0.0"));
}

TEST_F(ModPackageRemoval, VersionSwitchedOnByARequirementNamesWhatRequiresIt) {
    package("a", mod_test_feature("x") + mod_test_requirement("x", "b", "y"));
    package("b", mod_test_feature("y"));
    scan();
    store.selections["a"].features["x"] = {true, true, {}, {}};
    EXPECT_EQ(remove("b", "1.0.0"), "cannot remove a version required by a/x");
    // Switched on by the player instead: no requirement to name.
    store.selections["a"].features["x"] = {false, true, {}, {}};
    store.selections["b"].features["y"] = {true, true, {}, {}};
    EXPECT_EQ(remove("b", "1.0.0"), "cannot remove an active package version");
    store.selections["b"].features["y"] = {false, true, {}, {}};
    EXPECT_EQ(remove("b", "1.0.0"), "removed");
    // The id is gone from the catalogue with its last version; its selection stays (dormant).
    EXPECT_FALSE(store.catalogue.count("b"));
    EXPECT_TRUE(store.selections.count("b"));
    EXPECT_EQ(store.dormant_selections(), std::vector<std::string>{"b"});
}

TEST_F(ModPackageRemoval, ScanAfterRemovalShowsTheShippedCopyAgain) {
    write_package(dir, "bundled/foo/1.0.0", "foo", "1.0.0", "description = \"shipped\"\n");
    write_package(dir, "installed/foo/1.0.0", "foo", "1.0.0", "description = \"installed\"\n");
    scan();
    EXPECT_EQ(remove("foo", "1.0.0"), "removed");
    EXPECT_FALSE(fs::exists(dir.path() / "installed/foo/1.0.0"));
    EXPECT_TRUE(on_disk("bundled/foo/1.0.0"));
    EXPECT_FALSE(store.catalogue.count("foo"));
    scan();
    EXPECT_EQ(store.catalogue.at("foo").at("1.0.0").origin, ModPackageOrigin::bundled);
    EXPECT_EQ(store.catalogue.at("foo").at("1.0.0").description, "shipped");
}

TEST_F(ModPackageRemoval, FolderThatIsNotTheVersionsOwnIsNeverDeleted) {
    // A version linked in from elsewhere, and a catalogue entry pointing outside the root.
    PsxTempDir elsewhere;
    write_package(elsewhere, "linked", "foo", "1.0.0");
    write_package(elsewhere, "stray", "bar", "1.0.0");
    fs::create_directories(dir.path() / "installed/foo");
    fs::create_directory_symlink(elsewhere.path() / "linked", dir.path() / "installed/foo/1.0.0");
    package("bar", mod_test_feature("y"));
    scan();
    ASSERT_TRUE(store.catalogue.count("foo"));
    store.catalogue.at("bar").at("1.0.0").directory = elsewhere.path() / "stray";
    const std::vector<std::string> inside = mod_test_tree_listing(dir.path());
    const std::vector<std::string> outside = mod_test_tree_listing(elsewhere.path());

    EXPECT_EQ(remove("foo", "1.0.0"), "cannot remove package version: " + (dir.path() / "installed/foo/1.0.0").string() +
                                          " is not a folder of " + (dir.path() / "installed").string());
    EXPECT_EQ(remove("bar", "1.0.0"), "cannot remove package version: " + (elsewhere.path() / "stray").string() +
                                          " is not a folder of " + (dir.path() / "installed").string());
    EXPECT_EQ(mod_test_tree_listing(dir.path()), inside);
    EXPECT_EQ(mod_test_tree_listing(elsewhere.path()), outside);
    EXPECT_TRUE(store.catalogue.at("foo").count("1.0.0"));
    EXPECT_TRUE(store.catalogue.at("bar").count("1.0.0"));
}

TEST_F(ModPackageRemoval, VersionWhoseFolderIsGoneLeavesTheCatalogue) {
    package("foo", mod_test_feature("y"));
    scan();
    fs::remove_all(dir.path() / "installed/foo/1.0.0");
    EXPECT_EQ(remove("foo", "1.0.0"), "removed");
    EXPECT_FALSE(store.catalogue.count("foo"));
}

}  // namespace
