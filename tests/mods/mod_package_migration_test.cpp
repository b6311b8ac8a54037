// The move of the old "packages" folder into "installed" at a scan: what moves, what is deleted,
// what a failure keeps for the next scan, and that linked folders are never deleted or copied
// through. Failures come from a file where a folder belongs, a FIFO that cannot be copied, and
// the store's seam that makes renames fail (the path a move across file systems takes).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "mod_package_fixtures.h"
#include "mod_package_manager.h"
#include "mod_package_store.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

std::string migration_failure(const fs::path &root, int count) {
    return (root / "packages").string() + ": could not migrate " + std::to_string(count) + " package version(s) to " +
           (root / "installed").string() + "; the old catalog was left in place";
}

bool present(const fs::path &path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// A legacy version with a manifest and a payload in a subfolder.
void write_legacy_version(const PsxTempDir &dir, const std::string &at, const std::string &id,
                          const std::string &version) {
    write_package(dir, at, id, version);
    dir.write(at + "/data/payload.bin", "payload of " + id + " " + version);
}

// Each case runs with renames and with copies in their place.
class LegacyMigration : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) mod_package_migration_fail_renames_for_test(1);
    }
    void TearDown() override { mod_package_migration_fail_renames_for_test(0); }
};

TEST_P(LegacyMigration, VersionsMoveIntoInstalledAndThePackagesFolderGoes) {
    PsxTempDir dir;
    write_legacy_version(dir, "packages/foo/1.0.0", "foo", "1.0.0");
    write_legacy_version(dir, "packages/foo/2.0.0", "foo", "2.0.0");
    write_legacy_version(dir, "packages/bar/0.3.0", "bar", "0.3.0");
    fs::create_directory_symlink("data", dir.path() / "packages/bar/0.3.0/assets");
    std::vector<std::string> want = mod_test_tree_listing(dir.path() / "packages");
    dir.write("packages/index.txt", "an old file");
    dir.write("packages/foo/notes.txt", "another");
    ModPackageManager store(dir.path());
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_TRUE(store.ignored_manifests.empty());
    EXPECT_FALSE(present(dir.path() / "packages"));  // with the files left in it
    EXPECT_EQ(store.catalogue["foo"].size(), 2u);
    ASSERT_EQ(store.catalogue["bar"].size(), 1u);
    EXPECT_EQ(store.catalogue["bar"]["0.3.0"].origin, ModPackageOrigin::installed);
    EXPECT_EQ(store.catalogue["bar"]["0.3.0"].directory, dir.path() / "installed/bar/0.3.0");
    // The same bytes under "installed", the link inside a version still a link.
    EXPECT_EQ(mod_test_tree_listing(dir.path() / "installed"), want);
}

TEST_P(LegacyMigration, ShippedAndInstalledVersionsWinOverTheLegacyCopy) {
    PsxTempDir dir;
    write_legacy_version(dir, "packages/foo/1.0.0", "foo", "1.0.0");
    write_legacy_version(dir, "packages/bar/1.0.0", "bar", "1.0.0");
    write_package(dir, "installed/foo/1.0.0", "foo", "1.0.0", "description = \"installed\"\n");
    write_package(dir, "bundled/bar/1.0.0", "bar", "1.0.0", "description = \"shipped\"\n");
    const std::vector<std::string> installed = mod_test_tree_listing(dir.path() / "installed");
    const std::vector<std::string> bundled = mod_test_tree_listing(dir.path() / "bundled");
    ModPackageManager store(dir.path());
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_TRUE(store.ignored_manifests.empty());
    EXPECT_FALSE(present(dir.path() / "packages"));
    EXPECT_EQ(mod_test_tree_listing(dir.path() / "installed"), installed);
    EXPECT_EQ(mod_test_tree_listing(dir.path() / "bundled"), bundled);
    EXPECT_EQ(store.catalogue["foo"]["1.0.0"].description, "installed");
    EXPECT_EQ(store.catalogue["bar"]["1.0.0"].description, "shipped");
}

TEST_P(LegacyMigration, FailedVersionsStayForTheNextScan) {
    PsxTempDir dir;
    write_legacy_version(dir, "packages/foo/1.0.0", "foo", "1.0.0");
    write_legacy_version(dir, "packages/foo/2.0.0", "foo", "2.0.0");
    dir.write("installed/foo", "a file where the package folder belongs");
    const std::vector<std::string> legacy = mod_test_tree_listing(dir.path() / "packages");
    ModPackageManager store(dir.path());
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_EQ(store.ignored_manifests, (std::vector<std::string>{migration_failure(dir.path(), 2)}));
    EXPECT_EQ(mod_test_tree_listing(dir.path() / "packages"), legacy);
    EXPECT_TRUE(store.catalogue.empty());

    fs::remove(dir.path() / "installed/foo");
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_TRUE(store.ignored_manifests.empty());
    EXPECT_FALSE(present(dir.path() / "packages"));
    EXPECT_EQ(store.catalogue["foo"].size(), 2u);
}

