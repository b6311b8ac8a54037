// Runtime file location, remembered paths, prompts and boxes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "host_paths.h"
#include "host_prompt.h"
#include "host_settings.h"
#include "host_test_util.h"

namespace fs = std::filesystem;
using PSXZorvekV4::host_resolve;

namespace {

// Opened in binary mode so that line ends are compared exactly as they were stored.
std::string read_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Clears the variable on both sides of a test, so neither a value from the environment nor one set
// by the test affects the lookups.
struct AppImageUnset {
    AppImageUnset() { unsetenv("APPIMAGE"); }
    ~AppImageUnset() { unsetenv("APPIMAGE"); }
};

}  // namespace

TEST(HostExeDir, FallsBackFromModulePathToAppImageToArgv0ToDot) {
    HostPackage pkg;
    AppImageUnset guard;
    // The module path wins over argv[0], which names a different folder here. Each later step
    // takes away one source to reach the next.
    EXPECT_EQ(exe_dir_from_argv("/elsewhere/prog"), pkg.exe_dir());
    host_paths_set_module_path_for_test("");
    // The variable names the image file, and the answer is the folder that holds it.
    setenv("APPIMAGE", (pkg.root() / "img" / "Game.AppImage").c_str(), 1);
    EXPECT_EQ(exe_dir_from_argv("/elsewhere/prog"), pkg.root() / "img");
    unsetenv("APPIMAGE");
    EXPECT_EQ(exe_dir_from_argv("/elsewhere/prog"), fs::path("/elsewhere"));
    // A relative argv[0] is resolved against the current directory. When no name is left at all,
    // the answer is ".".
    EXPECT_EQ(exe_dir_from_argv("rel/prog"), fs::current_path() / "rel");
    EXPECT_EQ(exe_dir_from_argv(""), fs::path("."));
    EXPECT_EQ(exe_dir_from_argv(nullptr), fs::path("."));
}

TEST(HostPaths, AbsoluteResolveAndAnchor) {
    HostPackage pkg;
    EXPECT_TRUE(PSXZorvekV4::host_path_is_absolute("/a/b"));
    EXPECT_FALSE(PSXZorvekV4::host_path_is_absolute("a/b"));
    EXPECT_EQ(host_resolve("/base", "x/y"), fs::path("/base/x/y"));
    // An absolute name ignores the base. A relative base, as in the next check, is itself placed
    // under the current directory.
    EXPECT_EQ(host_resolve("/base", "/abs"), fs::path("/abs"));
    EXPECT_EQ(host_resolve("rel", "x"), fs::current_path() / "rel" / "x");
    // An empty path stays empty instead of becoming the executable's folder, so a value that was
    // not set can still be recognised.
    EXPECT_EQ(anchor_on_exe_dir(pkg.argv0(), ""), fs::path());
    EXPECT_EQ(anchor_on_exe_dir(pkg.argv0(), "/abs/f"), fs::path("/abs/f"));
    EXPECT_EQ(anchor_on_exe_dir(pkg.argv0(), "cards/one.mcd"), pkg.exe_dir() / "cards/one.mcd");
    EXPECT_EQ(sidecar_cfg_path(pkg.argv0(), "bios.cfg"), pkg.exe_dir() / "bios.cfg");
}

// The search looks at the start folder and three parents, no further.
class HostFindUpward : public ::testing::TestWithParam<int> {};

TEST_P(HostFindUpward, FindsUpToThreeParents) {
    HostPackage pkg;
    const int levels = GetParam();
    fs::path dir = pkg.exe_dir();
    // Climbs one parent per level and puts the file there: level 0 is the executable's folder and
    // level 3 its third parent.
    for (int i = 0; i < levels; i++) dir = dir.parent_path();
    std::ofstream(dir / "game.toml") << "x";
    const fs::path found = find_upward(pkg.exe_dir(), "game.toml");
    const fs::path runtime = resolve_existing_runtime_path("game.toml", pkg.argv0());
    if (levels <= kHostUpwardLevels) {
        // find_upward returns the folder that holds the file, while the runtime lookup returns the
        // full path of the file.
        EXPECT_EQ(found, dir);
        EXPECT_EQ(runtime, dir / "game.toml");
    } else {
        EXPECT_EQ(found, fs::path());
        EXPECT_EQ(runtime, fs::path());
    }
    // A file as start searches from its folder.
    EXPECT_EQ(find_upward(pkg.exe_dir() / "psxzorvek", "game.toml"), found);
}

