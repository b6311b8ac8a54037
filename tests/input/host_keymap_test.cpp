// [Keymap] of config.ini: defaults, the file's rules, matching by code, held keys and labels.
#include <gtest/gtest.h>

#include "host_keymap.h"
#include "input_test_util.h"
#include "psx_test_tempdir.h"

namespace {

constexpr int kAlt = 0x0100, kCtrl = 0x0040, kShift = 0x0001;

struct MatchCase {
    const char *name;
    const char *file;   // [Keymap] body; null: no config.ini
    int action;
    int32_t keycode, scancode;
    int mods;
    int want;
};

class KeymapMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(KeymapMatch, EventMatchesAction) {
    const MatchCase &c = GetParam();
    PsxTempDir dir;
    if (c.file) {
        auto p = dir.write("config.ini", std::string("[Video]\nFullscreen = F12\n[keymap]\n") + c.file);
        stderr_of([&] { host_keymap_load(p.c_str()); });
    } else {
        host_keymap_load(nullptr);
    }
    EXPECT_EQ(host_keymap_match_event(c.action, c.keycode, c.scancode, c.mods), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeymapMatch, ::testing::Values(
    MatchCase{"AltReturnFullscreen", nullptr, HOST_KEYMAP_FULLSCREEN, 0x0D, 40, kAlt, 1},
    MatchCase{"RightAltCounts", nullptr, HOST_KEYMAP_FULLSCREEN, 0x0D, 40, 0x0200, 1},
    MatchCase{"CtrlFFullscreen", nullptr, HOST_KEYMAP_FULLSCREEN, 0x66, 9, kCtrl, 1},
    MatchCase{"PlainFIsDisplayPerf", nullptr, HOST_KEYMAP_DISPLAY_PERF, 0x66, 9, 0, 1},
    MatchCase{"PlainFIsNotFullscreen", nullptr, HOST_KEYMAP_FULLSCREEN, 0x66, 9, 0, 0},
    MatchCase{"CtrlShiftFMatchesNeither", nullptr, HOST_KEYMAP_FULLSCREEN, 0x66, 9, kCtrl | kShift, 0},
    MatchCase{"CtrlShiftFNotDisplayPerf", nullptr, HOST_KEYMAP_DISPLAY_PERF, 0x66, 9, kCtrl | kShift, 0},
    MatchCase{"ScancodeAloneMatches", nullptr, HOST_KEYMAP_TURBO, 0x1234, 43, 0, 1},
    MatchCase{"ScancodeZeroNeedsKeycode", nullptr, HOST_KEYMAP_TURBO, 0x1234, 0, 0, 0},
    MatchCase{"ScancodeZeroByKeycode", nullptr, HOST_KEYMAP_TURBO, 0x09, 0, 0, 1},
    MatchCase{"ActionPastTen", nullptr, 11, 0x09, 43, 0, 0},
    MatchCase{"LowerCaseNamesAndSection", "fullscreen = F11\n", HOST_KEYMAP_FULLSCREEN, 0x40000044, 68, 0, 1},
    MatchCase{"FileReplacesDefaults", "Fullscreen = F11\n", HOST_KEYMAP_FULLSCREEN, 0x0D, 40, kAlt, 0},
    MatchCase{"OtherSectionIgnored", "[Other]\nTurbo = F2\n", HOST_KEYMAP_TURBO, 0x09, 43, 0, 1},
    MatchCase{"PrefixesAnyOrder", "Turbo = alt+SHIFT+T\n", HOST_KEYMAP_TURBO, 0x74, 23, kShift | kAlt, 1},
    MatchCase{"UnknownKeyLeavesUnbound", "Turbo = NoSuchKey\n", HOST_KEYMAP_TURBO, 0x09, 43, 0, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(Keymap, FileRulesForBindingCounts) {
    PsxTempDir dir;
    auto p = dir.write("config.ini", "[Keymap]\nRewind = None\nTurbo = A, B, C, D, E\nScanlines = (unbound), ,\n"
                                     "# comment\nSaveStateMenu\n");
    host_keymap_load(p.c_str());
    EXPECT_EQ(host_keymap_binding_count(HOST_KEYMAP_REWIND), 0);
    EXPECT_TRUE(host_keymap_unbound(HOST_KEYMAP_REWIND));
    EXPECT_EQ(host_keymap_binding_count(HOST_KEYMAP_TURBO), 4);
    EXPECT_TRUE(host_keymap_unbound(HOST_KEYMAP_SCANLINES));
    EXPECT_EQ(host_keymap_binding_count(HOST_KEYMAP_SAVE_STATE_MENU), 1);   // a line without '=' is ignored
    char label[32];
    EXPECT_STREQ(host_keymap_label(HOST_KEYMAP_REWIND, label, sizeof label), "");
}

TEST(Keymap, UnknownKeyWarnsWithFileLineAndText) {
    PsxTempDir dir;
    auto p = dir.write("config.ini", "[Keymap]\nTurbo = Tab, Nosuch\n");
    const std::string err = stderr_of([&] { host_keymap_load(p.c_str()); });
    EXPECT_NE(err.find("host_keymap: unknown key 'Nosuch'"), std::string::npos) << err;
    EXPECT_NE(err.find(p.string() + " line 2"), std::string::npos) << err;
    EXPECT_NE(err.find("Turbo = Tab, Nosuch"), std::string::npos) << err;
    EXPECT_EQ(host_keymap_binding_count(HOST_KEYMAP_TURBO), 1);
}

TEST(Keymap, OverLongLineIsSkippedWhole) {
    PsxTempDir dir;
    // The tail past 511 characters would otherwise read as its own "Turbo = F2" line.
    auto p = dir.write("config.ini", "[Keymap]\n#" + std::string(520, 'x') + "\nTurbo = F2\n" +
                                          "Rewind = F1" + std::string(600, ' ') + "Turbo = F3\n");
    const std::string err = stderr_of([&] { host_keymap_load(p.c_str()); });
    EXPECT_NE(err.find("line 4: longer than 511"), std::string::npos) << err;
    EXPECT_EQ(host_keymap_match_event(HOST_KEYMAP_TURBO, 0x4000003B, 59, 0), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEYMAP_TURBO, 0x4000003C, 60, 0), 0);
    EXPECT_EQ(host_keymap_match_event(HOST_KEYMAP_REWIND, 0x40000041, 65, 0), 1);   // default kept
}

TEST(Keymap, OverLongValueIsLeftOutNotCut) {
    PsxTempDir dir;
    // Cut at 255 characters, "F12" would read as "F".
    auto p = dir.write("config.ini", "[Keymap]\nTurbo = " + std::string(254, ',') + "F12\n");
    const std::string err = stderr_of([&] { host_keymap_load(p.c_str()); });
    EXPECT_NE(err.find("line 2: \"Turbo = ,,"), std::string::npos) << err;
    EXPECT_NE(err.find("value longer than 255 characters, left out"), std::string::npos) << err;
    EXPECT_EQ(host_keymap_match_event(HOST_KEYMAP_TURBO, 0x66, 9, 0), 0);
    EXPECT_EQ(host_keymap_match_event(HOST_KEYMAP_TURBO, 0x09, 43, 0), 1);   // default kept
}

TEST(Keymap, HeldNeedsScancodeStateAndExactClass) {
    host_keymap_load(nullptr);
    bool keys[512] = {};
    keys[40] = true;
    EXPECT_EQ(host_keymap_down(HOST_KEYMAP_FULLSCREEN, keys, kAlt), 1);
    EXPECT_EQ(host_keymap_down(HOST_KEYMAP_FULLSCREEN, keys, 0), 0);
    EXPECT_EQ(host_keymap_down(HOST_KEYMAP_FULLSCREEN, nullptr, kAlt), 0);
    EXPECT_EQ(host_keymap_down(11, keys, kAlt), 0);
}

struct LabelCase {
    const char *name;
    const char *binding;   // Turbo's value; null: defaults
    int action;
    size_t size;
    const char *want;
};

class KeymapLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(KeymapLabel, Reads) {
    const LabelCase &c = GetParam();
    PsxTempDir dir;
    auto p = dir.write("config.ini", c.binding ? std::string("[Keymap]\nTurbo = ") + c.binding + "\n" : "");
    host_keymap_load(p.c_str());
    char buf[64];
    EXPECT_STREQ(host_keymap_label(c.action, buf, c.size), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeymapLabel, ::testing::Values(
    LabelCase{"Slash", "/", HOST_KEYMAP_TURBO, 64, "SLASH"},
    LabelCase{"CtrlAltDelete", "Alt+Ctrl+Delete", HOST_KEYMAP_TURBO, 64, "Ctrl+Alt+DELETE"},
    LabelCase{"Cut", "Alt+Ctrl+Delete", HOST_KEYMAP_TURBO, 6, "Ctrl+"},
    LabelCase{"DefaultFullscreen", nullptr, HOST_KEYMAP_FULLSCREEN, 64, "Alt+RETURN"},
    LabelCase{"KeypadPlus", nullptr, HOST_KEYMAP_VOLUME_UP, 64, "KEYPAD +"},
    LabelCase{"PastActionTen", nullptr, 11, 64, ""},
    LabelCase{"Negative", nullptr, -1, 64, ""}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(Keymap, LabelWithoutBufferIsEmpty) {
    EXPECT_STREQ(host_keymap_label(0, nullptr, 10), "");
    char buf[4];
    EXPECT_STREQ(host_keymap_label(0, buf, 0), "");
}

}  // namespace
