// The plug-in audit over temporary roots: manifests found at any depth, bad manifests and roots
// that are no folder recorded while the walk goes on, a link loop that ends the walk normally,
// and the registered ids no manifest declares.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mod_package_fixtures.h"
#include "mod_plugin_registry.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

void vblank() {}

std::string plugin(const std::string &id) { return "\n[[plugin]]\nfeature = \"main\"\nid = \"" + id + "\"\n"; }

class PluginAudit : public ::testing::Test {
protected:
    PsxTempDir dir;
    void SetUp() override { mod_clear_plugins_for_tests(); }
    void TearDown() override { mod_clear_plugins_for_tests(); }
};

TEST_F(PluginAudit, WalksEveryRootAndReportsWhatCanNeverRun) {
    write_package_body(dir, "a/installed/deep/1.0.0", "deep", "1.0.0",
                       mod_test_feature("main") + plugin("zz.limiter") + plugin("aa.clock"));
    write_package_body(dir, "a/top", "top", "1.0.0", mod_test_feature("main") + plugin("aa.clock"));
    const fs::path bad = dir.write("a/broken/manifest.toml", "format_version = 11\n");
    dir.write("a/notes/manifest.toml.bak", "not a manifest");
    fs::create_directories(dir.path() / "a/odd/manifest.toml");  // a folder of that name is passed over
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "a/installed/loop");
    const fs::path file_root = dir.write("plain.txt", "x");
    ASSERT_TRUE(mod_register_vblank_plugin("aa.clock", vblank));
    ASSERT_TRUE(mod_register_vblank_plugin("mm.orphan", vblank));
    ASSERT_TRUE(mod_register_vblank_plugin("zz.limiter", vblank));
    ASSERT_TRUE(mod_register_function_override_marker("marker.only"));

    const ModPluginAudit audit =
        mod_audit_registered_plugins({dir.path() / "a", file_root, dir.path() / "absent", dir.path() / "a"});

    EXPECT_EQ(audit.manifest_count, 4u);  // the first root is walked twice
    EXPECT_EQ(audit.declared, (std::vector<std::string>{"aa.clock", "zz.limiter"}));
    EXPECT_EQ(audit.undeclared, std::vector<std::string>{"mm.orphan"});
    ASSERT_EQ(audit.manifest_errors.size(), 4u);
    EXPECT_EQ(audit.manifest_errors[0].rfind(bad.string() + ": " + bad.string() + ": ", 0), 0u)
        << audit.manifest_errors[0];
    EXPECT_EQ(audit.manifest_errors[1], file_root.string() + ": not a directory");
    EXPECT_EQ(audit.manifest_errors[2], (dir.path() / "absent").string() + ": not a directory");
    EXPECT_EQ(audit.manifest_errors[3], audit.manifest_errors[0]);
}

TEST_F(PluginAudit, NoRootsAndAnEmptyRootLeaveEveryListEmpty) {
    for (const std::vector<fs::path> &roots : {std::vector<fs::path>{}, std::vector<fs::path>{dir.path()}}) {
        const ModPluginAudit audit = mod_audit_registered_plugins(roots);
        EXPECT_EQ(audit.manifest_count, 0u);
        EXPECT_TRUE(audit.declared.empty());
        EXPECT_TRUE(audit.undeclared.empty());
        EXPECT_TRUE(audit.manifest_errors.empty());
    }
}

}  // namespace