// 4 is the first level beyond the limit and covers the branch where nothing is found.
INSTANTIATE_TEST_SUITE_P(Levels, HostFindUpward, ::testing::Values(0, 1, 2, 3, 4));

TEST(HostRuntimePath, AbsoluteNamesAndMissingFiles) {
    HostPackage pkg;
    const fs::path f = pkg.write("game.toml", "x");
    EXPECT_EQ(resolve_existing_runtime_path(f.c_str(), pkg.argv0()), f);
    // A missing absolute file gives an empty path, just like a missing relative one, and so do a
    // null and an empty name.
    EXPECT_EQ(resolve_existing_runtime_path((pkg.exe_dir() / "none.toml").c_str(), pkg.argv0()), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("none.toml", pkg.argv0()), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path(nullptr, pkg.argv0()), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("", pkg.argv0()), fs::path());
}

TEST(HostCachedPath, InsideIsRelativeAndSurvivesMovingTheFolder) {
    HostPackage pkg;
    const fs::path disc = pkg.write("discs/game.cue", "x");
    write_cached_path(pkg.argv0(), "disc.cfg", disc);
    // A path below the executable's folder is stored relative to it. That is what lets the entry
    // still resolve after the folder is renamed further down.
    EXPECT_EQ(read_text(pkg.exe_dir() / "disc.cfg"), "discs/game.cue\n");
    EXPECT_EQ(read_cached_path(pkg.argv0(), "disc.cfg"), pkg.exe_dir() / "discs/game.cue");

    const fs::path moved = pkg.root() / "moved";
    fs::rename(pkg.exe_dir(), moved);
    const std::string argv0 = (moved / "psxzorvek").string();
    // The module path comes before argv[0], so it has to follow the move; otherwise the lookup
    // would still use the old folder.
    host_paths_set_module_path_for_test(argv0.c_str());
    EXPECT_EQ(read_cached_path(argv0.c_str(), "disc.cfg"), moved / "discs/game.cue");
    fs::create_directories(pkg.exe_dir());
}

TEST(HostCachedPath, OutsideIsAbsoluteAndWrittenWithoutLeftovers) {
    HostPackage pkg;
    const fs::path outside = pkg.root() / "other" / "x.bin";
    write_cached_path(pkg.argv0(), "bios.cfg", outside);
    // Outside the executable's folder the full path is stored. The test never creates x.bin, so
    // neither writing nor reading the entry needs the file to exist.
    EXPECT_EQ(read_text(pkg.exe_dir() / "bios.cfg"), outside.string() + "\n");
    EXPECT_EQ(read_cached_path(pkg.argv0(), "bios.cfg"), outside);
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(pkg.exe_dir())) files += e.is_regular_file();
    // bios.cfg must be the one file there, so a temporary file left behind by the write would be
    // counted and fail.
    EXPECT_EQ(files, 1u);
}

struct CachedLineCase {
    const char *name;
    const char *content;
    const char *want;  // below the executable folder; null: empty result
};

class HostCachedLine : public ::testing::TestWithParam<CachedLineCase> {};

TEST_P(HostCachedLine, OnlyTheFirstLineCounts) {
    HostPackage pkg;
    pkg.write("disc.cfg", GetParam().content);
    const fs::path got = read_cached_path(pkg.argv0(), "disc.cfg");
    // A null want means an empty result. It is tested first because a path cannot be built from a
    // null pointer.
    EXPECT_EQ(got, GetParam().want ? pkg.exe_dir() / GetParam().want : fs::path());
}

