// The pick dispatcher against fake dialog tools, and the built-in browser's actions on temp
// folders.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_dialog.h"
#include "launcher_fakes.h"
#include "launcher_game_file.h"
#include "launcher_pickers.h"
#include "psx_test_tempdir.h"
#include "psx_utf8.h"

namespace fs = std::filesystem;

namespace {

// Restores one environment variable when the test ends, also after a failed assertion.
struct EnvGuard {
    std::string name;
    // Stays empty when the variable was not set at the start, so the destructor can tell "unset"
    // from "set to an empty string" and puts back the right one.
    std::optional<std::string> saved;
    explicit EnvGuard(const char *n) : name(n) {
        // The value is copied at once, because the pointer from getenv may stop being valid after
        // a later setenv or unsetenv of the same name.
        if (const char *v = std::getenv(n)) saved = v;
    }
    ~EnvGuard() {
        if (saved) setenv(name.c_str(), saved->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// Every completion call, in order ("<null>" for a cancel).
struct Calls {
    std::vector<std::string> seen;
    // The returned function keeps a pointer to this object, so the object has to stay in place for
    // as long as a pick can still complete. A null path is turned into text because a std::string
    // cannot be built from a null pointer.
    PickDone done() {
        return [this](const char *p) { seen.push_back(p ? p : "<null>"); };
    }
};

// Gives a test its own temp folder, a fake display and a folder for fake dialog tools. The browser
// is reached through free functions without a handle, so its state outlives a single test and the
// destructor has to close it.
struct Pickers : ::testing::Test {
    PsxTempDir dir;
    // These are built before the constructor body changes the environment, so they save the values
    // from outside the test. HOME is guarded as well because the navigation test sets and removes
    // it.
    EnvGuard display{"DISPLAY"}, wayland{"WAYLAND_DISPLAY"}, home{"HOME"}, hint{"ZORVEK_DISC_HINT"},
        appimage{"ZORVEK_APPIMAGE_PATH"};
    Calls calls;

    Pickers() {
        // With a display named, the dispatcher tries a dialog tool first. Tests that want the
        // browser directly either remove the display or call open().
        setenv("DISPLAY", ":99", 1);
        unsetenv("ZORVEK_DISC_HINT");
        unsetenv("ZORVEK_APPIMAGE_PATH");
        fs::create_directories(dir.path() / "tools");
        // Tools are looked up in the temp folder, so a test meets the script it wrote there and
        // not a real dialog of the desktop.
        host_dialog_set_tool_folder((dir.path() / "tools").c_str());
    }
    ~Pickers() override {
        // Ends a pick that a test left open. Its completion may still write into `calls`, which
        // works here because members are destroyed after the destructor body has run.
        builtin_picker_finish(nullptr);
        host_dialog_set_tool_folder(nullptr);
    }
    // Installs a shell script as the dialog tool. Its output and exit status play the user's
    // answer, and a second call replaces the script, so one test can go through several answers.
    void zenity(const std::string &body) {
        const std::string path = dir.write("tools/zenity", "#!/bin/sh\n" + body).string();
        // The execute bits are set separately because the file was created as plain text, and
        // without them the script could not be started.
        chmod(path.c_str(), 0755);
    }
    // Creating a folder that already exists is no error, so tests also call this a second time
    // just to get the path they expect.
    std::string folder(const std::string &name) {
        fs::create_directories(dir.path() / name);
        return (dir.path() / name).string();
    }
    // Reduces the browser's entries to bare names in the order they were given, with a leading "/"
    // for folders: the folder "zeta" becomes "/zeta", the file "b.cue" stays "b.cue".
    std::vector<std::string> listed() {
        std::vector<PickerEntry> entries;
        builtin_picker_list(&entries);
        std::vector<std::string> names;
        for (const PickerEntry &e : entries) names.push_back((e.is_dir ? "/" : "") + e.path.filename().string());
        return names;
    }
    // Opens the browser without going through the dispatcher, so no dialog tool is involved. The
    // answer ends up in `calls`.
    void open(PickKind kind, const std::string &start, std::vector<std::string> patterns = {},
              const char *description = "") {
        PickRequest r;
        r.kind = kind;
        r.start_path = start;
        r.patterns = std::move(patterns);
        r.description = description;
        r.on_done = calls.done();
        open_builtin_picker(nullptr, std::move(r));
    }
};

TEST_F(Pickers, DesktopDialogAnswersReachTheCompletion) {
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    auto m = launcher_test_model(info);
    const std::string disc = dir.write("discs/game.cue", "FILE \"game.bin\" BINARY\n").string();

    // The single quotes keep the shell from splitting the path. The script ends its answer with a
    // line break, and the comparisons below show that it is stripped from the path.
    zenity("printf '%s\\n' '" + disc + "'\n");
    request_rom_picker(m.get(), "Pick", nullptr, 0, nullptr, false);
    EXPECT_STREQ(m->rom_path, disc.c_str());
    // The request functions store the answer in the model, while ui_pick_file hands it to the
    // completion, so the two routes are checked separately.
    ui_pick_file(m.get(), nullptr, {"*.cue"}, nullptr, calls.done());
    EXPECT_EQ(calls.seen, std::vector<std::string>{disc});
    EXPECT_FALSE(builtin_picker_state().open);

    // A cancel changes nothing and opens no browser.
    zenity("exit 1\n");
    // A full copy taken before the cancels. The three requests below have no completion to
    // observe, so the fields they would fill are compared with this copy.
    const LauncherModel before = *m;
    request_rom_picker(m.get(), "Pick", nullptr, 0, nullptr, false);
    request_bios_picker(m.get(), nullptr, false);
    request_disc_slot_picker(m.get(), 0, "Disc", nullptr, 0, nullptr, false);
    EXPECT_STREQ(m->rom_path, before.rom_path);
    EXPECT_STREQ(m->settings.bios_path, before.settings.bios_path);
    EXPECT_STREQ(m->disc_path_override[0], before.disc_path_override[0]);
    ui_pick_folder(m.get(), "Folder", calls.done());
    // The disc from the earlier pick is still first in the list. The cancelled folder pick adds
    // one null call, so a caller does hear about a cancel.
    EXPECT_EQ(calls.seen, (std::vector<std::string>{disc, "<null>"}));
    EXPECT_FALSE(builtin_picker_state().open);
}

// A tool that cannot run: the same request goes to the built-in browser at once, and the failure
// is remembered.
TEST_F(Pickers, DialogThatCannotRunOpensTheBrowser) {
    // Two ways to fail: 127 is the shell's status for a command that was not found, and in the
    // second script the shell kills itself, so it ends by a signal and has no exit status at all.
    for (const char *body : {"exit 127\n", "kill -9 $$\n"}) {
        zenity(body);
        calls.seen.clear();
        PickRequest r;
        r.kind = PickKind::SaveFile;
        r.title = "Save card";
        r.patterns = {"*.mcd"};
        r.start_path = folder("cards");
        r.on_done = calls.done();
        ui_pick(nullptr, std::move(r));
        EXPECT_TRUE(ui_pick_native_failed()) << body;
        ASSERT_TRUE(builtin_picker_state().open) << body;
        EXPECT_EQ(builtin_picker_state().kind, PickKind::SaveFile);
        EXPECT_STREQ(builtin_picker_state().title, "Save card");
        EXPECT_EQ(builtin_picker_state().directory, folder("cards"));
        // The failed tool must not count as a cancel. The completion stays pending until the
        // browser finishes, and then it gets one call.
        EXPECT_TRUE(calls.seen.empty());
        builtin_picker_finish(nullptr);
        EXPECT_EQ(calls.seen, std::vector<std::string>{"<null>"});
    }
    // A kind outside the three counts as a failed call and runs no tool.
    zenity("touch '" + (dir.path() / "ran").string() + "'\n");
    // The script leaves a file behind when it runs, so the missing file at the end proves that the
    // tool was not started.
    PickRequest odd;
    odd.kind = static_cast<PickKind>(7);
    ui_pick(nullptr, std::move(odd));
    EXPECT_TRUE(builtin_picker_state().open);
    EXPECT_FALSE(fs::exists(dir.path() / "ran"));
}

TEST_F(Pickers, NoDisplayGoesStraightToTheBrowser) {
    unsetenv("DISPLAY");
    // The fixture sets DISPLAY but leaves this variable as the session had it, so both have to go
    // for the dispatcher to see no display.
    unsetenv("WAYLAND_DISPLAY");
    zenity("exit 0\n");
    ui_pick_folder(nullptr, "Textures", calls.done());
    EXPECT_TRUE(builtin_picker_state().open);
    EXPECT_STREQ(builtin_picker_state().title, "Textures");
    EXPECT_EQ(builtin_picker_state().kind, PickKind::Folder);
}

TEST_F(Pickers, FiltersAndSortOrder) {
    const std::string d = folder("mix");
    for (const char *f : {"Disc.BIN", "disc.iso", "b.cue", "A.cue", ".cue", "notes.txt"}) dir.write(std::string("mix/") + f, "x");
    folder("mix/zeta");
    folder("mix/Alpha");
    open(PickKind::OpenFile, d, {"*.cue", "*.bin"});
    // Matching ignores case, so "*.bin" takes Disc.BIN, and the star may stand for nothing, so
    // ".cue" passes. Folders come first, then files, sorted without regard to case: in byte order
    // "Disc.BIN" would stand before "b.cue".
    EXPECT_EQ(listed(), (std::vector<std::string>{"/Alpha", "/zeta", ".cue", "A.cue", "b.cue", "Disc.BIN"}));
    open(PickKind::OpenFile, d);
    // Without patterns nothing is filtered out: six files and two folders.
    EXPECT_EQ(listed().size(), 8u);
    open(PickKind::Folder, d, {"*.cue"});
    // A folder pick hides files even when they match a pattern that was passed.
    EXPECT_EQ(listed(), (std::vector<std::string>{"/Alpha", "/zeta"}));
    // "?" and an inner "*" are literal.
    open(PickKind::OpenFile, d, {"*.c?e", "Disc*"});
    // Folders are listed whatever the patterns say. "Disc*" does not take Disc.BIN, since its star
    // is not at the front.
    EXPECT_EQ(listed(), (std::vector<std::string>{"/Alpha", "/zeta"}));
}

TEST_F(Pickers, StartPathsAndNavigation) {
    const std::string d = folder("start");
    const std::string file = dir.write("start/card.mcd", "x").string();
    // A file as the start opens its parent folder, and the whole path becomes the chosen name. A
    // folder pick with the same start keeps the name empty.
    open(PickKind::OpenFile, file);
    EXPECT_EQ(builtin_picker_state().directory, d);
    EXPECT_EQ(builtin_picker_state().name, file);
    open(PickKind::Folder, file);
    EXPECT_EQ(builtin_picker_state().directory, d);
    EXPECT_STREQ(builtin_picker_state().name, "");

    // A start that does not exist falls through to HOME.
    setenv("HOME", folder("home").c_str(), 1);
    // The parent of the missing file does exist, yet the browser goes to HOME and not to that
    // parent.
    open(PickKind::OpenFile, d + "/missing");
    EXPECT_EQ(builtin_picker_state().directory, folder("home"));
    // Moves away from the home folder first, otherwise the next check would pass even if the home
    // action did nothing.
    builtin_picker_set_directory(d.c_str());
    builtin_picker_home();
    EXPECT_EQ(builtin_picker_state().directory, folder("home"));
    unsetenv("HOME");
    builtin_picker_set_directory(d.c_str());
    builtin_picker_home();
    // With HOME unset the home action leaves the browser where it was.
    EXPECT_EQ(builtin_picker_state().directory, d);

    builtin_picker_up();
    EXPECT_EQ(builtin_picker_state().directory, dir.path().string());
    builtin_picker_set_directory("/");
    builtin_picker_up();
    EXPECT_STREQ(builtin_picker_state().directory, "/");

    // The browser can be pointed at a folder that does not exist. Listing it then gives no entries
    // and one message, and trying to enter it gives another.
    builtin_picker_set_directory((d + "/nope").c_str());
    EXPECT_TRUE(listed().empty());
    EXPECT_STREQ(builtin_picker_state().error, "Unable to open this folder.");
    builtin_picker_enter_folder();
    EXPECT_STREQ(builtin_picker_state().error, "That folder does not exist or cannot be opened.");
    // Clicking a folder entry enters it, and the successful move clears the error left by the
    // failed one.
    builtin_picker_click(PickerEntry{fs::path(d), true});
    EXPECT_STREQ(builtin_picker_state().error, "");
    EXPECT_EQ(builtin_picker_state().directory, d);
}

TEST_F(Pickers, SaveKindAsksBeforeOverwriting) {
    const std::string d = folder("cards");
    open(PickKind::SaveFile, d);
    builtin_picker_confirm(false);
    EXPECT_STREQ(builtin_picker_state().error, "Type a file name to save as.");
    builtin_picker_set_name("card1.mcd");
    builtin_picker_confirm(false);
    // A bare name is joined to the browsed folder. No file of that name exists yet, so one confirm
    // is enough.
    EXPECT_EQ(calls.seen, std::vector<std::string>{d + "/card1.mcd"});

    // A pick reports a path and creates nothing, so the file that causes the overwrite question
    // has to be written here.
    dir.write("cards/card1.mcd", "x");
    open(PickKind::SaveFile, d);
    builtin_picker_set_name("card1.mcd");
    EXPECT_STREQ(builtin_picker_primary_label(), "Save here");
    builtin_picker_confirm(false);
    EXPECT_STREQ(builtin_picker_primary_label(), "Overwrite");
    EXPECT_STREQ(builtin_picker_state().error, "That file already exists. Press Overwrite to replace it.");
    builtin_picker_set_name("card1.mcd");  // an edit asks again
    EXPECT_STREQ(builtin_picker_primary_label(), "Save here");
    // Setting the name, even to the same text, withdrew the earlier question. This confirm asks
    // again and the next one completes the pick.
    builtin_picker_confirm(false);
    builtin_picker_confirm(false);
    EXPECT_EQ(calls.seen.back(), d + "/card1.mcd");
    EXPECT_FALSE(builtin_picker_state().open);

    open(PickKind::SaveFile, d);
    // A typed name may contain a folder part, and that folder has to exist before the name is
    // accepted.
    builtin_picker_set_name("nowhere/card.mcd");
    builtin_picker_confirm(false);
    EXPECT_STREQ(builtin_picker_state().error, "That folder does not exist.");
}

TEST_F(Pickers, OpenKindResolvesTypedNamesInTheBrowsedFolder) {
    const std::string d = folder("discs");
    const std::string cue = dir.write("discs/game.cue", "x").string();
    dir.write("discs/game.txt", "x");
    open(PickKind::OpenFile, d, {"*.cue"}, "Disc image");
    // The file exists but does not match the filter, so existence alone is not enough. The message
    // uses the description when there is one and general words otherwise.
    builtin_picker_set_name("game.txt");
    builtin_picker_confirm(false);
    EXPECT_STREQ(builtin_picker_state().error, "Select an existing file matching: Disc image");
    builtin_picker_set_name("game.cue");
    builtin_picker_confirm(false);
    // One entry shows that the refused confirm did not reach the completion.
    EXPECT_EQ(calls.seen, std::vector<std::string>{cue});

    open(PickKind::OpenFile, d, {"*.cue"});
    builtin_picker_confirm(false);
    EXPECT_STREQ(builtin_picker_state().error, "Select an existing file of the right type.");
    // Clicking a file fills in the name with its full path and leaves the pick open.
    builtin_picker_click(PickerEntry{fs::path(cue), false});
    EXPECT_EQ(builtin_picker_state().name, cue);

    open(PickKind::Folder, d);
    builtin_picker_set_directory((d + "/gone").c_str());
    builtin_picker_confirm(false);
    EXPECT_STREQ(builtin_picker_state().error, "Open an existing folder first.");
    builtin_picker_set_directory(d.c_str());
    builtin_picker_confirm(false);
    // A folder pick answers with the browsed folder itself, and no name has to be typed.
    EXPECT_EQ(calls.seen.back(), d);
}

// An overlong path is refused whole instead of being cut into another one; a long title is cut on
// a character boundary.
TEST_F(Pickers, OverlongPathsAndTitles) {
    const std::string d = folder("long");
    open(PickKind::OpenFile, d);
    const std::string deep = d + "/" + std::string(1100, 'a');
    builtin_picker_click(PickerEntry{fs::path(deep), true});
    EXPECT_STREQ(builtin_picker_state().error, "That path is too long to use.");
    EXPECT_EQ(builtin_picker_state().directory, d);
    // The same path as a file entry is refused too: the name stays empty and does not hold a
    // shortened path.
    builtin_picker_click(PickerEntry{fs::path(deep), false});
    EXPECT_STREQ(builtin_picker_state().name, "");

    PickRequest r;
    for (int i = 0; i < 40; ++i) r.title += "\xE3\x81\x82";  // 120 bytes of three-byte characters
    r.start_path = d;
    open_builtin_picker(nullptr, std::move(r));
    EXPECT_TRUE(psx_utf8_valid(builtin_picker_state().title));
    // 93 bytes are 31 whole characters. A cut at 94 or 95 bytes would have kept part of the 32nd
    // and failed the validity check above.
    EXPECT_EQ(std::strlen(builtin_picker_state().title), 93u);
}

TEST_F(Pickers, ACompletionMayOpenTheNextPick) {
    const std::string d = folder("chain");
    PickRequest first;
    first.kind = PickKind::Folder;
    first.start_path = d;
    // Runs inside builtin_picker_finish, so the first pick must already be closed when its
    // completion is called. If it were closed afterwards, the second pick opened here would be
    // shut with it.
    first.on_done = [&](const char *) { open(PickKind::OpenFile, d); };
    open_builtin_picker(nullptr, std::move(first));
    builtin_picker_finish(nullptr);
    EXPECT_TRUE(builtin_picker_state().open);
    EXPECT_EQ(builtin_picker_state().kind, PickKind::OpenFile);
    builtin_picker_finish(nullptr);
    // The first completion records nothing, so this single call belongs to the second pick.
    EXPECT_EQ(calls.seen, std::vector<std::string>{"<null>"});
    EXPECT_FALSE(builtin_picker_state().open);
}

}  // namespace
