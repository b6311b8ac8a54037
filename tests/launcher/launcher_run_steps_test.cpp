// The window entry's steps around the frame loop: what the model is built from, and the answer
// the run gives for each way the model ends it.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "launcher_fakes.h"
#include "launcher_game_file.h"
#include "launcher_relaunch.h"
#include "launcher_run_steps.h"
#include "psx_test_tempdir.h"

namespace {

// Sets up a run in the order the window entry uses: build the model from the caller's settings and
// the file, let a test play the user by changing the model, then ask for the answer. The file and
// the caller's settings start with different volumes, so a test can see which one was used.
struct RunSteps : ::testing::Test {
    LauncherSandbox sandbox;  // the commit remembers a cartridge beside the program
    PsxTempDir dir;
    // Built from `dir`, so they have to be declared after it. The info keeps pointers into both
    // strings, which must therefore stay unchanged.
    std::string config = (dir.path() / "config.ini").string(), keybinds = (dir.path() / "keybinds.ini").string();
    ZorvekLauncherCGameInfo info{};
    ZorvekLauncherCSettings settings{}, snapshot{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();

    RunSteps() {
        info.system_name = "Super Nintendo";
        info.config_ini_path = config.c_str();
        info.keybinds_ini_path = keybinds.c_str();
        dir.write("config.ini", "[Sound]\nVolume = 30\n");
        settings.volume = 80;
        // Starts out set, so a test can see whether ending the run clears it or leaves it alone.
        settings.netplay_launch.valid = 1;
    }
    void build() {
        ::testing::internal::CaptureStderr();
        launcher_run_build_model(model.get(), &settings, &info, "/discs/default.cue", &snapshot);
        ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(RunSteps, TheSettingsFileIsReadUnlessOverARunningGame) {
    build();
    EXPECT_EQ(model->settings.volume, 30);
    // The snapshot holds the value read from the file, not the caller's 80, so it can serve as the
    // base for finding what the run changed.
    EXPECT_EQ(snapshot.volume, 30);
    EXPECT_EQ(model->snes_host, 1);
    EXPECT_EQ(model->resume_mode, 0);

    // Puts back a value that differs from the file's 30. Over a running game the caller's settings
    // count and the file is left unread.
    settings.volume = 80;
    info.in_game = 1;
    build();
    EXPECT_EQ(model->settings.volume, 80);
    EXPECT_EQ(model->resume_mode, 1);

    // The whole name has to match: one that merely begins with "SUPER NINTENDO" is not accepted,
    // nor is an empty one.
    for (const char *other : {"PLAYSTATION", "SUPER NINTENDO 64", ""}) {
        info.system_name = other;
        build();
        EXPECT_EQ(model->snes_host, 0) << other;
    }
    model = std::make_unique<LauncherModel>();
    ::testing::internal::CaptureStderr();
    // Without a game info there is no host name to compare and no settings file path, and the
    // build still has to come through.
    launcher_run_build_model(model.get(), &settings, nullptr, nullptr, &snapshot);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(model->snes_host, 0);
}

TEST_F(RunSteps, TheAnswerFollowsTheModelsWord) {
    const std::string game = dir.write("game.sfc", std::string(1024, 'g')).string();
    // `word` is what the model leaves in its result and `answer` is what the run returns: 1 gives
    // 0, 3 gives 3, and both 2 and 0 give 1.
    struct Case {
        const char *what;
        int word;
        const char *game, *default_path, *rebuilt;
        int answer;
        const char *out, *relaunch;
        int launch_kept;
    };
    // The chosen game wins over the default path. With neither, a play clears the output to an
    // empty string, while a closed run does not write to it.
    const Case cases[] = {
        {"play with a chosen game", 1, game.c_str(), "/d.cue", "", 0, game.c_str(), nullptr, 1},
        {"play without one takes the default", 1, nullptr, "/d.cue", "", 0, "/d.cue", nullptr, 1},
        {"play without either", 1, nullptr, nullptr, "", 0, "", nullptr, 1},
        {"relaunch records the rebuilt program", 3, game.c_str(), nullptr, "/build/new-game", 3, game.c_str(),
         "/build/new-game", 1},
        {"relaunch without a rebuilt program", 3, nullptr, "/d.cue", "", 3, "/d.cue", nullptr, 1},
        {"closed", 2, game.c_str(), "/d.cue", "/build/new-game", 1, "untouched", nullptr, 0},
        {"no word", 0, nullptr, nullptr, "", 1, "untouched", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row saved 45, so the file is put back to 30 for the check on saving to mean
        // something.
        dir.write("config.ini", "[Sound]\nVolume = 30\n");
        build();
        launcher_model_set_rom(model.get(), c.game);
        model->result = c.word;
        snprintf(model->rebuilt_exe_path, sizeof model->rebuilt_exe_path, "%s", c.rebuilt);
        model->settings.volume = 45;
        model->settings.netplay_launch.valid = 1;  // as a match agreed in a lobby leaves it
        // Records a path and clears it again, so a row without a new program must report none and
        // not this one.
        launcher_record_relaunch_exe("/stale");
        launcher_record_relaunch_exe(nullptr);  // as the entry clears it
        char out[128] = "untouched";
        EXPECT_EQ(launcher_run_answer(model.get(), &settings, &info, snapshot, c.default_path, out, sizeof out),
                  c.answer);
        EXPECT_STREQ(out, c.out);
        char exe[64] = "none";
        // With nothing recorded the call returns 0 and leaves the buffer alone. The closed row has
        // a rebuilt program too, but it is recorded just for a relaunch.
        EXPECT_EQ(zorvek_launcher_relaunch_exe(exe, sizeof exe), c.relaunch ? 1 : 0);
        EXPECT_STREQ(exe, c.relaunch ? c.relaunch : "none");
        // These two checks hold for closed runs as well: closing the window keeps the changed
        // settings.
        EXPECT_EQ(settings.volume, 45) << "committed";
        EXPECT_NE(psx_test_read_file(config).find("Volume = 45"), std::string::npos) << "saved";
        // An agreed match survives a play or a relaunch and is dropped when the run ends without a
        // game.
        EXPECT_EQ(settings.netplay_launch.valid, c.launch_kept);
    }
}

// A disc that another build must run ends the run with the early exit: the player's changes of
// this run are neither committed nor saved.
TEST_F(RunSteps, TheEarlyExitCommitsNothing) {
    info.system_name = "PLAYSTATION";  // a disc system
    // Stands in for the disc check and reports for whatever path it gets that another build has to
    // run the disc.
    info.disc_verify = [](const char *, ZorvekLauncherCDiscVerify *v) {
        v->verdict = 1;
        v->other_backend = 1;
        return 1;
    };
    build();
    const std::string disc = dir.write("other.cue", "cue").string();
    launcher_model_set_rom(model.get(), disc.c_str());
    // Selecting the disc ended the run by itself, with the same word a closed window gives. The
    // answer is still 4 and not 1, so more than the word decides it.
    ASSERT_EQ(model->result, 2);
    model->settings.volume = 45;
    settings.volume = 80;
    char out[64] = "untouched";
    EXPECT_EQ(launcher_run_answer(model.get(), &settings, &info, snapshot, "/d.cue", out, sizeof out), 4);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(settings.volume, 80);
    // A closed run would have cleared this. The early exit leaves the caller's settings exactly as
    // they were.
    EXPECT_EQ(settings.netplay_launch.valid, 1);
}

}  // namespace
