// The host's launcher hook table: a filled entry answers, an empty one answers as a build
// without the launcher (no window: the session starts).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "launcher_core.h"
#include "psx_install.h"

namespace {

std::string s_marks;

int fake_window(const char *title, ZorvekLauncherCSettings *, ZorvekLauncherCGameInfo *, const char *, const char *,
                char *out, int size) {
    std::snprintf(out, (size_t)size, "%s.cue", title);
    return 0;
}

TEST(LauncherHooks, FilledEntriesAnswerAndEmptyOnesKeepTheDefaults) {
    HostLauncherHooks hooks{};
    hooks.run_window = fake_window;
    hooks.boot_timing_mark = [](const char *name) { s_marks += name; };
    host_launcher_set_hooks(&hooks);
    char out[64] = "x";
    EXPECT_EQ(zorvek_launcher_run_window("Skarnwell", nullptr, nullptr, nullptr, nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "Skarnwell.cue");
    launcher_boot_timing_mark("host:main_enter");
    EXPECT_EQ(s_marks, "host:main_enter");
    zorvek_launcher_set_preserve_sdl(1);  // empty entry: nothing happens
    ZorvekLauncherCGameInfo info{};
    psx_game_codegen_setup_apply(&info);
    EXPECT_EQ(info.setup_host_present, 0);

    psx_launcher_install();  // the Generate host answers; the window is not a room yet
    ZorvekLauncherCGameInfo installed{};
    psx_game_codegen_setup_apply(&installed);
    EXPECT_EQ(installed.setup_host_present, 1) << "the Generate host filled its part";
    EXPECT_EQ(zorvek_launcher_run_window("Skarnwell", nullptr, nullptr, nullptr, nullptr, out, sizeof out), 2);
    EXPECT_STREQ(out, "") << "no window, no disc picked";
    launcher_boot_timing_mark("again");
    EXPECT_EQ(s_marks, "host:main_enter");
    EXPECT_EXIT(psx_game_codegen_relaunch_or_exit(""), ::testing::ExitedWithCode(1),
                "psxzorvek-codegen: relaunch requested but no path")
        << "the Generate host's relaunch, with nothing recorded";
    host_launcher_set_hooks(nullptr);
}

}  // namespace
