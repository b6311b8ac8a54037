// Installing packages from ZIP archives made at test time (tests/mods/mod_archive_fixtures.py):
// the hostile corpus, each case with its message and a whole temporary tree (the mods root and a
// folder beside it standing for the rest of the disk) listed before and after, and good
// archives of four tools installed byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "crc32.h"
#include "mod_package_fixtures.h"
#include "mod_package_manager.h"
#include "mod_package_staging.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

// Made once for the process: the archives do not change between tests.
const fs::path &archives() {
    // A static object, so that the folder goes with the program at its end.
    static const struct Made {
        // Members are made before the constructor's body runs, so the folder exists by the time
        // the archives are written into it.
        PsxTempDir dir;
        Made() { mod_test_make_archives(dir.path()); }
    } made;
    return made.dir.path();
}

// Rebuilds the staging folder's name from the archive's content: "install-" and the CRC-32 of all
// its bytes in decimal, without padding. The tests need it to foretell a message that quotes the
// staged manifest and to plant a leftover folder where the installer will look. If the installer
// names its folder differently, both stop matching.
std::string staging_folder_of(const fs::path &root, const fs::path &archive) {
    const std::string bytes = psx_test_read_file(archive);
    return (root / ".staging" / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())))).string();
}

// A temporary tree: mods/ with a shipped package, an installed one and a state file, and
// outside/ beside it.
struct Tree {
    // The order of these three members matters: root is built from dir, and store from root, each
    // in the order of declaration.
    PsxTempDir dir;
    fs::path root = dir.path() / "mods";
    ModPackageManager store{root};

    // The packages are written first, since the scan is what brings them into the catalogue. A
    // constructor cannot use the ASSERT macros, which return from the function, so a failed scan
    // is only recorded and the test goes on.
    Tree() {
        write_package(dir, "mods/bundled/keep/1.0.0", "keep", "1.0.0");
        write_package(dir, "mods/installed/other/2.0.0", "other", "2.0.0");
        dir.write("mods/state.toml", "format_version = 2\n");
        dir.write("outside/precious.txt", "precious\n");
        // An empty folder has no file to give it away, so it checks that folders themselves are
        // neither removed nor filled.
        fs::create_directories(dir.path() / "outside/empty");
        EXPECT_TRUE(store.scan(nullptr));
    }
    // The listing without the staging root's own line (it may appear, always empty).
    std::vector<std::string> listing(const fs::path &skip = {}) const {
        // The skipped path is relative to the temporary folder, not to the mods root:
        // "mods/installed/goodpkg", for example.
        std::vector<std::string> out = mod_test_tree_listing(dir.path(), skip);
        // Only the line equal to this text goes. Anything left inside, such as
        // "mods/.staging/install-5/", keeps its own line and makes the comparison fail.
        std::erase(out, "mods/.staging/");
        return out;
    }
};

// The name serves twice, as the archive's file name without ".zip" and as the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct HostileCase {
    const char *name;
    std::string message;  // "" for an archive that installs; {manifest} stands for the staged manifest
    // Compared only when the archive installs, so the refused cases leave it at 0.
    size_t files = 0;     // the files an archive that installs leaves in its folder
};

// Folders add nothing, and the manifest counts like any other file. is_regular_file() follows
// links, so this count cannot tell a link to a file from a file; the link entry's own test looks
// at that.
size_t files_below(const fs::path &dir) {
    size_t count = 0;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) count += entry.is_regular_file();
    return count;
}

class HostileArchive : public ::testing::TestWithParam<HostileCase> {};

