// What the manifest reader lets the TOML library see: only a regular file, bounded in size and
// in structure, and what it answers about the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "mod_package_manager.h"
#include "psx_test_tempdir.h"
#include "psx_toml_guard.h"

using namespace PSXZorvekV4;

namespace {

const char kManifest[] =
    "format_version = 1\n"
    "id = \"demo\"\n"
    "version = \"1.0.0\"\n"
    "name = \"Demo\"\n"
    "[[target]]\n"
    "game_id = \"*\"\n";

// The manifest padded with a comment to exactly `size` bytes.
std::string manifest_of_size(size_t size) {
    std::string text = kManifest;
    text += "#";
    text += std::string(size - text.size() - 1, 'x');
    text += "\n";
    return text;
}

std::string refusal(const std::filesystem::path &manifest) {
    ModPackage package;
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest(manifest, package, &error));
    return error;
}

TEST(ModManifestFile, SizeIsBoundedBeforeTheLibraryParses) {
    PsxTempDir dir;
    ModPackage package;
    const auto at_limit = dir.write("a/manifest.toml", manifest_of_size(kConfigTomlMaxBytes));
    EXPECT_TRUE(ModPackageManager::read_manifest(at_limit, package, nullptr));
    const auto over = dir.write("b/manifest.toml", manifest_of_size(kConfigTomlMaxBytes + 1));
    EXPECT_EQ(refusal(over), over.string() + ": the manifest is larger than 1048576 bytes");
}

TEST(ModManifestFile, NestingPastTheGuardIsRefusedWithItsReason) {
    PsxTempDir dir;
    std::string deep = kManifest;
    deep += "x = " + std::string(kConfigTomlMaxDepth + 1, '[') + std::string(kConfigTomlMaxDepth + 1, ']') + "\n";
    const auto manifest = dir.write("manifest.toml", deep);
    const std::string why = config_toml_refusal(deep);
    ASSERT_NE(why, "");
    EXPECT_EQ(refusal(manifest), manifest.string() + ": " + why);
}

TEST(ModManifestFile, OnlyARegularFileIsRead) {
    PsxTempDir dir;
    const auto missing = dir.path() / "manifest.toml";
    EXPECT_EQ(refusal(missing), missing.string() + ": cannot open the manifest");
    EXPECT_EQ(refusal(dir.path()), dir.path().string() + ": the manifest is not a regular file");

    // A FIFO without a writer would block a plain open: it is refused at once, unread.
    const auto fifo = dir.path() / "fifo.toml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(refusal(fifo), fifo.string() + ": the manifest is not a regular file");
}

TEST(ModManifestFile, ReadResetsThePackageAndSetsItsFolder) {
    PsxTempDir dir;
    ModPackage package;
    package.conflicts = {"stale"};
    package.origin = ModPackageOrigin::bundled;
    const auto manifest = dir.write("pkg/1.0.0/manifest.toml", kManifest);
    ASSERT_TRUE(ModPackageManager::read_manifest(manifest, package, nullptr));
    EXPECT_TRUE(package.conflicts.empty());
    EXPECT_EQ(package.origin, ModPackageOrigin::installed);
    EXPECT_EQ(package.directory, dir.path() / "pkg" / "1.0.0");

    // A failed read needs no error text and throws nothing.
    const auto broken = dir.write("broken/manifest.toml", "format_version = [");
    EXPECT_FALSE(ModPackageManager::read_manifest(broken, package, nullptr));
}

}  // namespace
