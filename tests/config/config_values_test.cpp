#include "bios_profile.h"
#include "config_test_util.h"
#include "config_values.h"
#include "psx_path_resolve.h"
#include "game_config.h"
#include "game_options.h"
#include "psx_test_tempdir.h"
#include "user_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

struct HexCase {
    const char *text;
    bool ok;
    uint32_t want;
};

TEST(ConfigParseHex, ReadsLikeA32BitStoul) {
    const HexCase cases[] = {
        {"0x80010000", true, 0x80010000}, {"80010000", true, 0x80010000}, {"80010000zz", true, 0x80010000},
        {"  0XfF", true, 0xFF},            {"+10", true, 0x10},             {"-1", true, 0xFFFFFFFF},
        {"-0x10", true, 0xFFFFFFF0},       {"0xg", true, 0},                {"FFFFFFFF", true, 0xFFFFFFFF},
        {"00000000FFFFFFFF", true, 0xFFFFFFFF},
        {"zz", false, 0},                  {"", false, 0},                  {"100000000", false, 0},
        {"-100000000", false, 0},          {"0x", true, 0},                 {"x1", false, 0},
    };
    for (const HexCase &c : cases) {
        const std::string err = config_test_error([&] { EXPECT_EQ(parse_hex(c.text, "game.load_address"), c.want) << c.text; });
        if (c.ok)
            EXPECT_EQ(err, "") << c.text;
        else
            EXPECT_EQ(err, std::string("config field 'game.load_address': expected hex string, got '") + c.text +
                               "' (stoul)");
    }
}

TEST(ConfigOutStem, DropsBinOrExe) {
    EXPECT_EQ(derive_out_stem("GAME.BIN"), "GAME");
    EXPECT_EQ(derive_out_stem("a.exe"), "a");
    EXPECT_EQ(derive_out_stem(".bin"), "");
    EXPECT_EQ(derive_out_stem("ZKRN_418.05"), "ZKRN_418.05");
    EXPECT_EQ(derive_out_stem("x.bin.exe"), "x.bin");
    EXPECT_EQ(derive_out_stem("bin"), "bin");
}

TEST(ConfigProjectRoot, LicenceThenMarkersWithinEightLevels) {
    PsxTempDir dir;
    const fs::path base = dir.path() / "r";
    fs::path deep = base;
    for (int i = 0; i < 9; i++) deep /= "d" + std::to_string(i);
    fs::create_directories(deep);
    const fs::path file = deep / "game.toml";
    // Folders above the file: deep is level 0, its 7th parent is level 7.
    auto parent = [&](int n) {
        fs::path p = deep;
        for (int i = 0; i < n; i++) p = p.parent_path();
        return p;
    };
    fs::create_directories(parent(8) / ".git");
    EXPECT_EQ(find_project_root(file), deep) << "the 8th parent is beyond the search";
    fs::create_directories(parent(7) / ".git");
    EXPECT_EQ(find_project_root(file), parent(7));
    dir.write(fs::relative(parent(2) / "CMakeLists.txt", dir.path()).string(), "");
    EXPECT_EQ(find_project_root(file), parent(2));
    dir.write(fs::relative(deep / "licenses" / "psxzorvek-LICENSE", dir.path()).string(), "x");
    EXPECT_EQ(find_project_root(file), deep);
}

TEST(ConfigResolvePath, JoinsRelativeKeepsAbsolute) {
    EXPECT_EQ(host_resolve("/p", "a/b"), fs::path("/p/a/b"));
    EXPECT_EQ(host_resolve("/p", "/abs/x"), fs::path("/abs/x"));
    EXPECT_EQ(host_resolve("/p", ""), fs::path("/p"));
}

// A folder or a pipe where a TOML file is expected is refused in plain words; the settings
// reader flags it like any file it cannot read.
TEST(ConfigTomlFile, LoadersRefuseWhatIsNotARegularFile) {
    PsxTempDir dir;
    const fs::path folder = dir.path() / "folder.toml";
    const fs::path pipe = dir.path() / "pipe.toml";
    fs::create_directories(folder);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path &p : {folder, pipe}) {
        const std::string want = "cannot read " + p.string() + ": not a regular file";
        const std::function<void()> loaders[] = {
            [&] { load_game_config(p); },
            [&] { load_bios_config(p); },
            [&] { load_game_options(p); },
        };
        for (const auto &load : loaders) EXPECT_EQ(config_test_error(load), want);
        EXPECT_TRUE(load_user_settings(p).parse_failed) << p;
    }
}

}  // namespace
