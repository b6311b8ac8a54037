// The launcher's pickers against fake dialog tools: scripts that record their arguments and
// answer a path, a cancel or an overlong path.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_dialog.h"
#include "host_prompt.h"
#include "launcher_file_pickers.h"
#include "psx_test_tempdir.h"

namespace {

// Text after the last newline is dropped, so "a\nb" gives {"a"} and an empty text gives no
// elements. The fake tools end each argument with a newline, so nothing they record is lost, and
// an empty argument still shows up as an empty element.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        out.push_back(text.substr(from, nl - from));
    return out;
}

// Titles of the message boxes raised during the current test. It lives outside the fixture because
// the callback that fills it captures nothing and so cannot reach a fixture member.
std::vector<std::string> s_boxes;

struct FakeTools : ::testing::Test {
    PsxTempDir dir;
    std::string display;

    FakeTools() {
        // The old value is copied into a string before setenv runs, because setenv may invalidate
        // the pointer getenv returned.
        if (const char *d = std::getenv("DISPLAY")) display = d;
        setenv("DISPLAY", ":99", 1);
        host_dialog_set_tool_folder(dir.path().c_str());
        host_prompt_set_message_box([](HostBoxKind, const char *title, const char *) { s_boxes.push_back(title); });
        s_boxes.clear();
    }
    // The tool folder, the message box hook and DISPLAY belong to the whole process, so they are
    // put back here or they would leak into the tests that follow.
    ~FakeTools() override {
        host_dialog_set_tool_folder(nullptr);
        host_prompt_set_message_box(nullptr);
        if (display.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", display.c_str(), 1);
    }
    // A fake tool answering with answer (a cancel when cancel).
    std::string tool(const std::string &name, const std::string &answer, bool cancel = false) {
        // The arguments are recorded before the exit, so a cancelled run leaves a record too. The
        // redirection truncates "$0.args", which means a second run replaces the first and args()
        // describes the latest call. The answer sits between single quotes in the script, so it
        // must not contain one.
        const std::string script = "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n" +
                                   std::string(cancel ? "exit 1\n" : "") + "printf '%s\\n' '" + answer + "'\n";
        const std::string path = dir.write(name, script).string();
        chmod(path.c_str(), 0755);
        return path;
    }
    // The first element is the tool's own path, from $0, which is why the expected vectors begin
    // with it.
    std::vector<std::string> args(const std::string &tool_path) { return lines_of(psx_test_read_file(tool_path + ".args")); }
};

TEST_F(FakeTools, ZenityArgumentVectors) {
    const std::string zenity = tool("zenity", "/games/Game.CUE");
    const char *const discs[] = {"*.cue", "*.chd"};
    char out[256];
    // The answer ends in ".CUE" and still passes "*.cue", and its case is kept in out.
    EXPECT_EQ(launcher_try_pick_file("Pick disc", discs, 2, "Discs", out, sizeof out), 1);
    EXPECT_STREQ(out, "/games/Game.CUE");
    // Zenity gets the description, a bar, then the patterns separated by spaces, all as one
    // argument.
    EXPECT_EQ(args(zenity), (std::vector<std::string>{zenity, "--file-selection", "--title=Pick disc",
                                                      "--file-filter=Discs | *.cue *.chd"}));
    // A null title becomes "Save file", and with a null description the pattern list serves as its
    // own label. The count of 1 keeps "*.chd" out of the filter.
    EXPECT_EQ(launcher_try_pick_save_file(nullptr, discs, 1, nullptr, out, sizeof out), 1);
    EXPECT_EQ(args(zenity), (std::vector<std::string>{zenity, "--file-selection", "--title=Save file", "--save",
                                                      "--confirm-overwrite", "--file-filter=*.cue | *.cue"}));
    // The start folder gains a trailing slash: "/srv/mods" is handed over as "/srv/mods/".
    EXPECT_EQ(launcher_try_pick_folder_in("Mods", "/srv/mods", out, sizeof out), 1);
    EXPECT_EQ(args(zenity), (std::vector<std::string>{zenity, "--file-selection", "--title=Mods", "--directory",
                                                      "--filename=/srv/mods/"}));
    // A pattern that is not a plain wildcard never reaches the tool.
    const char *const hostile[] = {"*.cue;rm -rf ~", "*.bin"};
    // The answer has to change along with the patterns: once the first one is dropped, "*.bin" is
    // what the chosen path must match.
    tool("zenity", "/games/a.bin");
    EXPECT_EQ(launcher_pick_file("T", hostile, 2, "D", out, sizeof out), 1);
    EXPECT_EQ(args(zenity), (std::vector<std::string>{zenity, "--file-selection", "--title=T", "--file-filter=D | *.bin"}));
}

TEST_F(FakeTools, KdialogArgumentVectors) {
    const std::string kdialog = tool("kdialog", "/games/x.cue");
    const char *const discs[] = {"*.cue"};
    char out[256];
    EXPECT_EQ(launcher_try_pick_file(nullptr, discs, 1, "Discs", out, sizeof out), 1);
    // The kdialog filter runs the other way round from zenity's, patterns first and label last,
    // and a start folder of "." comes before it.
    EXPECT_EQ(args(kdialog),
              (std::vector<std::string>{kdialog, "--title", "Select file", "--getopenfilename", ".", "*.cue|Discs"}));
    // With no patterns the filter argument is left out altogether, not passed as an empty string.
    EXPECT_EQ(launcher_try_pick_save_file("S", nullptr, 0, nullptr, out, sizeof out), 1);
    EXPECT_EQ(args(kdialog), (std::vector<std::string>{kdialog, "--title", "S", "--getsavefilename", "."}));
    EXPECT_EQ(launcher_try_pick_folder_in(nullptr, "/srv", out, sizeof out), 1);
    EXPECT_EQ(args(kdialog), (std::vector<std::string>{kdialog, "--title", "Select folder", "--getexistingdirectory", "/srv"}));
}

TEST_F(FakeTools, CancelsRefusalsAndOverlongPaths) {
    char out[512] = "old";
    tool("zenity", "/x", true);
    EXPECT_EQ(launcher_try_pick_folder(nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // Having nowhere to write the path is reported as -1, which is distinct from the 0 of a
    // cancel.
    EXPECT_EQ(launcher_try_pick_folder(nullptr, nullptr, 0), -1);

    const char *const bins[] = {"*.bin"};
    // The name contains ".bin" but ends in ".bak", so the answer is refused even though the tool
    // succeeded. The user is told in a box that carries the picker's title.
    tool("zenity", "/games/game.bin.bak");
    EXPECT_EQ(launcher_try_pick_file("Pick", bins, 1, nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // Exactly one title also shows that the cancel further up raised no box.
    EXPECT_EQ(s_boxes, std::vector<std::string>{"Pick"});

    // A slash and 599 letters make 600 characters, too many for the 512 bytes of out. The result
    // is 0 with an empty buffer, not a shortened path that could name another file.
    tool("zenity", "/" + std::string(599, 'p'));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_try_pick_folder(nullptr, out, sizeof out), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[launcher] chosen path is too long"), std::string::npos);
    EXPECT_STREQ(out, "");
}

// How the tool ends decides the answer: 0 with a path chosen, 1 a cancel, anything else a dialog
// that never ran (the launcher then shows its own browser).
TEST_F(FakeTools, ToolEndingsGiveThreeAnswers) {
    struct Case { const char *tail; int want; };
    // An exit of 0 with nothing printed counts as a cancel. In the last case the script kills
    // itself, so it ends by a signal and has no exit code at all.
    const Case cases[] = {{"printf '/g/a.cue\\n'; exit 0\n", 1}, {"exit 1\n", 0},  {"exit 0\n", 0},
                          {"exit 127\n", -1},                     {"exit 2\n", -1}, {"kill -9 $$\n", -1}};
    for (const Case &c : cases) {
        const std::string path = dir.write("zenity", std::string("#!/bin/sh\n") + c.tail).string();
        chmod(path.c_str(), 0755);
        // The buffer starts out non-empty so that the check for "" below cannot pass on one that
        // was never touched.
        char out[64] = "old";
        EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, out, sizeof out), c.want) << c.tail;
        EXPECT_EQ(launcher_try_pick_folder_in("T", nullptr, out, sizeof out), c.want) << c.tail;
        EXPECT_EQ(launcher_try_pick_save_file("T", nullptr, 0, nullptr, out, sizeof out), c.want) << c.tail;
        // This call folds the three answers into two: both 0 and -1 come back as 0.
        EXPECT_EQ(launcher_pick_file("T", nullptr, 0, nullptr, out, sizeof out), c.want == 1) << c.tail;
        if (c.want != 1) {
            EXPECT_STREQ(out, "") << c.tail;
        }
    }
}

TEST_F(FakeTools, NoToolOrNoDisplayRunsNothing) {
    const std::string zenity = tool("zenity", "/x");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    char out[64];
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    EXPECT_EQ(launcher_pick_rom(out, sizeof out), 0);
    // The script writes this record whenever it runs, so its absence proves that no tool was
    // started.
    EXPECT_FALSE(std::filesystem::exists(zenity + ".args"));
    setenv("DISPLAY", ":99", 1);
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
    std::filesystem::remove(zenity);
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
}

TEST_F(FakeTools, SelfTestPrintsItsThreeLines) {
    tool("zenity", "/games/g.cue");
    // The variable is read by value: being set to "false" leaves the self test off.
    setenv("ZORVEK_UI_PICKER_SELFTEST", "false", 1);
    EXPECT_EQ(launcher_file_picker_selftest(), 0);
    setenv("ZORVEK_UI_PICKER_SELFTEST", "1", 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/games/g.cue]\n"
              "[picker-selftest] builtin_fallback=no\n");
    unsetenv("ZORVEK_UI_PICKER_SELFTEST");
}

TEST(LauncherFilePickers, FilterMatches) {
    struct Case { const char *path; std::vector<const char *> patterns; int ok; };
    // Case is ignored, and a pattern has to cover the end of the name, so "*.cu" misses "a.cue". A
    // pattern without a star, such as ".cue", matches nothing here. Folder names do not count:
    // "/g.d/file" fails "*.d". A lone "*" also takes a name with no dot.
    const Case cases[] = {{"/g/Game.CUE", {"*.cue", "*.chd"}, 1}, {"/g/game.bin.bak", {"*.bin"}, 0},
                          {"/g/README", {"*.cue"}, 0},            {"/g/README", {"*"}, 1},
                          {"/g/a.cue", {"*.cu"}, 0},              {"/g/a.cue", {".cue", "cue"}, 0},
                          {"C:\\g\\a.CHD", {"*.chd"}, 1},          {"/g.d/file", {"*.d"}, 0},
                          {"/g/x.y", {"*.*"}, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(launcher_file_matches_patterns(c.path, c.patterns.data(), (int)c.patterns.size()), c.ok) << c.path;
}

}  // namespace
