// The launcher shell: window sizing and metrics, the size file, the netplay hand-off against a
// fake netplay table, and the run the host starts.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "launcher_i18n.h"
#include "launcher_netplay_handoff.h"
#include "launcher_relaunch.h"
#include "launcher_shell.h"
#include "launcher_ui.h"
#include "launcher_window_file.h"
#include "launcher_window_sizing.h"
#include "psx_test_tempdir.h"

namespace {

// The expected sizes agree with a margin of 64 units taken off both usable sides before the wanted
// size is scaled with its shape kept. 1024 x 700 leaves 960 x 636, and 960 / 1280 is 0.75. 700 x
// 500 leaves 636 x 436, where the height is the tighter side: 436 / 880 of 1100 gives a width of
// 545. At 900 x 700 the height can be raised to 600 because 636 units are left for it.
TEST(LauncherWindowSizing, FitsTheDesktop) {
    struct Case { int want_w, want_h, usable_w, usable_h, w, h; };
    const Case cases[] = {
        {1280, 800, 1024, 700, 960, 600},    // scaled by 0.75
        {1280, 800, 900, 700, 836, 600},     // 836 x 522, height raised to 600
        {1280, 800, 1920, 1080, 1280, 800},  // fits
        {1280, 800, 0, 0, 1280, 800},        // no usable area known
        {1280, 800, 60, 60, 1280, 800},      // margin leaves nothing
        {1100, 880, 700, 500, 545, 436},     // too small a desktop for the 820 x 600 floor
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        launcher_window_fit_size(c.want_w, c.want_h, c.usable_w, c.usable_h, &w, &h);
        EXPECT_EQ(w, c.w) << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(h, c.h) << c.usable_w << "x" << c.usable_h;
    }
}

// Width and height come out in points: the window's size divided by window_units_per_point, which
// is the display scale with the pixel density (pixels per window unit) taken out. The last
// argument is a text that can override the display's scale.
TEST(LauncherWindowSizing, MetricsFollowTheDisplayScale) {
    LauncherWindowMetrics m = launcher_window_metrics(2560, 1600, 2560, 1600, 2.0f, nullptr);
    EXPECT_EQ(m.width, 1280);
    EXPECT_EQ(m.height, 800);
    EXPECT_FLOAT_EQ(m.window_units_per_point, 2.0f);
    m = launcher_window_metrics(1280, 800, 2560, 1600, 2.0f, nullptr);  // coordinates in points
    EXPECT_EQ(m.width, 1280);
    EXPECT_FLOAT_EQ(m.window_units_per_point, 1.0f);
    // An override of 8 is not taken: the scale stays at the display's own 1.0 and the size does
    // not change.
    m = launcher_window_metrics(1200, 900, 1200, 900, 1.0f, "8");
    EXPECT_FLOAT_EQ(m.display_scale, 1.0f);
    EXPECT_EQ(m.width, 1200);
    // This override is accepted and divides the window's size: 1200 / 1.5 is 800 and 900 / 1.5 is
    // 600.
    m = launcher_window_metrics(1200, 900, 1200, 900, 1.0f, "1.5");
    EXPECT_FLOAT_EQ(m.display_scale, 1.5f);
    EXPECT_EQ(m.width, 800);
    EXPECT_EQ(m.height, 600);
    // A reported scale of 0 becomes 1, which also keeps it from being used as a divisor.
    m = launcher_window_metrics(1200, 900, 1200, 900, 0.0f, "");
    EXPECT_FLOAT_EQ(m.display_scale, 1.0f);
}

TEST(LauncherWindowSizing, DimensionsAndBounds) {
    // A value of 0 marks a refused text. Trailing blanks and line ends pass, the letters in
    // "1280px" do not. 200 is accepted while 100 and 16385 are out of range, and a number too long
    // for an int gives 0 instead of a wrapped value.
    struct Case { const char *text; int value; };
    const Case cases[] = {{"1280  ", 1280}, {"1280\r\n", 1280}, {"1280px", 0}, {"100", 0}, {"16385", 0},
                          {"200", 200},     {"", 0},            {"99999999999999999999", 0}};
    for (const Case &c : cases) EXPECT_EQ(launcher_window_dimension(c.text), c.value) << c.text;
    int w = 0, h = 0;
    EXPECT_EQ(launcher_window_parse_bounds("900x700", &w, &h), 1);
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 700);
    // One bad side refuses the pair, even though 900 is valid by itself.
    EXPECT_EQ(launcher_window_parse_bounds("900x0", &w, &h), 0);
    EXPECT_EQ(launcher_window_parse_bounds("wide", &w, &h), 0);
}