// Runs once for each row of the table below. The tree is listed before the install, and the
// outcome is then judged three ways: the message, the catalogue, and the tree listed again without
// the folder the install may have published.
TEST_P(HostileArchive, GivesItsMessageAndTouchesNothingElse) {
    const HostileCase &c = GetParam();
    const fs::path archive = archives() / "hostile" / (std::string(c.name) + ".zip");
    ASSERT_TRUE(fs::exists(archive));
    Tree tree;
    // The catalogue is keyed by id first, so this counts ids, not versions: two here, "keep" and
    // "other".
    const auto catalogue_before = tree.store.catalogue.size();
    const std::vector<std::string> before = tree.listing();
    // Marker values, so that a refused install which still writes its results is noticed.
    std::string id = "untouched", version = "untouched", err;
    const bool ok = tree.store.install_archive(archive, &id, &version, &err);

    std::string want = c.message;
    const std::string staging = staging_folder_of(tree.root, archive);
    // 10 is the length of "{manifest}". For version_traversal the text becomes the staging
    // folder's path, "/manifest.toml" and then ": invalid semantic version". The path differs with
    // each temporary folder, so it cannot stand in the table.
    if (const size_t at = want.find("{manifest}"); at != std::string::npos)
        want.replace(at, 10, staging + "/manifest.toml");
    // An empty message and success must go together. The next check compares the whole text, so a
    // successful install must also leave err empty.
    EXPECT_EQ(ok, want.empty()) << err;
    EXPECT_EQ(err, want);
    fs::path published;  // the id's folder: no version of it was installed before
    if (ok) {
        // Kept relative to the temporary folder, because it is joined to that folder below and
        // also handed to listing() as the path to skip.
        published = fs::path("mods/installed") / id;
        // count() has to come first: operator[] on a missing id or version would add a blank
        // entry, and the lines below would then examine that.
        ASSERT_TRUE(tree.store.catalogue.count(id) && tree.store.catalogue[id].count(version));
        // The entry must name the final folder, not the staging folder the files were unpacked in.
        EXPECT_EQ(tree.store.catalogue[id][version].directory, tree.root / "installed" / id / version);
        EXPECT_TRUE(fs::is_regular_file(tree.dir.path() / published / version / "manifest.toml"));
        // Counts from the id's folder, not the version's, so a stray file beside the version
        // folder is caught too. For same_name_twice the two files are the manifest and the one
        // data.bin that both entries share.
        EXPECT_EQ(files_below(tree.dir.path() / published), c.files);
    } else {
        // The results are written only on success; a refusal leaves the caller's strings alone.
        EXPECT_EQ(id, "untouched");
        EXPECT_EQ(version, "untouched");
        EXPECT_EQ(tree.store.catalogue.size(), catalogue_before);
    }
    // Apart from the published folder, the tree is as it was, and the staging root is empty.
    EXPECT_EQ(tree.listing(published), before);
    // The listing hides the staging root's own line, so it is checked here. The test for existence
    // comes first because is_empty() throws on a missing path, and a refusal can come before the
    // root is made, as for an archive that cannot be opened.
    EXPECT_TRUE(!fs::exists(tree.root / ".staging") || fs::is_empty(tree.root / ".staging"));
}

// What follows is the name as the message shows it. Backslashes appear as slashes, and an
// unprintable byte appears as an escape: "a\\x00b" in the source is the six characters a, \, x, 0,
// 0, b. The 513-character name is expected uncut.
const std::string kUnsafe = "unsafe ZIP path: ";
const std::string kCentral = "ZIP central directory is invalid";
const std::string kNoManifest = "archive root does not contain manifest.toml";
// Also the answer for sizes_at_limit: that archive gets past the check of the expanded size and
// fails only when its data is unpacked, while sizes_over_limit is stopped by the check itself.
const std::string kInflate = "cannot inflate ZIP entry: ";

