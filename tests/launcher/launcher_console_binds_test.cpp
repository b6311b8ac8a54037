// The two-player, Genesis and Game Boy binding stores against small files in a private folder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gb_binds.h"
#include "genesis_binds.h"
#include "psx_test_tempdir.h"
#include "zorvekui_keybinds.h"

namespace {

// Reads in binary so that a carriage return would show up in the comparisons. A missing file reads
// as an empty string.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces the whole file and closes it before returning, so an init call that follows sees the
// complete text. Binary mode lets a case place its own "\r\n" line ends.
void put(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

bool exists(const std::string &path) { return std::ifstream(path).good(); }

TEST(TwoPlayerKeybinds, MissingFileIsWrittenWithTheDefaults) {
    PsxTempDir dir;
    // Used for its folder: this file is never created, and keybinds.ini is expected beside where
    // it would be.
    std::string base = dir.path().string() + "/config.ini";
    // The table outlives a single test, so both players are put back to the defaults before the
    // file is read or written.
    for (int p : {1, 2}) zorvekui_keybinds_reset_player(p);
    zorvekui_keybinds_init(base.c_str());
    std::string text = slurp(dir.path().string() + "/keybinds.ini");
    std::string header =
        "# Controller Keybinds\n# Edit values to customize. Restart the game to apply.\n"
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
        "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n#\n"
        "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
        "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n#\n"
        "# Both players default to the same keys. Only a player whose Input\n"
        "# source is Keyboard reads them, so this is not a conflict unless you\n"
        "# put BOTH players on the keyboard -- rebind one if you do.\n\n[player1]\n"
        "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
        "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\n"
        "right   = Right\nl2      = Q\nr2      = E\nl3      = None\nr3      = None\n\n";
    // 10 is the length of "[player1]" with its line feed. What remains is the default rows and the
    // closing blank line, which must appear unchanged under the second player's heading.
    std::string player2 = header.substr(header.find("[player1]\n") + 10);
    EXPECT_EQ(text, header + "[player2]\n" + player2);
}

TEST(TwoPlayerKeybinds, ReadsSectionsKeysAndFallbackNames) {
    PsxTempDir dir;
    // Section names are matched with their case, but key names are not: START counts while
    // [Player1] does not. Spaces around a name are dropped, a section may appear twice, and lines
    // under an unrecognised heading are ignored.
    put(dir.path().string() + "/keybinds.ini",
        "up = W\n[Player1]\nA = Q\n[player2]\n  B = rctrl  \nSTART = nonsense\nselect =\n[player1]\nl3 = Space\n");
    for (int p : {1, 2}) zorvekui_keybinds_reset_player(p);
    zorvekui_keybinds_init((dir.path().string() + "/x").c_str());
    // Indices follow the order of rows in the file, from a = 0 through up = 8 to r3 = 15. 82 and
    // the 27 below are the defaults for up and a, showing that neither stray line took effect.
    EXPECT_EQ(zorvekui_keybinds_get_button(1, 8), 82) << "lines before a section are ignored";
    EXPECT_EQ(zorvekui_keybinds_get_button(1, 0), 27) << "\"Player1\" selects no player";
    EXPECT_EQ(zorvekui_keybinds_get_button(2, 1), 228);
    EXPECT_EQ(zorvekui_keybinds_get_button(2, 6), 0) << "an unknown name binds nothing";
    EXPECT_EQ(zorvekui_keybinds_get_button(2, 7), 0);
    EXPECT_EQ(zorvekui_keybinds_get_button(1, 14), 44);
    // Setting a button changes the table in memory; the file keeps its old text until
    // zorvekui_keybinds_save is called.
    zorvekui_keybinds_set_button(2, 0, 4);
    EXPECT_EQ(slurp(dir.path().string() + "/keybinds.ini").find("a       = A"), std::string::npos) << "memory only";
    zorvekui_keybinds_save();
    EXPECT_NE(slurp(dir.path().string() + "/keybinds.ini").find("[player2]\na       = A\n"), std::string::npos);

    // A keyboard state indexed by SDL scancode. 228 is player two's b from the file, 44 is player
    // one's l3, and 82 is up for both players.
    uint8_t keys[512] = {};
    keys[228] = keys[44] = keys[82] = 1;
    // Shifts bind tighter than the bar, so this expects bits 11 and 7 together.
    EXPECT_EQ(zorvekui_keybinds_read_player(keys, 2), 1u << 11 | 1u << 7) << "b and up";
    EXPECT_EQ(zorvekui_keybinds_read_player(keys, 1), 1u << 7) << "l3 is not in the word";
    EXPECT_EQ(zorvekui_keybinds_read_player(nullptr, 1), 0u);
    // 16 is one past the last button: the name is a placeholder and the bind reads as 0.
    EXPECT_STREQ(zorvekui_keybinds_button_name(16), "?");
    EXPECT_EQ(zorvekui_keybinds_get_button(1, 16), 0);
}

TEST(GenesisBinds, FirstChangeWritesOnlyThatPlayersSection) {
    PsxTempDir dir;
    std::string path = dir.path().string() + "/settings.ini";
    zui_genesis_binds_init(path.c_str());
    // Players count from 0, so 1 is the second player and 7 is Start. Reading must return a
    // default while the file is absent, and must not create it.
    EXPECT_EQ(zui_genesis_binds_get_key(path.c_str(), 1, 7), 229);
    EXPECT_FALSE(exists(path));
    // Button 4 is A. Changing this one key writes the player's whole section, twelve keys and
    // twelve pad binds, with defaults everywhere else and no section for another player.
    zui_genesis_binds_set_key(path.c_str(), 0, 4, 30);
    std::string want = "[input.p1]\nkey.Up = 82\nkey.Down = 81\nkey.Left = 80\nkey.Right = 79\nkey.A = 30\n"
                       "key.B = 27\nkey.C = 6\nkey.Start = 40\nkey.X = 4\nkey.Y = 22\nkey.Z = 7\nkey.Mode = 42\n"
                       "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
                       "pad.A = button:1\npad.B = button:0\npad.C = button:2\npad.Start = button:6\n"
                       "pad.X = button:3\npad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n";
    EXPECT_EQ(slurp(path), want);
    EXPECT_EQ(zui_genesis_binds_get_key(path.c_str(), 4, 0), 0);
    // Preset to 9 so that zeros afterwards prove the call wrote all three, even though button 12
    // is out of range and the call returns 0.
    int k = 9, c = 9, d = 9;
    EXPECT_EQ(zui_genesis_binds_get_pad(path.c_str(), 0, 12, &k, &c, &d), 0);
    EXPECT_EQ(k | c | d, 0);
}

TEST(GenesisBinds, ReadsSourcesAndFillsAPartialSection) {
    PsxTempDir dir;
    std::string path = dir.path().string() + "/settings.ini";
    put(path, "; runtime\r\nvideo = 1\n[input.p2]\nkey.Up = 5\npad.A = axis:2:-\npad.B = axis:2\npad.C = axis:3:+\n"
              "pad.X = none\npad.Y = trigger\nkey.up = 9\n\n\n[INPUT.P3]\nkey.Up = 7\n[audio]\nrate = 1\n");
    zui_genesis_binds_init(path.c_str());
    struct {
        // Kind 1 is a button, 2 an axis and 0 nothing bound; dir is the axis sign. An axis without
        // a sign counts as positive, the unreadable "trigger" binds nothing, and the absent pad.Z
        // keeps its default button:10.
        int button, kind, code, dir;
    } rows[] = {{4, 2, 2, -1}, {5, 2, 2, 1}, {6, 2, 3, 1}, {8, 0, 0, 0}, {9, 0, 0, 0}, {10, 1, 10, 0}};
    for (auto r : rows) {
        int k, c, d;
        zui_genesis_binds_get_pad(path.c_str(), 1, r.button, &k, &c, &d);
        EXPECT_EQ(k, r.kind) << r.button;
        EXPECT_EQ(c, r.code) << r.button;
        EXPECT_EQ(d, r.dir) << r.button;
    }
    EXPECT_EQ(zui_genesis_binds_get_key(path.c_str(), 1, 0), 5) << "\"key.up\" is no button";
    EXPECT_EQ(zui_genesis_binds_get_key(path.c_str(), 2, 0), 0) << "\"INPUT.P3\" is no section";

    // Sets Mode, button 11. Only the sign of the direction matters: -7 is stored as a plain minus.
    // As the section is partial, this change also fills in its missing rows.
    zui_genesis_binds_set_pad(path.c_str(), 1, 11, 2, 5, -7);
    std::string text = slurp(path);
    // 31 is the length of these three lines once their carriage returns are gone: 10 + 10 + 11.
    EXPECT_EQ(text.substr(0, 31), "; runtime\nvideo = 1\n[input.p2]\n") << "line ends become line feeds";
    size_t up = text.find("key.Up = 5\n"), mode = text.find("pad.Mode = axis:5:-\n"), tail = text.find("\n\n\n[INPUT.P3]");
    EXPECT_NE(up, std::string::npos);
    EXPECT_NE(text.find("key.Down = 14\n"), std::string::npos) << "gained after the last non-blank line";
    // The value that could not be read is written back as none, so the original word is lost on
    // the first change.
    EXPECT_NE(text.find("pad.Y = none\n"), std::string::npos);
    // Stops the case here if the line is missing, since the next check does arithmetic on its
    // position.
    ASSERT_NE(mode, std::string::npos);
    // The Mode line has 19 characters before its line feed. That line feed is the first of the
    // three in the search, and the other two are the blank lines that were already in the file.
    EXPECT_EQ(tail, mode + 19) << "the blank lines closing the section stay after the new lines";
    EXPECT_NE(text.find("[audio]\nrate = 1\n"), std::string::npos);
    EXPECT_EQ(text.find("[input.p1]"), std::string::npos);
}

TEST(GbBinds, DuplicatesAtLoadFollowThePrecedenceRules) {
    PsxTempDir dir;
    std::string path = dir.path().string() + "/runtime_prefs.ini";
    struct {
        const char *file;
        // Rules in order of the rows: a bind from the file beats a default, slot 0 beats slot 1
        // even when the other button comes first, and between equal slots the earlier button, a,
        // keeps the key. The loser reads as 0.
        int keep_button, keep_slot, lose_button, lose_slot, key;
    } cases[] = {
        {"keyboard.down.0=key:82\n", 1, 0, 0, 0, 82},
        {"keyboard.up.1=key:60\nkeyboard.down.0=key:60\n", 1, 0, 0, 1, 60},
        {"keyboard.a.1=key:61\nkeyboard.b.1=key:61\n", 4, 1, 5, 1, 61},
    };
    for (auto &c : cases) {
        put(path, c.file);
        // Loads again after each rewrite, so every row starts from its own file plus the defaults.
        zui_gb_binds_init(path.c_str());
        EXPECT_EQ(zui_gb_binds_get_slot(path.c_str(), c.keep_button, c.keep_slot), c.key) << c.file;
        EXPECT_EQ(zui_gb_binds_get_slot(path.c_str(), c.lose_button, c.lose_slot), 0) << c.file;
    }
    put(path, "keyboard.up.0 = key:600\nkeyboard.down.0=key:-3\n  keyboard.left.1=none\nkeyboard.right.0=other\n"
              "Keyboard.a.0=key:9\n");
    zui_gb_binds_init(path.c_str());
    EXPECT_EQ(zui_gb_binds_get(path.c_str(), 0), 0) << "a key outside 1..511 reads as unbound";
    EXPECT_EQ(zui_gb_binds_get(path.c_str(), 1), 0);
    EXPECT_EQ(zui_gb_binds_get_slot(path.c_str(), 2, 1), 0);
    // "other" is not a value the store understands, so right keeps its default, unlike the
    // out-of-range keys above, which unbind. The capital K makes the last line foreign, so a keeps
    // its default 29 too.
    EXPECT_EQ(zui_gb_binds_get(path.c_str(), 3), 79);
    EXPECT_EQ(zui_gb_binds_get(path.c_str(), 4), 29);
}

TEST(GbBinds, ChangesKeepKeysUniqueAndForeignLinesInPlace) {
    PsxTempDir dir;
    std::string path = dir.path().string() + "/runtime_prefs.ini";
    put(path, "scale=3\r\n# note\nkeyboard.start.0 = key:40\n");
    zui_gb_binds_init(path.c_str());
    // Puts the up arrow on left's slot 1. It was the default of up's slot 0, and one key may sit
    // in just one place, so that slot has to give it up.
    zui_gb_binds_set_slot(path.c_str(), 2, 1, 82);
    EXPECT_EQ(zui_gb_binds_get(path.c_str(), 0), 0) << "up's slot 0 lost the up arrow";
    EXPECT_EQ(zui_gb_binds_get_slot(path.c_str(), 2, 1), 82);
    // Lines already present keep their place, with start.0 rewritten without spaces. The other 15
    // of the 16 slots follow in button order, including the two changed by the call, and the line
    // ends become line feeds.
    std::string want = "scale=3\n# note\nkeyboard.start.0=key:40\nkeyboard.up.0=none\nkeyboard.up.1=key:26\n"
                       "keyboard.down.0=key:81\nkeyboard.down.1=key:22\nkeyboard.left.0=key:80\n"
                       "keyboard.left.1=key:82\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
                       "keyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
                       "keyboard.start.1=none\nkeyboard.select.0=key:42\nkeyboard.select.1=key:229\n";
    EXPECT_EQ(slurp(path), want);
    // One tuple for each limit: key 512 is above the highest key 511, slot 2 is past the two
    // slots, and button 8 is past the eight buttons. None may alter the file.
    for (auto bad : {std::make_tuple(0, 0, 512), std::make_tuple(0, 2, 5), std::make_tuple(8, 0, 5)})
        zui_gb_binds_set_slot(path.c_str(), std::get<0>(bad), std::get<1>(bad), std::get<2>(bad));
    EXPECT_EQ(slurp(path), want) << "out-of-range changes are ignored";
    // The call without a slot works on slot 0. Down's second key, 22, has to stay.
    zui_gb_binds_set(path.c_str(), 1, 0);
    EXPECT_EQ(zui_gb_binds_get(path.c_str(), 1), 0);
    EXPECT_EQ(zui_gb_binds_get_slot(path.c_str(), 1, 1), 22) << "0 unbinds only that slot";
}

}  // namespace