// A player's package folders linked in from outside the mods root: whatever the migration does,
// the linked folder stays byte for byte as it was; a link whose version is installed already
// goes (as a link), one whose version would have to move stays and counts as a failure.
struct LinkedCase {
    const char *name;
    const char *link;    // inside the mods root
    const char *target;  // below outside/
    bool installed;      // the version is under "installed" already
};

void PrintTo(const LinkedCase &c, std::ostream *os) { *os << c.name; }

class LinkedLegacyFolder : public ::testing::TestWithParam<std::tuple<LinkedCase, bool>> {
protected:
    void TearDown() override { mod_package_migration_fail_renames_for_test(0); }
};

TEST_P(LinkedLegacyFolder, IsNeverDeletedOrCopiedThrough) {
    const auto &[c, by_copies] = GetParam();
    mod_package_migration_fail_renames_for_test(by_copies);
    PsxTempDir dir;
    write_legacy_version(dir, "outside/pkgs/foo/1.0.0", "foo", "1.0.0");
    fs::create_directories(dir.path() / "mods/packages/foo");
    const fs::path link = dir.path() / "mods" / c.link;
    if (std::string(c.link) == "packages") fs::remove_all(link);
    else if (std::string(c.link) == "packages/foo") fs::remove(link);
    fs::create_directory_symlink(dir.path() / "outside" / c.target, link);
    if (c.installed) write_package(dir, "mods/installed/foo/1.0.0", "foo", "1.0.0", "description = \"installed\"\n");
    const std::vector<std::string> outside = mod_test_tree_listing(dir.path() / "outside");
    ModPackageManager store(dir.path() / "mods");
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_EQ(mod_test_tree_listing(dir.path() / "outside"), outside);
    if (c.installed) {
        EXPECT_TRUE(store.ignored_manifests.empty());
        EXPECT_FALSE(present(link));
        EXPECT_FALSE(present(dir.path() / "mods/packages"));
        EXPECT_EQ(store.catalogue["foo"]["1.0.0"].description, "installed");
    } else {
        EXPECT_EQ(store.ignored_manifests, (std::vector<std::string>{migration_failure(dir.path() / "mods", 1)}));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_FALSE(present(dir.path() / "mods/installed/foo/1.0.0"));
        EXPECT_TRUE(store.catalogue.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedLegacyFolder,
    ::testing::Combine(::testing::Values(LinkedCase{"package_folder_installed", "packages/foo", "pkgs/foo", true},
                                         LinkedCase{"version_folder_installed", "packages/foo/1.0.0", "pkgs/foo/1.0.0", true},
                                         LinkedCase{"packages_folder_installed", "packages", "pkgs", true},
                                         LinkedCase{"package_folder_to_move", "packages/foo", "pkgs/foo", false},
                                         LinkedCase{"version_folder_to_move", "packages/foo/1.0.0", "pkgs/foo/1.0.0", false},
                                         LinkedCase{"packages_folder_to_move", "packages", "pkgs", false}),
                       ::testing::Bool()),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_by_copies" : "_by_renames");
    });

TEST_P(LegacyMigration, LinkedFolderInsideTheRootMigrates) {
    PsxTempDir dir;
    write_legacy_version(dir, "mods/old/foo/1.0.0", "foo", "1.0.0");
    const std::vector<std::string> want = mod_test_tree_listing(dir.path() / "mods/old/foo");
    fs::create_directories(dir.path() / "mods/packages");
    fs::create_directory_symlink(dir.path() / "mods/old/foo", dir.path() / "mods/packages/foo");
    ModPackageManager store(dir.path() / "mods");
    ASSERT_TRUE(store.scan(nullptr));
    EXPECT_TRUE(store.ignored_manifests.empty());
    EXPECT_FALSE(present(dir.path() / "mods/packages"));
    EXPECT_EQ(mod_test_tree_listing(dir.path() / "mods/installed/foo"), want);
    EXPECT_EQ(store.catalogue["foo"].size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, LegacyMigration, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "ByCopies" : "ByRenames"; });

TEST(LegacyMigrationCopy, AFailedCopyLeavesNoHalfCopy) {
    PsxTempDir dir;
    write_legacy_version(dir, "packages/foo/1.0.0", "foo", "1.0.0");
    ASSERT_EQ(mkfifo((dir.path() / "packages/foo/1.0.0/data/pipe").c_str(), 0600), 0);
    const std::vector<std::string> legacy = mod_test_tree_listing(dir.path() / "packages");
    mod_package_migration_fail_renames_for_test(1);
    ModPackageManager store(dir.path());
    const bool scanned = store.scan(nullptr);
    mod_package_migration_fail_renames_for_test(0);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(store.ignored_manifests, (std::vector<std::string>{migration_failure(dir.path(), 1)}));
    EXPECT_FALSE(present(dir.path() / "installed/foo/1.0.0"));
    EXPECT_EQ(mod_test_tree_listing(dir.path() / "packages"), legacy);
}

}  // namespace