// Several cases come in pairs around a limit: 4096 entries install and 4097 do not, a comment of
// 65535 bytes is accepted and one of 65536 hides the end record, 21 bytes are too few for a ZIP
// while 22, the size of a bare end record, get as far as the missing manifest. Moving a limit
// means changing both halves. The endings "Not a directory" and "Is a directory" are the system's
// own error texts.
INSTANTIATE_TEST_SUITE_P(
    Corpus, HostileArchive,
    ::testing::Values(HostileCase{"dotdot", kUnsafe + "../evil"}, HostileCase{"absolute", kUnsafe + "/abs"},
                      HostileCase{"up_up", kUnsafe + "a/../.."}, HostileCase{"drive", kUnsafe + "D:x"},
                      HostileCase{"backslash_up", kUnsafe + "../x"}, HostileCase{"nul", kUnsafe + "a\\x00b"},
                      HostileCase{"not_utf8", kUnsafe + "a\\xffb"},
                      HostileCase{"long_name", kUnsafe + std::string(513, 'n')}, HostileCase{"entries_4096", "", 4096},
                      HostileCase{"entries_4097", "ZIP archive has 4097 entries, more than the 4096 an archive may hold"}, HostileCase{"comment_65535", "", 1},
                      HostileCase{"comment_65536", "ZIP end record is missing"},
                      HostileCase{"bytes_21", "not a ZIP archive"}, HostileCase{"bytes_22", kNoManifest},
                      HostileCase{"directory_past_end", kCentral}, HostileCase{"directory_offset_near_4g", kCentral},
                      HostileCase{"zip64", kCentral}, HostileCase{"record_missing", "ZIP entry record is invalid"},
                      HostileCase{"name_truncated", "ZIP entry name is truncated"},
                      HostileCase{"local_past_end", "ZIP local entry is invalid"},
                      HostileCase{"local_offset_near_4g", "ZIP local entry is invalid"},
                      HostileCase{"payload_past_end", "ZIP entry payload is invalid"},
                      HostileCase{"payload_size_near_4g", "ZIP entry payload is invalid"},
                      HostileCase{"sizes_at_limit", kInflate + "big.bin"},
                      HostileCase{"sizes_over_limit", "expanded archive exceeds the size limit"},
                      HostileCase{"encrypted", "encrypted ZIP entries are not supported"},
                      HostileCase{"method_12", "ZIP compression method is not supported"},
                      HostileCase{"stored_unequal", "stored ZIP entry has inconsistent size"},
                      HostileCase{"flipped_byte", "ZIP entry checksum failed: data.bin"},
                      HostileCase{"stream_one_short", kInflate + "data.bin"},
                      HostileCase{"stream_one_long", kInflate + "data.bin"},
                      HostileCase{"no_final_block", kInflate + "data.bin"},
                      HostileCase{"manifest_in_subfolder", kNoManifest},
                      HostileCase{"developer_only", "this package contains only developer-channel features, which "
                                                    "are not available in this build"},
                      HostileCase{"version_traversal", "{manifest}: invalid semantic version"},
                      HostileCase{"same_name_twice", "", 2},
                      HostileCase{"file_then_folder", "cannot create archive parent directory: Not a directory"},
                      HostileCase{"folder_then_file", "cannot extract archive entry: a: Is a directory"},
                      HostileCase{"link_entry", "", 2}),
    [](const auto &i) { return std::string(i.param.name); });

// The table only counts the files of these two archives; here their contents are read.
TEST(ModArchiveInstall, LaterEntryOfOneNameWinsAndLinkEntriesBecomeFiles) {
    Tree tree;
    std::string err;
    ASSERT_TRUE(tree.store.install_archive(archives() / "hostile/same_name_twice.zip", nullptr, nullptr, &err)) << err;
    EXPECT_EQ(psx_test_read_file(tree.root / "installed/goodpkg/1.2.3/data.bin"), "second\n");
    // Both archives hold goodpkg 1.2.3, and an installed version is refused a second time, so the
    // first has to go before the second can install.
    ASSERT_TRUE(tree.store.remove_version("goodpkg", "1.2.3", &err)) << err;
    ASSERT_TRUE(tree.store.install_archive(archives() / "hostile/link_entry.zip", nullptr, nullptr, &err)) << err;
    const fs::path link = tree.root / "installed/goodpkg/1.2.3/link";
    // symlink_status() looks at the entry itself. status() would follow a link and could report
    // the regular file behind it.
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::regular);
    // The link's target has become the file's text. As a real link in the staging folder it would
    // lead out of the mods root: three levels up from mods/.staging/install-N is the top of the
    // tree, where outside/ lies.
    EXPECT_EQ(psx_test_read_file(link), "../../../outside/precious.txt");
}

TEST(ModArchiveInstall, SameArchiveTwiceIsRefusedWithoutAStagingFolderLeft) {
    Tree tree;
    const fs::path archive = archives() / "good/python-level6.zip";
    std::string err;
    ASSERT_TRUE(tree.store.install_archive(archive, nullptr, nullptr, &err)) << err;
    // Listed after the first install, so the published package belongs to the state the refusal
    // must preserve.
    const std::vector<std::string> before = tree.listing();
    EXPECT_FALSE(tree.store.install_archive(archive, nullptr, nullptr, &err));
    EXPECT_EQ(err, "package version is already installed");
    EXPECT_EQ(tree.listing(), before);
    // Needs no test for existence: the first install has made the staging root, and it stays when
    // its content goes.
    EXPECT_TRUE(fs::is_empty(tree.root / ".staging"));
}