// No translation tables: a key is its own text, and a missing key an empty one.
TEST(LauncherI18n, KeysAreTheirOwnTexts) {
    EXPECT_STREQ(launcher_i18n_language(), "en");
    const char *key = "Select a disc image before optimizing FMV.";
    // EXPECT_EQ on two char pointers compares addresses, so this asks for the very pointer that
    // was passed in, not for an equal copy.
    EXPECT_EQ(launcher_i18n_text(key), key);
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

TEST(LauncherWindowFile, SitsBesideTheConfigAndFallsBackWhole) {
    PsxTempDir dir;
    const std::string config = (dir.path() / "config.ini").string();
    const std::string path = launcher_window_file_path(config.c_str());
    EXPECT_EQ(path, (dir.path() / "launcher-window.ini").string());
    EXPECT_EQ(launcher_window_file_path("config.ini"), "launcher-window.ini");
    EXPECT_EQ(launcher_window_file_path(""), "");
    // The config path is 1022 characters long, but its folder part of 1012 plus the 19 of
    // launcher-window.ini makes 1031. The result is then empty rather than a path cut to some
    // other file's name.
    EXPECT_EQ(launcher_window_file_path(("/" + std::string(1010, 'd') + "/config.ini").c_str()), "");

    int w = 0, h = 0;
    launcher_window_file_read(path, &w, &h);  // missing
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
    // The reads below depend on this file, so a failed write ends the test here.
    ASSERT_EQ(launcher_window_file_write(path, 1280, 800), 1);
    EXPECT_EQ(psx_test_read_file(path),
              "# Launcher dimensions in logical UI units.\nlogical_width=1280\nlogical_height=800\n");
    launcher_window_file_read(path, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);
    EXPECT_EQ(launcher_window_file_write(path, 1280, 150), 0);  // too small: the file stays
    launcher_window_file_read(path, &w, &h);
    EXPECT_EQ(h, 800);

    // The width of 1500 is valid by itself, yet the height of 100 throws out both values: the
    // result is the default pair, not 1500 x 880.
    dir.write("launcher-window.ini", "logical_width=1500\nlogical_height=100\n");
    launcher_window_file_read(path, &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
}

// A netplay table offering the hand-off's slots, with settable answers.
struct FakeHandoff {
    // Value-initialised, so a slot that the constructor does not set stays null.
    ZorvekLauncherCNetplayCallbacks table{};
    // refuse is what ingest_launch returns, nonzero meaning failure; settle becomes the launch's
    // valid flag; cleared counts the calls of clear_launch_pending.
    int refuse = 0, settle = 1, cleared = 0;
    std::string refusal, last_error, ingested;

    FakeHandoff() {
        // The callbacks are captureless lambdas, as plain function pointers need, and they reach
        // the fake through this pointer. A copied FakeHandoff would still point at the one it was
        // copied from, so the object has to stay in place.
        table.user = this;
        table.ingest_launch = [](void *u, const char *text, char *err, int size) {
            FakeHandoff &f = *static_cast<FakeHandoff *>(u);
            f.ingested = text;
            // With refuse set and refusal left empty, the error text is written as an empty one;
            // the failure test uses that to get the launcher's general wording.
            if (f.refuse) std::snprintf(err, (size_t)size, "%s", f.refusal.c_str());
            return f.refuse;
        };
        table.fill_launch = [](void *u, ZorvekLauncherCNetplayLaunch *out) {
            FakeHandoff &f = *static_cast<FakeHandoff *>(u);
            // The callback returns 1 either way, so an unsettled match shows only in this flag.
            out->valid = f.settle;
            out->session_id = 77;
            out->local_seat = 1;
            return 1;
        };
        // The returned pointer leads into the last_error string and may go stale once that string
        // is changed.
        table.last_error = [](void *u) { return static_cast<FakeHandoff *>(u)->last_error.c_str(); };
        table.clear_launch_pending = [](void *u) { return ++static_cast<FakeHandoff *>(u)->cleared; };
    }
};

struct Handoff : ::testing::Test {
    PsxTempDir dir;
    FakeHandoff fake;
    ZorvekLauncherCGameInfo info{};
    ZorvekLauncherCSettings settings{};
    // A sentinel: a failed hand-off must leave it alone, while a successful one writes the disc
    // path over it.
    char out[256] = "unchanged";

    Handoff() { info.netplay = &fake.table; }
    // The environment belongs to the whole process, so a record path left behind would turn a
    // later test's run into a hand-off.
    ~Handoff() override { unsetenv("ZORVEK_NETPLAY_LAUNCH"); }
    // Runs the launcher with a record of these bytes; the status file's text in *status.
    int run(const std::string &bytes, std::string *status) {
        const std::string record = dir.write("match.json", bytes).string();
        setenv("ZORVEK_NETPLAY_LAUNCH", record.c_str(), 1);
        // The tests expect 0 for a match taken over, 1 for a failed hand-off and 2 from a run that
        // has no record and opens no window.
        const int r = launcher_shell_run_window("T", &settings, &info, nullptr, "/discs/game.cue", out, sizeof out);
        *status = psx_test_read_file(record + ".status");
        return r;
    }
};

TEST_F(Handoff, TakesTheMatchOverAndAnswersOnce) {
    std::string status;
    EXPECT_EQ(run("{\"session\":77}", &status), 0);
    EXPECT_EQ(status, "{\"ok\":true}\n");
    EXPECT_EQ(fake.ingested, "{\"session\":77}");
    EXPECT_EQ(fake.cleared, 1);
    // 77 is the session id that fill_launch sets, so the filled launch has reached the caller's
    // settings.
    EXPECT_EQ(settings.netplay_launch.session_id, 77);
    EXPECT_STREQ(out, "/discs/game.cue");
    EXPECT_EQ(std::getenv("ZORVEK_NETPLAY_LAUNCH"), nullptr);
    // The variable is consumed: the next run is an ordinary one.
    EXPECT_EQ(launcher_shell_run_window("T", &settings, &info, nullptr, nullptr, out, sizeof out), 2);
    char exe[64] = "x";
    EXPECT_EQ(zorvek_launcher_relaunch_exe(exe, sizeof exe), 0);
    EXPECT_STREQ(exe, "x");
}

TEST_F(Handoff, FailuresAreAnsweredInTheStatusFile) {
    // run() writes its record under this same name, so the path quoted in the status text is known
    // in advance.
    const std::string record = (dir.path() / "match.json").string();
    std::string status;
    EXPECT_EQ(run("", &status), 1);
    EXPECT_EQ(status, "{\"ok\":false,\"why\":\"the launch record " + record + " is empty or too large\"}\n");
    // One byte over 4 MiB, 4194305 in all, gets the same answer as an empty record.
    EXPECT_EQ(run(std::string(4 * 1024 * 1024 + 1, ' '), &status), 1);
    EXPECT_NE(status.find("is empty or too large"), std::string::npos);

    // No refusal text is set yet, so the launcher has to supply a reason of its own.
    fake.refuse = 1;
    EXPECT_EQ(run("{}", &status), 1);
    EXPECT_EQ(status, "{\"ok\":false,\"why\":\"the game refused the launch record\"}\n");
    // The reason goes into a JSON string: quotes and backslashes are escaped, and the tab comes
    // out as a space.
    fake.refusal = "bad \"seat\"\tnumber \\";
    EXPECT_EQ(run("{}", &status), 1);
    EXPECT_EQ(status, "{\"ok\":false,\"why\":\"bad \\\"seat\\\" number \\\\\"}\n");

    // The record is accepted from here on, so the failure moves to the next step, where
    // fill_launch reports valid as 0 and last_error supplies the reason.
    fake.refuse = 0;
    fake.settle = 0;
    fake.last_error = "no peer";
    EXPECT_EQ(run("{}", &status), 1);
    EXPECT_EQ(status, "{\"ok\":false,\"why\":\"the game could not settle the match: no peer\"}\n");
    // Five failed runs have cleared nothing and left the output path unwritten; both steps belong
    // to a match that was taken over.
    EXPECT_EQ(fake.cleared, 0);
    EXPECT_STREQ(out, "unchanged");

    info.netplay = nullptr;
    EXPECT_EQ(run("{}", &status), 1);
    EXPECT_NE(status.find("cannot start a match it did not negotiate itself"), std::string::npos);
}

TEST_F(Handoff, UnreadableOrOverlongRecordPaths) {
    const std::string missing = (dir.path() / "gone.json").string();
    // The variable is set by hand because run() would create the record.
    setenv("ZORVEK_NETPLAY_LAUNCH", missing.c_str(), 1);
    EXPECT_EQ(launcher_shell_run_window("T", &settings, &info, nullptr, nullptr, out, sizeof out), 1);
    EXPECT_EQ(psx_test_read_file(missing + ".status"),
              "{\"ok\":false,\"why\":\"cannot read the launch record " + missing + "\"}\n");
    // A directory has no record text; its answer lands beside it, so the directory is one
    // inside the test's folder.
    const std::filesystem::path folder = dir.path() / "folder";
    std::filesystem::create_directory(folder);
    setenv("ZORVEK_NETPLAY_LAUNCH", folder.c_str(), 1);
    EXPECT_EQ(launcher_shell_run_window("T", &settings, &info, nullptr, nullptr, out, sizeof out), 1);
    EXPECT_NE(psx_test_read_file(folder.string() + ".status").find("\"ok\":false"), std::string::npos);

    // Over 1023 characters the path is refused whole, never cut to a neighbour's name.
    const std::string cut = (dir.path() / "m").string();
    dir.write("m", "{}");
    // cut has to be shorter than 1100 characters, since the unsigned subtraction would wrap
    // otherwise. The slashes pad the name of an existing record past the limit.
    const std::string longer = cut + std::string(1100 - cut.size(), '/');
    setenv("ZORVEK_NETPLAY_LAUNCH", longer.c_str(), 1);
    EXPECT_EQ(launcher_shell_run_window("T", &settings, &info, nullptr, nullptr, out, sizeof out), 1);
    // No record text reached the table in this whole test, so the refusals came before
    // ingest_launch.
    EXPECT_EQ(fake.ingested, "");
}

// No video driver answers: the window cannot open and the session starts on its own disc.
TEST(LauncherRun, AWindowThatCannotOpenStartsTheSession) {
    // Holds the variable's former state and puts it back when the test's scope ends, also when it
    // ends early.
    struct Driver {
        std::string old;
        bool had;
        Driver() : had(std::getenv("SDL_VIDEO_DRIVER") != nullptr) {
            if (had) old = std::getenv("SDL_VIDEO_DRIVER");
            setenv("SDL_VIDEO_DRIVER", "no-such-driver", 1);
        }
        // A variable that was not set before is removed again, because one set to an empty text is
        // not the same state.
        ~Driver() { had ? setenv("SDL_VIDEO_DRIVER", old.c_str(), 1) : unsetenv("SDL_VIDEO_DRIVER"); }
    } driver;
    ZorvekLauncherCSettings settings{};
    char out[64] = "x";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_backend_pages_built(), 1);
    // Null title, game info and fourth argument are accepted. The answer is 2 and out is emptied,
    // although a disc path was passed in.
    EXPECT_EQ(launcher_shell_run_window(nullptr, &settings, nullptr, nullptr, "/d.cue", out, sizeof out), 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(out, "");
    EXPECT_NE(err.find("[launcher] SDL_Init failed: "), std::string::npos) << err;
}

}  // namespace
