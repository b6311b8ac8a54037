// The PlayStation keyboard store and the per-gamepad store: golden files, the read rules, the
// carried-over lines, the repair and limits, and publication that survives a killed writer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "psx_test_tempdir.h"
#include "zui_psx_binds.h"

namespace {

// Builds a [mapping] section byte for byte as the store writes it: keys padded to nine columns,
// one source each, in the order of kPsxKbKeyName, and a blank line at the end. Tests compare whole
// files with it, so a change of padding or order in the store must be made here too. Only up and
// down are parameters, since the direction repair is about that pair.
std::string mapping_section(const char *up = "dpup", const char *down = "dpdown") {
    std::string s = "[mapping]\n";
    // The position in this array is the input number that the other tests pass to the store: 4 is
    // triangle (y), 6 is cross (a), 7 is square (x) and 17 is ls_down (lefty+).
    const char *sources[24] = {up, down, "dpleft", "dpright", "y", "b", "a", "x", "leftshoulder", "lefttrigger",
                               "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
                               "lefty-", "lefty+", "leftx-", "leftx+", "righty-", "righty+", "rightx-", "rightx+"};
    char line[80];
    for (int i = 0; i < 24; i++) {
        std::snprintf(line, sizeof line, "%-9s = %s\n", kPsxKbKeyName[i], sources[i]);
        s += line;
    }
    return s + "\n";
}

// The head of a newly created file, compared exactly. A full new file is this text followed by
// mapping_section().
const char kSeed[] =
    "; PSXZorvek input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n";

// Wraps the C call, which fills a caller's buffer, so that results compare as strings. A null guid
// asks for the global mapping instead of one pad's.
std::string label(const std::string &path, const char *guid, int input) {
    char out[32];
    zui_psx_pad_binds_label(path.c_str(), guid, input, out, sizeof out);
    return out;
}

// A missing file is created by init itself, with no set or save call. The GUID "unknown" has no
// section, so its deadzone is the fallback of 10.
TEST(LauncherPadStore, MissingFileBecomesTheSeedAndTheDefaults) {
    PsxTempDir dir;
    const std::string path = (dir.path() / "input.ini").string();
    zui_psx_pad_binds_init(path.c_str());
    EXPECT_EQ(psx_test_read_file(path), kSeed + mapping_section());
    EXPECT_EQ(zui_psx_pad_binds_known_count(path.c_str()), 0);
    EXPECT_EQ(label(path, nullptr, 6), "a");
    EXPECT_EQ(zui_psx_pad_binds_deadzone(path.c_str(), "unknown"), 10);
}

// One hand-written file holds the lenient spellings: an upper-case GUID, a list of sources, NONE
// and DISABLED as unbound, an upper-case source, and numbers outside their range. The first half
// checks what is read, the second half what the next write turns it into.
TEST(LauncherPadStore, ReadRules) {
    PsxTempDir dir;
    const std::string path =
        dir.write("input.ini",
                  "; mine\n[gamepads]\nABCDEF0123456789 = Named Pad\n\n[mapping]\nup = dpup, leftx-\ncross = NONE\n"
                  "circle = DISABLED\nls_up = lefty-\n[mapping.abcdef0123456789]\nname = Other\ndeadzone = 250\n"
                  "name_custom = 7\nsquare = A\n[mapping.feed]\ndeadzone = -4\n")
            .string();
    zui_psx_pad_binds_init(path.c_str());
    char name[64];
    zui_psx_pad_binds_name(path.c_str(), "abcdef0123456789", name, sizeof name);
    EXPECT_STREQ(name, "Named Pad") << "[gamepads] wins over a name line; GUIDs read in lower case";
    // Deadzones are percentages clamped on reading: 250 becomes 100, and the -4 of the other pad
    // becomes 0.
    EXPECT_EQ(zui_psx_pad_binds_deadzone(path.c_str(), "abcdef0123456789"), 100);
    EXPECT_EQ(zui_psx_pad_binds_deadzone(path.c_str(), "feed"), 0);
    // The flag is read as zero or not zero, so the 7 in the file comes back as 1.
    EXPECT_EQ(zui_psx_pad_binds_name_is_custom(path.c_str(), "abcdef0123456789"), 1);
    EXPECT_EQ(label(path, "abcdef0123456789", 7), "a");
    EXPECT_EQ(label(path, nullptr, 0), "dpup") << "first source of a list";
    EXPECT_EQ(label(path, nullptr, 6), "a") << "unbound global: the default shows";
    char guid[40];
    // The [gamepads] entry takes index 0 and "feed", known only from its [mapping.feed] section,
    // takes index 1. Having no name anywhere, it gets the plain "Controller". Index 2 is past the
    // end and returns 0.
    ASSERT_EQ(zui_psx_pad_binds_known_at(path.c_str(), 1, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, "feed");
    EXPECT_STREQ(name, "Controller");
    EXPECT_EQ(zui_psx_pad_binds_known_at(path.c_str(), 2, guid, sizeof guid, name, sizeof name), 0);

    // Source kind 0 unbinds the input, here triangle of "feed". The call also makes the store
    // write the whole file, which is what the checks below need.
    zui_psx_pad_binds_set(path.c_str(), "feed", 4, 0, 0, 0);
    const std::string written = psx_test_read_file(path);
    EXPECT_NE(written.find("up        = dpup\n"), std::string::npos) << "one source written";
    EXPECT_NE(written.find("circle    = none\ncross     = none\n"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this tests a prefix. It shows
    // that the GUID is written back in lower case and that [gamepads] comes before [mapping].
    EXPECT_EQ(written.rfind("; mine\n[gamepads]\nabcdef0123456789 = Named Pad\n\n[mapping]\n", 0), 0u) << written;
    // A pad section is written with its clamped deadzone and its own copy of the mapping, although
    // the file gave it no up line.
    EXPECT_NE(written.find("[mapping.feed]\ndeadzone  = 0\nname_custom = 0\nup        = dpup\n"), std::string::npos);
    EXPECT_EQ(label(path, "feed", 4), "y") << "an unbound pad input shows the global source";
}

// The foreign lines stand on both sides of the mapping in the input, with blank lines between
// them. After a write they are gathered ahead of [gamepads], in their old order and without the
// blanks. Three rounds show that repeated rewriting neither doubles a line nor moves one.
TEST(LauncherPadStore, ForeignLinesSurviveInOrderAndBlankLinesGo) {
    PsxTempDir dir;
    const std::string path = dir.write("input.ini",
                                       "; top comment\n\n[controller]\nenabled = true\n\n# keep\n" + mapping_section() +
                                           "[extra]\nfoo = bar\n\n[gamepads]\nab = Pad\n")
                                 .string();
    zui_psx_pad_binds_init(path.c_str());
    for (int round = 0; round < 3; round++) {
        // A deadzone of -1 goes with calls that are only about the name; the tests that store a
        // deadzone pass 0 or more.
        zui_psx_pad_binds_remember(path.c_str(), "ab", round ? "Pad B" : "Pad A", -1);
        const std::string text = psx_test_read_file(path);
        EXPECT_EQ(text.rfind("; top comment\n[controller]\nenabled = true\n# keep\n[extra]\nfoo = bar\n[gamepads]\n", 0),
                  0u)
            << text;
    }
}

// Three files separate the cases in which init changes a mapping from the one in which it must
// not.
TEST(LauncherPadStore, DirectionRepairAndLegacyRewrite) {
    PsxTempDir dir;
    // With up and down both on dpdown, no input would be left for moving up, so up goes back to
    // dpup. The repair must reach the file as well as memory.
    const std::string healed = dir.write("healed.ini", mapping_section("dpdown", "dpdown")).string();
    zui_psx_pad_binds_init(healed.c_str());
    EXPECT_EQ(label(healed, nullptr, 0), "dpup");
    EXPECT_NE(psx_test_read_file(healed).find("up        = dpup\n"), std::string::npos) << "written";

    // Here the two directions differ, so both still work and the odd order counts as the player's
    // choice. The comparison of the whole file would also catch a rewrite that changed only the
    // layout.
    const std::string swap = mapping_section("dpdown", "dpup");
    const std::string swapped = dir.write("swapped.ini", swap).string();
    zui_psx_pad_binds_init(swapped.c_str());
    EXPECT_EQ(label(swapped, nullptr, 0), "dpdown");
    EXPECT_EQ(psx_test_read_file(swapped), swap) << "a swap is left alone and not rewritten";

    // A short mapping without any stick lines is completed on init: ls_up appears with its
    // default, while the player's own cross = b is kept.
    const std::string legacy = dir.write("legacy.ini", "[mapping]\nup = dpup\ncross = b\n").string();
    zui_psx_pad_binds_init(legacy.c_str());
    const std::string text = psx_test_read_file(legacy);
    EXPECT_NE(text.find("cross     = b\n"), std::string::npos);
    EXPECT_NE(text.find("ls_up     = lefty-\n"), std::string::npos) << text;
}

// Follows one pad through naming, binding and reset, then fills the table up to its limit. The
// steps build on each other: the pad stored first keeps index 0, and the later index checks count
// from it.
TEST(LauncherPadStore, ProfilesAndLimits) {
    PsxTempDir dir;
    const std::string path = (dir.path() / "input.ini").string();
    zui_psx_pad_binds_init(path.c_str());
    const char *guid = "030000005e0400008e02000010010000";
    zui_psx_pad_binds_remember(path.c_str(), guid, "Gamepad", 20);
    char g[40], name[64];
    ASSERT_EQ(zui_psx_pad_binds_known_at(path.c_str(), 0, g, sizeof g, name, sizeof name), 1);
    // The generic name "Gamepad" is replaced by one ending in the last eight characters of the
    // GUID, so that pads can be told apart. The literal is split in two because a hex escape takes
    // in every hex digit after it, and \xA6 would swallow 10010000.
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "10010000");
    zui_psx_pad_binds_rename(path.c_str(), guid, "Couch");
    // Only the name is protected by the rename. The deadzone of the same call is still stored,
    // clamped from 150 to 100.
    zui_psx_pad_binds_remember(path.c_str(), guid, "Xbox 360 Controller", 150);
    zui_psx_pad_binds_name(path.c_str(), guid, name, sizeof name);
    EXPECT_STREQ(name, "Couch") << "a typed name stays";
    EXPECT_EQ(zui_psx_pad_binds_deadzone(path.c_str(), guid), 100);
    // An empty name is ignored: it neither blanks the typed name nor brings back the automatic
    // one.
    zui_psx_pad_binds_rename(path.c_str(), guid, "");
    zui_psx_pad_binds_name(path.c_str(), guid, name, sizeof name);
    EXPECT_STREQ(name, "Couch");

    zui_psx_pad_binds_set(path.c_str(), guid, 6, 1, 1, 0);   // SDL's east button
    zui_psx_pad_binds_set(path.c_str(), guid, 17, 2, 1, 1);  // left stick Y, positive
    // The inputs run from 0 to 23, so 24 is the first invalid one. The two bindings made just
    // before must read back unharmed.
    zui_psx_pad_binds_set(path.c_str(), guid, 24, 1, 0, 0);  // out of range
    EXPECT_EQ(label(path, guid, 6), "b");
    EXPECT_EQ(label(path, guid, 17), "lefty+");
    // Reset drops the pad's own bindings, so cross shows a again. The typed name is kept, as the
    // last check of this test shows after a reload.
    zui_psx_pad_binds_reset(path.c_str(), guid);
    EXPECT_EQ(label(path, guid, 6), "a");

    // Adds the GUIDs 1001 to 1016. With the pad already stored that makes 17, one more than fits,
    // so 1016 is the one refused.
    for (int i = 1; i < 17; i++) zui_psx_pad_binds_remember(path.c_str(), std::to_string(1000 + i).c_str(), "P", -1);
    EXPECT_EQ(zui_psx_pad_binds_known_count(path.c_str()), 16) << "a 17th GUID is not stored";
    EXPECT_EQ(psx_test_read_file(path).find("[mapping.1016]"), std::string::npos);
    // The entries are the first pad at 0, then 1001, 1002 and 1003 at 1 to 3. Deleting 1003 frees
    // index 3, and 1016, refused before, now lands there.
    zui_psx_pad_binds_delete(path.c_str(), "1003");
    zui_psx_pad_binds_remember(path.c_str(), "1016", "P", -1);
    ASSERT_EQ(zui_psx_pad_binds_known_at(path.c_str(), 3, g, sizeof g, name, sizeof name), 1);
    EXPECT_STREQ(g, "1016") << "the freed entry is reused";

    zui_psx_pad_binds_init(path.c_str());  // what was written reads back the same
    EXPECT_EQ(zui_psx_pad_binds_known_count(path.c_str()), 16);
    EXPECT_EQ(zui_psx_pad_binds_name_is_custom(path.c_str(), guid), 1);
}

// A line too long for the reader must be dropped as a whole. If it were cut into pieces and each
// piece read as a line, its tail could pass for a binding that the file never contained.
TEST(LauncherPadStore, OverlongLineBindsNothing) {
    PsxTempDir dir;
    const std::string path =
        dir.write("input.ini", mapping_section() + std::string(100 * 1024, 'x') + " cross = b\n").string();
    zui_psx_pad_binds_init(path.c_str());
    EXPECT_EQ(label(path, nullptr, 6), "a");
    // The cross line is needed in these files: a player section with no counted input is replaced
    // by the defaults, and up would then read 82 whatever the line said. Here a valid up line
    // stands between two overlong ones.
    const std::string kb = dir.write("keybinds.ini", "[player1]\ncross = X\n" + std::string(100 * 1024, ' ') +
                                                         "\nup = Mouse1\n" + std::string(100 * 1024, 'u') +
                                                         "p = Mouse1\n")
                               .string();
    zui_psx_binds_init(kb.c_str());
    EXPECT_EQ(zui_psx_binds_get(kb.c_str(), 0, 0), 513) << "the short line still reads";
    const std::string kb2 = dir.write("kb2.ini", "[player1]\ncross = X\n" + std::string(100 * 1024, 'u') +
                                                     "\nup = Mouse1\n")
                                .string();
    // The overlong line now comes directly before the valid one, so skipping it must stop at its
    // newline and not take the next line along.
    zui_psx_binds_init(kb2.c_str());
    EXPECT_EQ(zui_psx_binds_get(kb2.c_str(), 0, 0), 513);
    // No other line binds up here, so the result shows whether the tail was read: 513 would mean
    // that it was, and 82, the default Up key, that the key was left alone.
    const std::string kb3 =
        dir.write("kb3.ini", "[player1]\ncross = X\n" + std::string(100 * 1024, 'z') + "up = Mouse1\n").string();
    zui_psx_binds_init(kb3.c_str());
    EXPECT_EQ(zui_psx_binds_get(kb3.c_str(), 0, 0), 82) << "a 100 KiB line ending in up = Mouse1 binds nothing";
}

// Checks the file made from nothing byte for byte, then the read rules, then the two slots of an
// input, and last an old file that gets replaced. Keys are SDL scancodes (X is 27, Up is 82, left
// shift is 225), while mouse buttons use numbers above them, such as 513 for Mouse1 and 515 for
// rmb.
TEST(LauncherKeyboardStore, GoldenFileAndRules) {
    PsxTempDir dir;
    const std::string path = (dir.path() / "keybinds.ini").string();
    zui_psx_binds_init(path.c_str());
    const std::string text = psx_test_read_file(path);
    std::string player = "up        = Up\ndown      = Down\nleft      = Left\nright     = Right\ntriangle  = A\n"
                         "circle    = S\ncross     = X\nsquare    = Z\nl1        = Q\nl2        = E\nr1        = W\n"
                         "r2        = R\nl3        = T\nr3        = Y\nstart     = Return\nselect    = Right Shift\n"
                         "ls_up     = Up\nls_down   = Down\nls_left   = Left\nls_right  = Right\nrs_up     = None\n"
                         "rs_down   = None\nrs_left   = None\nrs_right  = None\n\n";
    std::string want =
        "# PSXZorvek Keyboard Keybinds (keyboard -> DualShock).\n"
        "# Written by zorvek-ui's launcher (psx_keybinds-compatible format);\n"
        "# also read/regenerated by the game's own runtime. Edit values and\n"
        "# restart, or rebind live in the launcher's Controls page.\n"
        "# Use SDL key names, or \"None\" to leave an input unbound.\n\n";
    // All five players start with the same keys, so one player's text is repeated under five
    // headings.
    for (int p = 1; p <= 5; p++) want += "[player" + std::to_string(p) + "]\n" + player;
    EXPECT_EQ(text, want);

    // The line up = Q appears twice where it must have no effect: before any section, and under
    // [player6], one past the last player. The second follows player 1's lines, so if an unknown
    // heading did not end the section before it, player 1 would get Q and the check for 82 would
    // fail.
    const std::string custom = dir.write("custom.ini", "up = Q\n[player1]\nCROSS = X, Mouse1\nsquare = lshift , rmb\n"
                                                       "l1 = bogus\n[player6]\nup = Q\n[player2]\n" +
                                                           [] {
                                                               std::string s;
                                                               // Writes all 24 inputs as None, since a section that
                                                               // binds nothing at all is the case under test for
                                                               // player 2.
                                                               for (int i = 0; i < 24; i++)
                                                                   s += std::string(kPsxKbKeyName[i]) + " = None\n";
                                                               return s;
                                                           }())
                                   .string();
    zui_psx_binds_init(custom.c_str());
    EXPECT_EQ(zui_psx_binds_get(custom.c_str(), 0, 6), 27);
    // Slot 1 is the second entry of a comma list, and the plain get call returns slot 0. Blanks
    // around the comma are ignored, as the square line shows.
    EXPECT_EQ(zui_psx_binds_get_slot(custom.c_str(), 0, 6, 1), 513);
    EXPECT_EQ(zui_psx_binds_get(custom.c_str(), 0, 7), 225);
    EXPECT_EQ(zui_psx_binds_get_slot(custom.c_str(), 0, 7, 1), 515);
    EXPECT_EQ(zui_psx_binds_get(custom.c_str(), 0, 8), 0) << "an unknown name binds nothing";
    EXPECT_EQ(zui_psx_binds_get(custom.c_str(), 0, 0), 82) << "lines before a section are ignored";
    EXPECT_EQ(zui_psx_binds_get(custom.c_str(), 1, 6), 27) << "an all-None player loads the defaults";
    zui_psx_binds_save(custom.c_str());
    EXPECT_NE(psx_test_read_file(custom).find("cross     = X, Mouse1\n"), std::string::npos);

    zui_psx_binds_set(custom.c_str(), 0, 6, 513);
    EXPECT_EQ(zui_psx_binds_get_slot(custom.c_str(), 0, 6, 1), 0) << "the alt equal to the new primary goes";
    // The rule holds in the other direction too. Cross has 513 as its primary, so storing 513 as
    // the alternative empties the primary, and the input never holds one source twice.
    zui_psx_binds_set_slot(custom.c_str(), 0, 6, 1, 513);
    EXPECT_EQ(zui_psx_binds_get(custom.c_str(), 0, 6), 0);
    zui_psx_binds_reset(custom.c_str(), 0);
    EXPECT_EQ(zui_psx_binds_get(custom.c_str(), 0, 6), 27);
    EXPECT_EQ(zui_psx_binds_get_slot(custom.c_str(), 0, 6, 1), 0);

    // The keys up, start and l2 do not count as a sign that the player was set up, so this section
    // is treated as empty. Its W, Q and B are lost and the file is replaced by the full default
    // text.
    const std::string uncounted = dir.write("old.ini", "[player1]\nup = W\nstart = Q\nl2 = B\n").string();
    zui_psx_binds_init(uncounted.c_str());
    EXPECT_EQ(zui_psx_binds_get(uncounted.c_str(), 0, 0), 82) << "no counted input: the defaults";
    EXPECT_EQ(psx_test_read_file(uncounted), want);
}

// A child rewrites a 1 MiB file in a loop until it is killed; what is left is one whole version.
TEST(LauncherPadStore, KilledWriterLeavesAWholeFile) {
    PsxTempDir dir;
    // About 1 MiB of carried-over lines makes each write long enough that a kill is likely to fall
    // in the middle of one.
    std::string bulk = "[controller]\nenabled = true\n";
    while (bulk.size() < (1u << 20)) bulk += "; padding line that the store carries over unchanged\n";
    const std::string path = dir.write("input.ini", bulk + mapping_section()).string();
    zui_psx_pad_binds_init(path.c_str());
    std::string versions[2];
    // Records both complete files beforehand, made by the same two calls that the child repeats.
    // Whatever a kill leaves behind must equal one of them exactly.
    for (int v = 0; v < 2; v++) {
        zui_psx_pad_binds_set(path.c_str(), "ab", 6, 1, v, 0);
        versions[v] = psx_test_read_file(path);
    }
    for (int round = 0; round < 4; round++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no exit, so the child never returns into the test runner and only the
            // signal ends it.
            for (int v = 0;; v ^= 1) zui_psx_pad_binds_set(path.c_str(), "ab", 6, 1, v, 0);
        }
        // Waits 30, 47, 64 and 81 ms, so that the kills do not all fall at the same point of a
        // write.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 17 * round));
        kill(child, SIGKILL);
        // Reaps the child before the file is read, so no write can still be under way.
        waitpid(child, nullptr, 0);
        const std::string left = psx_test_read_file(path);
        EXPECT_TRUE(left == versions[0] || left == versions[1]) << "round " << round << ": " << left.size();
        // Loads what the killed writer left, as the next start of the launcher would. Exactly one
        // pad, "ab", must be known, and the next round's child inherits this state through fork.
        zui_psx_pad_binds_init(path.c_str());
        EXPECT_EQ(zui_psx_pad_binds_known_count(path.c_str()), 1);
    }
}

}  // namespace