// A staging folder nobody holds is what a dead install left: removed, and the archive installs.
// One whose lock another install holds is that install's: the archive is refused, the folder kept.
TEST(ModArchiveInstall, LeftoverStagingFolderIsRemovedUnlessAnInstallHoldsIt) {
    Tree tree;
    const fs::path archive = archives() / "good/python-level6.zip";
    const std::string staging = staging_folder_of(tree.root, archive);
    // write() takes a path relative to the temporary folder, so the absolute staging path is cut
    // down to "mods/.staging/install-N/half.txt".
    tree.dir.write((fs::path(staging).lexically_relative(tree.dir.path()) / "half.txt").string(), "from a crash");
    std::string err;
    {
        // The inner block limits how long the claim is held. It ends before the install below,
        // which uses the same staging folder and would otherwise be refused as well.
        ModStagingClaim held;
        bool busy = true;
        ASSERT_TRUE(held.take(staging, &busy, &err)) << err;
        // Listed after the claim is taken, so that anything the claim itself puts on the disk is
        // in both listings.
        const std::vector<std::string> before = tree.listing();
        EXPECT_FALSE(tree.store.install_archive(archive, nullptr, nullptr, &err));
        EXPECT_EQ(err, "this archive is being installed by another program");
        EXPECT_EQ(tree.listing(), before);
    }
    ASSERT_TRUE(tree.store.install_archive(archive, nullptr, nullptr, &err)) << err;
    EXPECT_TRUE(tree.store.catalogue.count("goodpkg"));
    // If the installer unpacked over the leftover instead of removing it first, half.txt would be
    // published along with the package.
    EXPECT_FALSE(fs::exists(tree.root / "installed/goodpkg/1.2.3/half.txt"));
    EXPECT_TRUE(fs::is_empty(tree.root / ".staging"));
}

// The good archives are compared with one source folder, so whatever the tool or compression
// level, the installed folder must list the same.
TEST(ModArchiveInstall, ArchivesOfFourToolsInstallByteForByte) {
    const std::vector<std::string> source = mod_test_tree_listing(archives() / "source");
    for (const char *name : {"python-stored", "python-level0", "python-level1", "python-level2", "python-level3",
                             "python-level4", "python-level5", "python-level6", "python-level7", "python-level8",
                             "python-level9", "zip", "7z", "bsdtar"}) {
        SCOPED_TRACE(name);
        // A fresh tree for each archive: they all carry goodpkg 1.2.3, so a second install into
        // the same tree would be refused.
        Tree tree;
        std::string id, version, err;
        ASSERT_TRUE(tree.store.install_archive(archives() / "good" / (std::string(name) + ".zip"), &id, &version, &err))
            << err;
        EXPECT_EQ(id, "goodpkg");
        EXPECT_EQ(version, "1.2.3");
        const fs::path folder = tree.root / "installed/goodpkg/1.2.3";
        EXPECT_EQ(mod_test_tree_listing(folder), source);
        // A reference into the catalogue, used only before the scan below. A scan may rebuild the
        // entries, which is why the last check looks the version up again.
        const ModPackage &package = tree.store.catalogue.at("goodpkg").at("1.2.3");
        EXPECT_EQ(package.origin, ModPackageOrigin::installed);
        EXPECT_EQ(package.directory, folder);
        EXPECT_EQ(package.name, "Package goodpkg");
        // A scan finds the same version where the installer put it.
        ASSERT_TRUE(tree.store.scan(&err)) << err;
        EXPECT_EQ(tree.store.catalogue.at("goodpkg").at("1.2.3").directory, folder);
    }
}

TEST(ModArchiveInstall, NamesLandNormalisedWithSlashes) {
    Tree tree;
    std::string err;
    ASSERT_TRUE(tree.store.install_archive(archives() / "good/names.zip", nullptr, nullptr, &err)) << err;
    const fs::path folder = tree.root / "installed/goodpkg/1.2.3";
    std::vector<std::string> files;
    // Only files are compared; the folders made for them show in their paths.
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with the sorted list.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a/b", "a/c", "manifest.toml", "win/path/file.txt", "y.txt"}));
    EXPECT_EQ(psx_test_read_file(folder / "win/path/file.txt"), "backslashes\n");
}