// The carriage return is stripped along with the newline, and a missing final newline does no
// harm. An empty first line gives an empty result rather than moving on to the second.
INSTANTIATE_TEST_SUITE_P(Lines, HostCachedLine,
                         ::testing::Values(CachedLineCase{"crlf", "a/b.cue\r\n", "a/b.cue"},
                                           CachedLineCase{"no_newline", "a.cue", "a.cue"},
                                           CachedLineCase{"second_line_ignored", "a.cue\nb.cue\n", "a.cue"},
                                           CachedLineCase{"empty_first_line", "\nb.cue\n", nullptr},
                                           CachedLineCase{"empty_file", "", nullptr}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(HostCachedPath, MissingFileIsEmpty) {
    HostPackage pkg;
    EXPECT_EQ(read_cached_path(pkg.argv0(), "disc.cfg"), fs::path());
}

TEST(HostPrompt, HeadlessNamesTheOptionAndShowsNoDialog) {
    HostPackage pkg;
    // A pick is waiting, so a dialog opened by mistake would have an answer to return and would
    // change the result.
    g_test_picks.push_back(pkg.write("x.bin", "x"));
    // The pointer to member runs the same checks for each flag. The flag is cleared at the end of
    // a round, so hidden_window is tested without headless.
    for (bool HostSettings::*flag : {&HostSettings::headless, &HostSettings::hidden_window}) {
        host_settings_update([&](HostSettings &s) { s.*flag = true; });
        // A marker value: a refused prompt must leave the caller's path as it was.
        fs::path out = "unchanged";
        testing::internal::CaptureStderr();
        EXPECT_EQ(pick_runtime_file("Pick BIOS", {{"BIOS", "*.bin"}}, out, "--bios"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "psxzorvek: headless \u2014 cannot prompt for 'Pick BIOS'.\n  Supply it on the command line:  --bios "
                  "<path>   (or set it in game.toml).\n");
        EXPECT_EQ(out, fs::path("unchanged"));
        host_settings_update([&](HostSettings &s) { s.*flag = false; });
    }
    EXPECT_TRUE(g_test_pick_titles.empty());
}

TEST(HostPrompt, PickerChoiceAndCancel) {
    HostPackage pkg;
    const fs::path chosen = pkg.write("x.bin", "x");
    // Answers for the two prompts in order. The empty path stands for a cancelled dialog, which
    // returns 0 and keeps the caller's path.
    g_test_picks = {chosen, fs::path()};
    fs::path out;
    EXPECT_EQ(pick_runtime_file("T", {}, out, "--bios"), 1);
    EXPECT_EQ(out, chosen);
    fs::path kept = "kept";
    EXPECT_EQ(pick_runtime_file("T", {}, kept, "--bios"), 0);
    EXPECT_EQ(kept, fs::path("kept"));
}

TEST(HostPrompt, WarningLogsAndShowsABoxUnlessHeadless) {
    HostPackage pkg;
    testing::internal::CaptureStderr();
    launcher_warning("Disc Image Warning", "text");
    // From here on messages still go to stderr but open no box. Both texts are logged, and one box
    // is recorded.
    host_settings_update([&](HostSettings &s) { s.headless = true; });
    launcher_information("Info", "quiet");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Disc Image Warning: text\nInfo: quiet\n");
    ASSERT_EQ(g_test_boxes.size(), 1u);
    EXPECT_EQ(g_test_boxes[0].kind, HOST_BOX_WARNING);
    EXPECT_EQ(g_test_boxes[0].title, "Disc Image Warning");
}

TEST(HostText, TrimAndUppercase) {
    EXPECT_EQ(trim_copy(" \t\r\n\v\fa b \n"), "a b");
    EXPECT_EQ(trim_copy("   "), "");
    // Only ASCII letters change. The two bytes of the accented letter pass through untouched, so
    // the text stays valid UTF-8.
    EXPECT_EQ(uppercase_ascii("scph-1001.bin \xc3\xa9"), "SCPH-1001.BIN \xc3\xa9");
}