// The manifest is read while the package is still in staging, so a path taken from it there would
// point into a folder that is gone after publication. The overlay's path must name the published
// file.
TEST(ModArchiveInstall, FilesTheManifestNamesAreFoundInThePublishedFolder) {
    Tree tree;
    std::string err;
    ASSERT_TRUE(tree.store.install_archive(archives() / "good/overlay.zip", nullptr, nullptr, &err)) << err;
    const ModPackage &package = tree.store.catalogue.at("goodpkg").at("1.2.3");
    // Stops the test here if the list is empty, since the next line indexes it.
    ASSERT_EQ(package.overlays.size(), 1u);
    EXPECT_EQ(package.overlays[0].file, tree.root / "installed/goodpkg/1.2.3/payload.bin");
    EXPECT_TRUE(fs::is_regular_file(package.overlays[0].file));
}

TEST(ModArchiveInstall, ShippedVersionIsReplacedInTheCatalogueAndKeptOnDisk) {
    Tree tree;
    write_package(tree.dir, "mods/bundled/goodpkg/1.2.3", "goodpkg", "1.2.3");
    // The tree's constructor scanned before this package was written, so a second scan is needed
    // for the shipped version to be in the catalogue when the archive arrives.
    ASSERT_TRUE(tree.store.scan(nullptr));
    std::string err;
    ASSERT_TRUE(tree.store.install_archive(archives() / "good/zip.zip", nullptr, nullptr, &err)) << err;
    // Only an installed copy of the same version blocks an install. A shipped one gives up its
    // catalogue entry, while its files stay.
    EXPECT_EQ(tree.store.catalogue.at("goodpkg").at("1.2.3").origin, ModPackageOrigin::installed);
    EXPECT_TRUE(fs::exists(tree.root / "bundled/goodpkg/1.2.3/manifest.toml"));
}

TEST(ModArchiveInstall, FailedPublicationRemovesWhatItMade) {
    // A staging root the player linked to another file system: the rename cannot cross it.
    const fs::path shm = "/dev/shm";
    struct stat here {}, there {};
    Tree tree;
    // Different device numbers mean different file systems. Without them the rename would succeed
    // and there would be no failure to test, so the test is skipped.
    if (stat(shm.c_str(), &there) != 0 || stat(tree.dir.path().c_str(), &here) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at " << shm;
    // mkdtemp() writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char elsewhere[] = "/dev/shm/psxz-staging-XXXXXX";
    ASSERT_TRUE(mkdtemp(elsewhere));
    fs::create_directory_symlink(elsewhere, tree.root / ".staging");
    // With "installed" missing, the installer has to create it, and the listing afterwards shows
    // whether it also takes it away again.
    fs::remove_all(tree.root / "installed");
    const std::vector<std::string> before = tree.listing();
    std::string err;
    EXPECT_FALSE(tree.store.install_archive(archives() / "good/zip.zip", nullptr, nullptr, &err));
    // The ending is built from EXDEV, the error of a rename across file systems, so it matches the
    // system's wording whatever that is.
    EXPECT_EQ(err, "cannot publish installed package: " + std::error_code(EXDEV, std::generic_category()).message());
    EXPECT_EQ(tree.listing(), before);  // "installed" and its id folder are gone again
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // This folder lies outside the tree's temporary folder and does not go with it, so it is
    // removed by hand.
    fs::remove_all(elsewhere);
}

TEST(ModArchiveInstall, ArchiveThatCannotBeReadIsReportedByPath) {
    Tree tree;
    std::string err;
    EXPECT_FALSE(tree.store.install_archive(tree.dir.path() / "absent.zip", nullptr, nullptr, &err));
    EXPECT_EQ(err, "cannot open " + (tree.dir.path() / "absent.zip").string());
    // The archive is opened before anything is made on disk, so a missing file does not even leave
    // a staging root.
    EXPECT_FALSE(fs::exists(tree.root / ".staging"));
}

}  // namespace
