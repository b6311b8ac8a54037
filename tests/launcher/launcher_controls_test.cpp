// The controller pages in window-less ImGui frames over real binds files in a private folder,
// with a launcher_i18n_text that records every label drawn: the player card and its sources, the
// configuration view and its grids, Assist Tools, the pak and solar panels; and their pure rules
// as tables.
#include <gtest/gtest.h>
#include <imgui.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "accessories.h"
#include "launcher_binds.h"
#include "launcher_binds_fixture.h"
#include "launcher_capture.h"
#include "launcher_capture_route.h"
#include "launcher_choices.h"
#include "launcher_controls.h"
#include "launcher_debug.h"
#include "launcher_imgui_frames.h"
#include "launcher_input_sources.h"
#include "launcher_pad_profiles.h"
#include "launcher_pages.h"
#include "launcher_panels.h"
#include "launcher_ui_widgets.h"

namespace fs = std::filesystem;

namespace {
// Keys passed to launcher_i18n_text since the last frame() began, in drawing order. They are
// untranslated and unformatted, which is why the tests look for texts that still hold %d or %s.
std::vector<std::string> g_labels;
}

extern "C" {
const char *launcher_i18n_language(void) { return "en"; }
// Gives back the key itself, so a label on screen reads the same as the key the tests search for;
// a null key becomes an empty string.
const char *launcher_i18n_text(const char *key) {
    g_labels.push_back(key ? key : "");
    return key ? key : "";
}
}

namespace {

const char *const kGuidA = "03000000de280000ff11000001000000";
const char *const kGuidB = "030000005e0400008e02000010010000";

// A missing file reads as "<absent>", so a before-and-after comparison also notices a file that
// was created or removed in between.
std::string slurp(const fs::path &p) { return fs::exists(p) ? psx_test_read_file(p) : std::string("<absent>"); }

// Frames of one page over a binds fixture; clicks go where the item was drawn in the last frame.
class ControlsFrames : public ::testing::Test {
protected:
    // The system name reaches BindsFixture before any load, so a derived fixture gets another
    // console's pages just by passing its name. Tests change f_.settings and f_.info first and
    // call f_.load() afterwards.
    explicit ControlsFrames(const char *system = "PLAYSTATION") : f_(system) { f_.settings.mouse_sensitivity = 0.1f; }
    void SetUp() override {
        launcher_debug_load("wait:100000");  // keeps the item log
        // The connected pads are kept outside the model, so they are emptied before and after each
        // test; otherwise one test's pads would be listed in the next.
        lui_connected_pads_set(nullptr, 0);
    }
    void TearDown() override {
        launcher_debug_load(nullptr);
        lui_connected_pads_set(nullptr, 0);
    }
    // Draws one frame. The labels are cleared first, so drew() answers for the latest frame and
    // not for anything drawn earlier.
    template <class Draw>
    void frame(Draw draw, float width = 1280.0f) {
        g_labels.clear();
        ui_.frame(width, 900.0f, draw);
    }
    // Repeats the frame because ImGui sizes windows and popups from what it measured a frame
    // earlier; positions read after a single frame may still move.
    template <class Draw>
    void frames(Draw draw, int n = 3, float width = 1280.0f) {
        for (int i = 0; i < n; ++i) frame(draw, width);
    }
    // Needs a frame that already drew the item, as the position comes from the log. Moving,
    // pressing and releasing each get a frame of their own, since ImGui must see the item hovered
    // before the press and held before the release. When the item is missing, the assertion leaves
    // only this helper: the failure is recorded and the calling test goes on.
    template <class Draw>
    void click(const char *label, Draw draw, int button = 0) {
        float x = 0, y = 0;
        ASSERT_TRUE(lui_item_locate(label, &x, &y)) << label;
        ImGuiIO &io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        frame(draw);
        io.AddMouseButtonEvent(button, true);
        frame(draw);
        io.AddMouseButtonEvent(button, false);
        frame(draw);
        io.AddMousePosEvent(1270.0f, 890.0f);  // away, so that no tooltip stays
        frame(draw);
    }
    // Looks in the item log, where labels carry their ImGui ID suffix such as "##slot". Use drew()
    // for plain text, which has no item to locate.
    static bool item(const char *label) {
        float x = 0, y = 0;
        return lui_item_locate(label, &x, &y) != 0;
    }
    // Compares whole strings: "Controller" does not match a longer sentence that starts with it.
    bool drew(const char *label) const { return std::count(g_labels.begin(), g_labels.end(), label) > 0; }
    void config_page() { draw_controller_config_view(f_.m.get(), ui_.theme); }

    // Declared before f_, so the ImGui frames are set up before the binds fixture and outlive it.
    LauncherImGuiFrames ui_;
    BindsFixture f_;
};

// Pad code texts.
struct PadLabelCase {
    const char *name;
    int code;
    const char *want;
};
class PadLabel : public ::testing::TestWithParam<PadLabelCase> {};

TEST_P(PadLabel, ReadsAsTheStoreMeansIt) {
    char out[96];
    settings_pad_label(GetParam().code, out, sizeof out);
    EXPECT_STREQ(out, GetParam().want);
}

// One integer holds every kind of binding. 0 and below is unbound; 1 + n is button n; 100 + 2 *
// axis is the negative direction and one more the positive, so righty, axis 3, gives 100 + 6 + 1 =
// 107. From 1000 on the rest is a bit mask of buttons: 3 sets bits 0 and 1, hence "a + b", and an
// empty mask reads as unbound.
INSTANTIATE_TEST_SUITE_P(Codes, PadLabel, ::testing::Values(
    PadLabelCase{"unbound_zero", 0, "(unbound)"}, PadLabelCase{"unbound_negative", -4, "(unbound)"},
    PadLabelCase{"south", 1, "a"}, PadLabelCase{"back_is_select", 1 + SDL_GAMEPAD_BUTTON_BACK, "select"},
    PadLabelCase{"left_shoulder", 1 + SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, "l1"},
    PadLabelCase{"left_stick", 1 + SDL_GAMEPAD_BUTTON_LEFT_STICK, "l3"},
    PadLabelCase{"unnamed_button", 99, "button"}, PadLabelCase{"leftx_positive", 101, "leftx+"},
    PadLabelCase{"leftx_negative", 100, "leftx-"}, PadLabelCase{"righty_positive", 107, "righty+"},
    PadLabelCase{"unnamed_axis", 998, "axis-"}, PadLabelCase{"chord_of_buttons_0_and_1", 1000 + 3, "a + b"},
    PadLabelCase{"empty_chord", 1000, "(unbound)"}),
    [](const auto &i) { return std::string(i.param.name); });

// "a + b" needs six bytes with its terminator. Four bytes leave room for three characters, so the
// text ends after the plus sign and is still terminated.
TEST(PadLabelCut, TheCallersBufferHoldsWholeBytesOnly) {
    char out[4];
    settings_pad_label(1000 + 3, out, sizeof out);
    EXPECT_STREQ(out, "a +");
}

// The fast-forward speed typed or slid, as stored with scale 10 and range 10..50.
struct SpeedCase {
    const char *name;
    double typed;
    int want;
};
class FastForwardStore : public ::testing::TestWithParam<SpeedCase> {};

// The arguments after the typed speed are the lowest value, the highest value and the scale, the
// first two already in stored units.
TEST_P(FastForwardStore, ClampsAndRoundsToTenths) {
    EXPECT_EQ(lui_fast_forward_store(GetParam().typed, 10, 50, 10), GetParam().want);
}

// 2.34 * 10 = 23.4 is stored as 23, and 2.25 * 10 = 22.5 goes up to 23. 7.3 becomes 73 and is held
// at 50. NaN and infinity are not clamped but answered with -1, which lies outside the range and
// so cannot be taken for a speed.
INSTANTIATE_TEST_SUITE_P(Values, FastForwardStore, ::testing::Values(
    SpeedCase{"above_the_range", 7.3, 50}, SpeedCase{"below_the_range", 0.2, 10}, SpeedCase{"in_range", 2.34, 23},
    SpeedCase{"half_rounds_up", 2.25, 23}, SpeedCase{"not_a_number", std::nan(""), -1},
    SpeedCase{"infinite", INFINITY, -1}),
    [](const auto &i) { return std::string(i.param.name); });

// Rename texts as the stores keep them.
struct RenameCase {
    const char *name;
    std::string in, want;
};
class RenameClean : public ::testing::TestWithParam<RenameCase> {};

// The buffer of 64 bytes holds 63 and the terminator; the result is the length without the
// terminator, 0 when nothing usable is left.
TEST_P(RenameClean, DropsControlBytesAndCutsAtACharacter) {
    char out[64];
    EXPECT_EQ(lui_rename_clean(GetParam().in.c_str(), out), GetParam().want.size());
    EXPECT_EQ(std::string(out), GetParam().want);
}

std::string repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Forty two-byte characters are 80 bytes. A cut at 63 would leave half a character, so 31 whole
// ones, 62 bytes, are kept, while ASCII fills all 63. Without the dropped newline, "[psx]" would
// begin a line of its own in a stored file.
INSTANTIATE_TEST_SUITE_P(Texts, RenameClean, ::testing::Values(
    RenameCase{"plain", "Arcade Stick", "Arcade Stick"},
    RenameCase{"newline_would_split_the_line", "Pad\n[psx]\r\tx", "Pad[psx]x"},
    RenameCase{"only_control_bytes", "\n\t\x7f", ""},
    RenameCase{"two_byte_characters_cut_whole", repeat("\xC3\xA9", 40), repeat("\xC3\xA9", 31)},
    RenameCase{"ascii_cut_at_63", std::string(80, 'x'), std::string(63, 'x')}),
    [](const auto &i) { return std::string(i.param.name); });

// The pak panel's columns with gap 16.
struct PakCase {
    const char *name;
    float width;
    int cards, columns;
};
class PakColumns : public ::testing::TestWithParam<PakCase> {};

TEST_P(PakColumns, HoldAsManyCardsAsFitA300UnitCard) {
    int columns = 0;
    float w = 0;
    lui_pak_columns(GetParam().width, 16.0f, GetParam().cards, &columns, &w);
    EXPECT_EQ(columns, GetParam().columns);
    EXPECT_GE(w, 1.0f);
    // The cards and the gaps between them must not run past the panel; the 0.01 only allows for
    // float rounding.
    EXPECT_LE((float)columns * w + (float)(columns - 1) * 16.0f, GetParam().width + 0.01f);
}

// n columns need n * 300 + (n - 1) * 16 units. Two need 616, so 500 holds one and 620 holds two;
// three need 932 and four 1248, so 950 holds three. There are never more columns than cards, and a
// panel narrower than one card still gets a column.
INSTANTIATE_TEST_SUITE_P(Widths, PakColumns, ::testing::Values(
    PakCase{"w500_one_a_row", 500, 4, 1}, PakCase{"w620_two_a_row", 620, 4, 2}, PakCase{"w950_three", 950, 4, 3},
    PakCase{"one_card_one_column", 950, 1, 1}, PakCase{"narrow_still_one", 100, 2, 1}),
    [](const auto &i) { return std::string(i.param.name); });

// The grid has 4 columns and 3 rows, and its cells are numbered along the rows, while the layout
// lists the inputs down each column. Cell 1 is row 0, column 1, so entry 1 * 3 + 0 = 3, value 103;
// cell 4 is row 1, column 0, so entry 1, value 101. With no layout, or one that does not match the
// input count, the cell number itself is the input.
TEST(GridInput, ALayoutCoveringTheInputsIsReadColumnByColumn) {
    int32_t layout[12];
    for (int i = 0; i < 12; ++i) layout[i] = 100 + i;
    EXPECT_EQ(lui_grid_input(layout, 4, 3, 12, 1), 103);  // first row, second column
    EXPECT_EQ(lui_grid_input(layout, 4, 3, 12, 4), 101);  // second row, first column
    EXPECT_EQ(lui_grid_input(layout, 4, 3, 11, 1), 1);    // the layout does not cover 11 inputs
    EXPECT_EQ(lui_grid_input(nullptr, 4, 3, 12, 5), 5);
}

// The state one Auto Map All step is decided from: next is the input to capture now, count the
// number of inputs, and at_rest matters only when pad_mode and device are both set.
struct AutomapCase {
    const char *name;
    int next, count;
    bool capturing, pad_mode, device, at_rest;
    int want;
};
class Automap : public ::testing::TestWithParam<AutomapCase> {};

TEST_P(Automap, StepsOnlyBetweenCapturesAndWithThePadAtRest) {
    const AutomapCase &c = GetParam();
    EXPECT_EQ(lui_automap_step(c.next, c.count, c.capturing, c.pad_mode, c.device, c.at_rest), c.want);
}

// A running capture makes it wait whatever else holds. A held pad also makes it wait, since the
// button that ended one capture would otherwise bind the next input too. Without a device there is
// nothing to wait for, and next equal to count means that every input has had its turn.
INSTANTIATE_TEST_SUITE_P(Steps, Automap, ::testing::Values(
    AutomapCase{"keyboard_starts_at_once", 0, 12, false, false, false, false, LUI_AUTOMAP_CAPTURE},
    AutomapCase{"waits_for_the_capture", 3, 12, true, true, true, true, LUI_AUTOMAP_WAIT},
    AutomapCase{"held_pad_waits", 3, 12, false, true, true, false, LUI_AUTOMAP_WAIT},
    AutomapCase{"pad_at_rest_steps", 3, 12, false, true, true, true, LUI_AUTOMAP_CAPTURE},
    AutomapCase{"no_device_steps", 3, 12, false, true, false, false, LUI_AUTOMAP_CAPTURE},
    AutomapCase{"past_the_last_ends", 12, 12, false, false, false, true, LUI_AUTOMAP_DONE}),
    [](const auto &i) { return std::string(i.param.name); });

// A netplay table with two members of the same name; the second is this machine.
struct Lobby {
    // A C table of plain function pointers: the lambdas capture nothing and find their Lobby
    // through the user pointer.
    ZorvekLauncherCNetplayCallbacks table{};
    ZorvekLauncherCNetplayMember members[2]{};
    int launch_seat = -1;
    Lobby() {
        // The table points back at this object, so a Lobby must stay where it was built; a copy
        // would still answer from the original.
        table.user = this;
        std::snprintf(members[0].name, 64, "Nyla");
        members[0].seat = 0;
        std::snprintf(members[1].name, 64, "Nyla");
        // Seats in the table count from 0, while lui_netplay_seat answers from 1, so this seat 2
        // is expected as 3.
        members[1].seat = 2;
        members[1].is_local = 1;
        table.member_count = [](void *) { return 2; };
        table.member_get = [](void *u, int i, ZorvekLauncherCNetplayMember *out) {
            *out = static_cast<Lobby *>(u)->members[i];
            return 1;
        };
        table.player_name = [](void *) { return "Nyla"; };
        table.fill_launch = [](void *u, ZorvekLauncherCNetplayLaunch *out) {
            // A negative launch_seat stands for no pending launch: the call still succeeds but
            // marks its result as not valid.
            out->valid = static_cast<Lobby *>(u)->launch_seat >= 0;
            out->local_seat = static_cast<Lobby *>(u)->launch_seat;
            return 1;
        };
    }
};

// Each step takes away the source used so far, which shows the order of preference: the local
// member's seat, its place in the list, then the first member with the player's name. A valid
// launch seat comes before them all.
TEST(NetplaySeat, IsTheLocalMembersNotTheFirstOfTheSameName) {
    BindsFixture f;
    LauncherModel *m = f.load();
    Lobby lobby;
    m->np_callbacks = &lobby.table;
    EXPECT_EQ(lui_netplay_seat(m), 3);
    lobby.members[1].seat = -1;
    EXPECT_EQ(lui_netplay_seat(m), 2);  // its place in the list
    lobby.members[1].is_local = 0;
    EXPECT_EQ(lui_netplay_seat(m), 1);  // the first of the name
    lobby.launch_seat = 1;
    EXPECT_EQ(lui_netplay_seat(m), 2);  // the pending launch wins
    // Without a callback table the answer is 1. This also leaves the model with no pointer to
    // lobby, which is destroyed before the fixture.
    m->np_callbacks = nullptr;
    EXPECT_EQ(lui_netplay_seat(m), 1);
}

TEST_F(ControlsFrames, ARememberedUnpluggedPadIsListedAndChosenAsDisconnected) {
    f_.settings.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
    LauncherModel *m = f_.load();
    LauncherPadInfo pad{};
    pad.device_id = 7;
    std::snprintf(pad.name, sizeof pad.name, "Arcade Stick");
    std::snprintf(pad.guid, sizeof pad.guid, "%s", kGuidA);
    // The pad has to be seen as connected once, so that the save below has a name and GUID to
    // remember.
    launcher_binds_sync_psx_pad_sources(m, &pad, 1);
    launcher_binds_save_psx_gamepad(m, 1);  // remembered
    ASSERT_GE(launcher_binds_psx_known_count(), 1);
    // Takes the pad away from the player again. The connected list is still empty from SetUp, so
    // the pad can now be listed only from what was remembered.
    launcher_model_set_source(m, 0, LAUNCHER_INPUT_NONE, 0, nullptr, nullptr);
    auto draw = [&] { draw_source_selectables(m, 0); };
    frames(draw);
    EXPECT_TRUE(drew("(disconnected)"));
    click("Arcade Stick (disconnected)", draw);
    EXPECT_EQ(m->settings.input_source[0], LAUNCHER_INPUT_GAMEPAD);
    EXPECT_STREQ(m->settings.pad_guid[0], kGuidA);
    // Device id 0 means no live device: the choice is kept by GUID alone.
    EXPECT_EQ(m->pad_device_ids[0], 0);
}

TEST_F(ControlsFrames, APadTakenByPlayerTwoCannotBeChosenByPlayerOne) {
    f_.settings.input_source[1] = LAUNCHER_INPUT_GAMEPAD;
    LauncherModel *m = f_.load();
    LauncherPadInfo pads[2]{};
    pads[0].device_id = 7;
    std::snprintf(pads[0].name, 64, "Left Pad");
    std::snprintf(pads[0].guid, 40, "%s", kGuidA);
    pads[1].device_id = 8;
    std::snprintf(pads[1].name, 64, "Right Pad");
    std::snprintf(pads[1].guid, 40, "%s", kGuidB);
    // Player two, index 1, holds device 7 before player one's list is drawn; that makes "Left Pad"
    // unavailable there while "Right Pad", device 8, stays free.
    launcher_model_set_source(m, 1, LAUNCHER_INPUT_GAMEPAD, 7, "Left Pad", kGuidA);
    lui_connected_pads_set(pads, 2);
    auto draw = [&] { draw_source_selectables(m, 0); };
    frames(draw);
    click("Left Pad", draw);
    EXPECT_NE(m->settings.input_source[0], LAUNCHER_INPUT_GAMEPAD);
    click("Right Pad", draw);
    EXPECT_EQ(m->settings.input_source[0], LAUNCHER_INPUT_GAMEPAD);
    EXPECT_STREQ(m->settings.pad_guid[0], kGuidB);
    EXPECT_EQ(m->pad_device_ids[0], 8);
}

TEST_F(ControlsFrames, KeyboardWithTheBuiltInModesCannotChooseAnalog) {
    f_.settings.input_source[0] = LAUNCHER_INPUT_KEYBOARD;
    // Analog is stored as 1, so starting from 2 makes a click that was wrongly accepted visible.
    f_.settings.pad_mode[0] = 2;
    LauncherModel *m = f_.load();
    auto draw = [&] { draw_player_panel(m, ui_.theme, 0, 400.0f); };
    frames(draw);
    ASSERT_TRUE(item("Analog"));
    click("Analog", draw);
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    // The same click is repeated with only the source changed, which shows that the keyboard was
    // what blocked it.
    launcher_model_set_source(m, 0, LAUNCHER_INPUT_GAMEPAD, 0, nullptr, nullptr);
    frames(draw);
    click("Analog", draw);
    EXPECT_EQ(m->settings.pad_mode[0], 1);
}

TEST_F(ControlsFrames, PlayersSixToEightSeeTheKeyboardItemDisabled) {
    LauncherModel *m = f_.load();
    // Player indexes count from 0: 5 and 7 are players six and eight, and index 4 below is player
    // five, the last one who can take the keyboard.
    for (int p : {5, 7}) {
        auto draw = [&] { draw_source_selectables(m, p); };
        frames(draw);
        click("Keyboard", draw);
        EXPECT_EQ(m->settings.input_source[p], LAUNCHER_INPUT_NONE) << "player " << p + 1;
    }
    auto draw = [&] { draw_source_selectables(m, 4); };
    frames(draw);
    click("Keyboard", draw);
    EXPECT_EQ(m->settings.input_source[4], LAUNCHER_INPUT_KEYBOARD);
}

TEST_F(ControlsFrames, TheDeadzoneSliderWidensAbove50AndNarrowsTheFrameAfter) {
    f_.settings.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
    // The slider's range follows the value it is drawn with: 60 gives 0..100, and 50 or less gives
    // 0..50. A click lands in the middle, so the stored value tells which range was in use.
    f_.settings.deadzone_pct[0] = 60;
    LauncherModel *m = f_.load();
    auto draw = [&] { config_page(); };
    frames(draw);
    click("##dz", draw);  // the middle of 0..100
    EXPECT_NEAR(m->settings.deadzone_pct[0], 50, 2);
    // Set by hand because the click may have left 51 or 52, which would keep the wide range.
    m->settings.deadzone_pct[0] = 40;
    frames(draw);
    click("##dz", draw);  // the middle of 0..50
    EXPECT_NEAR(m->settings.deadzone_pct[0], 25, 2);
}

TEST_F(ControlsFrames, AGamepadWithoutGuidGetsTheKeyboardGridAndNoProfileButtons) {
    f_.settings.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
    LauncherModel *m = f_.load();
    launcher_model_set_source(m, 0, 3, 0, nullptr, nullptr);  // a gamepad without a pad
    ASSERT_EQ(m->settings.input_source[0], LAUNCHER_INPUT_GAMEPAD);
    // The empty GUID is what decides here: the source is a gamepad, yet with no pad to name there
    // is no gamepad profile to show bindings from.
    ASSERT_STREQ(m->settings.pad_guid[0], "");
    auto draw = [&] { config_page(); };
    frames(draw);
    EXPECT_TRUE(drew("KEYBOARD BINDINGS - PLAYER %d"));
    EXPECT_FALSE(drew("GAMEPAD BINDINGS - PLAYER %d"));
    launcher_model_set_source(m, 0, LAUNCHER_INPUT_GAMEPAD, 0, "Pad", kGuidA);
    frames(draw);
    EXPECT_TRUE(drew("GAMEPAD BINDINGS - PLAYER %d"));
}

TEST_F(ControlsFrames, ARenameKeepsNoControlBytesAndOkWaitsForAName) {
    f_.settings.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
    std::snprintf(f_.settings.pad_guid[0], 40, "%s", kGuidA);
    LauncherModel *m = f_.load();
    // Writes a profile for this GUID first, so that the rename has a stored entry to change.
    launcher_binds_save_psx_gamepad(m, 1);
    auto draw = [&] { config_page(); };
    frames(draw);
    click("Rename Gamepad", draw);
    ASSERT_TRUE(item("##rename_pad"));
    click("##rename_pad", draw);
    ImGuiIO &io = ImGui::GetIO();
    // Ctrl+A and Delete empty the field. Keys go down and up in different frames so that ImGui
    // registers each press.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    frame(draw);
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddKeyEvent(ImGuiKey_Delete, true);
    frame(draw);
    io.AddKeyEvent(ImGuiKey_Delete, false);
    frames(draw, 2);
    click("OK", draw);  // disabled: the name is empty
    EXPECT_TRUE(item("##rename_pad"));
    click("##rename_pad", draw);
    io.AddInputCharactersUTF8("Arcade\tStick");
    frame(draw);
    io.AddKeyEvent(ImGuiKey_Enter, true);
    frame(draw);
    io.AddKeyEvent(ImGuiKey_Enter, false);
    frames(draw);
    EXPECT_FALSE(item("##rename_pad"));
    // The tab disappears with nothing in its place, so the two words join. Enter here accepts the
    // name just as OK does.
    EXPECT_STREQ(m->pad_names[0], "ArcadeStick");
    // The name must also reach the input file; the model alone would lose it at the end of the
    // session.
    EXPECT_NE(slurp(f_.input).find("ArcadeStick"), std::string::npos);
}

TEST_F(ControlsFrames, TheSpeedFieldAndThePresetsStoreTenths) {
    f_.info.shortcut_names = nullptr;
    // Static because the info struct holds only the pointer, which has to stay valid for as long
    // as the model draws from it.
    static const char *const kNames[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
    f_.info.shortcut_names = kNames;
    f_.info.shortcut_count = 4;
    // Speeds are stored in tenths: 10..50 is 1.0x to 5.0x, so the "3x" preset stores 30.
    f_.info.shortcut_value_min = 10;
    f_.info.shortcut_value_max = 50;
    f_.info.shortcut_value_step = 10;
    LauncherModel *m = f_.load();
    auto draw = [&] { config_page(); };
    frames(draw);
    click("3x", draw);
    EXPECT_EQ(m->settings.shortcut_value, 30);
    float x = 0, y = 0;
    ASSERT_TRUE(lui_item_locate("Speed", &x, &y));
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(x - 40.0f, y);  // the field, left of its step buttons
    frame(draw);
    io.AddMouseButtonEvent(0, true);
    frame(draw);
    io.AddMouseButtonEvent(0, false);
    frame(draw);
    // Selects the old number so that the typed one replaces it instead of being added to it.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    frame(draw);
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddInputCharactersUTF8("7.3");
    frame(draw);
    // A second frame, as ImGui may spread queued key and text events over several. Enter is not
    // pressed: the typed text is stored as it stands, 7.3 becoming 73 and then the limit of 50.
    frame(draw);
    EXPECT_EQ(m->settings.shortcut_value, 50);
}

TEST_F(ControlsFrames, OneKeyOnCrossAndOnCirclesAlternateMarksBothAndNamesTheOther) {
    LauncherModel *m = f_.load();
    // The launcher_binds calls count players from 1, while the lui_ calls and the model's arrays
    // count from 0; both mean player one here. The next arguments are the input and its slot, 0
    // for primary and 1 for alternate.
    launcher_binds_set_button_slot(m, 1, 6, 0, SDL_SCANCODE_K);  // Cross primary
    launcher_binds_set_button_slot(m, 1, 5, 1, SDL_SCANCODE_K);  // Circle alternate
    char others[160];
    EXPECT_EQ(lui_key_duplicates(m, 0, 6, 0, others, sizeof others), 1);
    EXPECT_STREQ(others, "Circle");
    EXPECT_EQ(lui_key_duplicates(m, 0, 5, 1, others, sizeof others), 1);
    EXPECT_STREQ(others, "Cross");
    // Indexed by slot, then input: each entry is the number of the player's slots that hold the
    // same key as this one, itself included.
    uint8_t uses[2][24];
    lui_key_use_counts(m, 0, uses);  // above 1: the grid draws the slot in the warn colour
    EXPECT_EQ(uses[0][6], 2);
    EXPECT_EQ(uses[1][5], 2);
    // Moving Circle's alternate to another key must clear the mark on Cross too, although Cross
    // itself was not touched.
    launcher_binds_set_button_slot(m, 1, 5, 1, SDL_SCANCODE_J);
    lui_key_use_counts(m, 0, uses);
    EXPECT_EQ(uses[0][6], 1);
    EXPECT_EQ(lui_key_duplicates(m, 0, 6, 0, others, sizeof others), 0);
    EXPECT_STREQ(others, "");
}

TEST(KeyDuplicates, TheOtherInputsListIsCutAtACharacter) {
    BindsFixture f;
    LauncherModel *m = f.load();
    // One key on all 24 alternates makes 23 other uses for input 0, far more names than the list
    // has room for.
    for (int i = 0; i < 24; ++i) launcher_binds_set_button_slot(m, 1, i, 1, SDL_SCANCODE_Q);
    char others[200];
    // The result is a flag and not a count: it stays 1 with 23 duplicates.
    ASSERT_EQ(lui_key_duplicates(m, 0, 0, 1, others, sizeof others), 1);
    // The list stops at 159 bytes even though this buffer has 200. The lower bound below checks
    // that the space is filled and not cut much too early.
    EXPECT_LE(std::strlen(others), 159u);
    EXPECT_GT(std::strlen(others), 150u);
    // The list starts with Down, so the input that was asked about is not named among its own
    // duplicates.
    EXPECT_EQ(std::string(others).rfind("Down, Left, ", 0), 0u);
}

TEST_F(ControlsFrames, ARightClickUnbindsABoundSlotOnlyWithoutACapture) {
    LauncherModel *m = f_.load();
    launcher_binds_set_button_slot(m, 1, 6, 0, SDL_SCANCODE_F7);
    auto draw = [&] { config_page(); };
    frames(draw);
    const std::string bound = slurp(f_.keybinds);
    // The capture is on input 4 and the right click goes to input 6: a capture anywhere on the
    // page blocks unbinding.
    launcher_model_begin_capture_slot(m, 4, 0);  // any capture: nothing changes
    frames(draw);
    click("F7##slot", draw, 1);
    EXPECT_EQ(slurp(f_.keybinds), bound);
    launcher_model_cancel_capture(m);
    frames(draw);
    click("F7##slot", draw, 1);
    EXPECT_NE(slurp(f_.keybinds), bound);
    EXPECT_STREQ(m->key_labels[0][6], "(unbound)");
    // Taken after the unbind, so that the next comparison shows whether a right click on an empty
    // slot writes anything.
    const std::string unbound = slurp(f_.keybinds);
    float x = 0, y = 0;
    ASSERT_TRUE(lui_item_locate("(unbound)##slot", &x, &y));
    click("(unbound)##slot", draw, 1);  // an unbound slot: nothing to clear
    EXPECT_EQ(slurp(f_.keybinds), unbound);
}

TEST_F(ControlsFrames, AHeldPadStartsTheCaptureWaitingForItsRelease) {
    f_.settings.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
    std::snprintf(f_.settings.pad_guid[0], 40, "%s", kGuidA);
    LauncherModel *m = f_.load();
    auto draw = [&] { config_page(); };
    frames(draw);
    click("Map All Bindings", draw);
    EXPECT_TRUE(m->map_all_active);
    EXPECT_TRUE(m->capture_active && m->capture_pad) << (int)m->capture_active << (int)m->capture_pad << m->capture_index;
    EXPECT_EQ(m->capture_wait_release, 0);  // no open pad: at rest
    EXPECT_TRUE(item("[ press a button... ]##0"));
    // Set by hand to what a held pad would cause, since no device is open in these frames.
    m->capture_wait_release = 1;
    frames(draw);
    EXPECT_TRUE(item("[ release button... ]##0"));
    EXPECT_TRUE(drew("Release Button (Esc cancels, Backspace unbinds)%s"));
}

TEST_F(ControlsFrames, EachMapAllStepWaitsForThePadToComeToRest) {
    f_.settings.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
    std::snprintf(f_.settings.pad_guid[0], 40, "%s", kGuidA);
    LauncherModel *m = f_.load();
    // Begins with no wait for a release, so the first press below binds at once.
    launcher_model_begin_map_all(m);
    ASSERT_TRUE(m->capture_pad);
    // The pad starts as not at rest. Events count only for the player's own pad, so player_pad and
    // the event's which must hold the same id.
    LuiCaptureInput in{};
    in.player_pad = 7;
    SDL_Event e{};
    e.gbutton.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.which = 7;
    e.gbutton.button = SDL_GAMEPAD_BUTTON_DPAD_UP;
    // The route only decides what the event means and the apply carries it out. This press binds
    // the first step, moves on to the second and sets the wait for release.
    lui_capture_apply(m, lui_capture_route(m, e, in));
    EXPECT_EQ(m->map_all_pos, 1);
    EXPECT_EQ(m->capture_wait_release, 1);
    e.gbutton.button = SDL_GAMEPAD_BUTTON_DPAD_DOWN;  // still held: nothing binds
    lui_capture_apply(m, lui_capture_route(m, e, in));
    EXPECT_EQ(m->map_all_pos, 1);
    // The release of a pad at rest ends the wait and binds nothing; only the fresh press after it
    // moves map-all to step 2.
    in.pad_at_rest = 1;
    e.gbutton.type = SDL_EVENT_GAMEPAD_BUTTON_UP;
    lui_capture_apply(m, lui_capture_route(m, e, in));
    EXPECT_EQ(m->capture_wait_release, 0);
    e.gbutton.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    lui_capture_apply(m, lui_capture_route(m, e, in));
    EXPECT_EQ(m->map_all_pos, 2);
}

TEST_F(ControlsFrames, AssistWithPlayerOneOnKeyboardHasNoControllerColumn) {
    static const char *const kNames[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
    f_.info.shortcut_names = kNames;
    f_.info.shortcut_count = 4;
    f_.info.binds_in_settings = 1;
    f_.info.shortcuts_page = 1;
    f_.settings.input_source[0] = LAUNCHER_INPUT_KEYBOARD;
    LauncherModel *m = f_.load();
    // Code 9 is button 8, as codes are 1 + button. Select is shown in front of a single-button
    // shortcut, so the label expected below is "select + " and that button's name.
    m->settings.shortcut_pad[1] = 9;
    auto draw = [&] { draw_assist_tools(m, &ui_.theme); };
    frames(draw);
    EXPECT_FALSE(drew("Controller"));
    EXPECT_TRUE(drew("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
    // On an unplugged gamepad the reason changes; with it connected the column shows.
    launcher_model_set_source(m, 0, LAUNCHER_INPUT_GAMEPAD, 5, "Pad", kGuidA);
    frames(draw);
    EXPECT_TRUE(drew("Controller shortcuts hidden: Player 1's gamepad is not connected."));
    LauncherPadInfo pad{};
    pad.device_id = 5;
    std::snprintf(pad.guid, 40, "%s", kGuidA);
    // The id and GUID match the player's stored pad, which makes it count as connected and brings
    // the column back.
    lui_connected_pads_set(&pad, 1);
    frames(draw);
    EXPECT_TRUE(drew("Controller"));
    char want[96];
    std::snprintf(want, sizeof want, "select + %s##pad", settings_pad_button_label(8));
    EXPECT_TRUE(item(want)) << want;
    EXPECT_TRUE(drew("Single-button shortcuts fire with Select held; capture two buttons together for a chord without Select."));
    char text[96];
    // A chord carries its own second button, so it is shown without Select in front.
    lui_assist_pad_text(m, 1000 + 3, text, sizeof text);
    EXPECT_STREQ(text, "a + b");
}

TEST_F(ControlsFrames, VisitingEveryPlayersPageWithoutABindingKeepsBothFiles) {
    f_.settings.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
    std::snprintf(f_.settings.pad_guid[0], 40, "%s", kGuidA);
    f_.settings.input_source[1] = LAUNCHER_INPUT_KEYBOARD;
    LauncherModel *m = f_.load();
    // Read after the load, so that anything the load itself writes is not blamed on the pages.
    const std::string keybinds = slurp(f_.keybinds), input = slurp(f_.input);
    for (int p = 0; p < 8; ++p) {
        launcher_model_open_config(m, p);
        frames([&] { config_page(); });
        frames([&] { panel_controller_draw(m, &ui_.theme); });
    }
    EXPECT_EQ(slurp(f_.keybinds), keybinds);
    EXPECT_EQ(slurp(f_.input), input);
}

TEST_F(ControlsFrames, TheSolarPostalCodeSavesOnEnterAndTheCountryReadsUsUntilSaved) {
    // Set before f_.load(), as these frames' console does not offer the sensor by itself.
    f_.info.solar_offered = 1;  // a profile that offers the sensor
    LauncherModel *m = f_.load();
    auto draw = [&] { panel_solar_draw(m, &ui_.theme); };
    frames(draw);
    EXPECT_TRUE(drew("(not set \xE2\x80\x94 sensor stays dark)"));
    EXPECT_TRUE(drew("us"));
    click("Edit", draw);
    ASSERT_TRUE(item("##solarzip"));
    click("##solarzip", draw);
    ImGuiIO &io = ImGui::GetIO();
    io.AddInputCharactersUTF8("10115");
    frame(draw);
    io.AddKeyEvent(ImGuiKey_Enter, true);
    frame(draw);
    io.AddKeyEvent(ImGuiKey_Enter, false);
    frames(draw);
    EXPECT_STREQ(m->settings.solar_zip, "10115");
    EXPECT_FALSE(item("##solarzip"));  // editing ended
    // The button's label gains a check mark once it is chosen, so "Fixed" alone finds it only
    // before the click.
    click("Fixed", draw);
    EXPECT_EQ(m->settings.solar_source, 1);
    EXPECT_TRUE(item("##solarlevel"));
    EXPECT_TRUE(item("Fixed \xE2\x9C\x93"));
}

TEST_F(ControlsFrames, ThePsxPagesShowNoSolarPanel) {
    LauncherModel *m = f_.load();
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("solar"), m));
}

// Another console's grid: one key slot per input, mapped in turn by Auto Map All.
class GenericFrames : public ControlsFrames {
protected:
    GenericFrames() : ControlsFrames("NINTENDO ENTERTAINMENT SYSTEM") {}
};

TEST_F(GenericFrames, AutoMapAllCapturesEveryInputInTurnAndEscapeStopsIt) {
    LauncherModel *m = f_.load();
    ASSERT_NE(m->profile, nullptr);
    // With the PlayStation profile the page would show its own map-all instead of this grid.
    ASSERT_STRNE(m->profile->id, "psx");
    auto draw = [&] { config_page(); };
    frames(draw);
    EXPECT_TRUE(drew("KEYBOARD BINDINGS - PLAYER %d"));
    click("Auto Map All", draw);
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_index, 0);
    EXPECT_TRUE(lui_automap_running());
    // Auto-map only sees that the capture has ended, not whether a key was bound, so a cancel
    // stands in for a key here and the next frame moves on to input 1.
    launcher_model_cancel_capture(m);  // as a bound key ends the capture
    frame(draw);
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_index, 1);
    ImGuiIO &io = ImGui::GetIO();
    // Escape has to end the whole run, not just the current capture. The run's state is not held
    // in the model, so it must be stopped before another test starts.
    io.AddKeyEvent(ImGuiKey_Escape, true);
    frame(draw);
    io.AddKeyEvent(ImGuiKey_Escape, false);
    frame(draw);
    EXPECT_FALSE(lui_automap_running());
}

// A console whose ports take a Transfer Pak.
class PakFrames : public ControlsFrames {
protected:
    PakFrames() : ControlsFrames("NINTENDO 64") {}
};

TEST_F(PakFrames, RemovingTheCartridgeKeepsTheTransferPakInserted) {
    f_.info.player_count = 4;
    LauncherModel *m = f_.load();
    ASSERT_GT(launcher_model_pak_ports(m), 0);
    // Giving a port a cartridge also inserts the Transfer Pak, as the next line checks. Removing
    // the cartridge is not the reverse: it clears the path and leaves the pak in.
    launcher_model_set_tpak_rom(m, 0, "/games/red.gb");
    ASSERT_EQ(launcher_model_tpak_enabled(m, 0), 1);
    auto draw = [&] { panel_tpak_draw(m, &ui_.theme); };
    frames(draw);
    EXPECT_TRUE(drew("No save data"));
    click("Remove", draw);
    EXPECT_EQ(launcher_model_tpak_enabled(m, 0), 1);
    EXPECT_STREQ(m->settings.tpak_rom[0], "");
    frames(draw);
    EXPECT_TRUE(drew("Empty"));
    EXPECT_TRUE(drew("No cartridge"));
    EXPECT_TRUE(drew("Insert cartridge..."));
}

TEST_F(PakFrames, ChoosingNoneTakesTheCardOffThePanel) {
    f_.info.player_count = 4;
    LauncherModel *m = f_.load();
    // Port indexes count from 0, so this is the second port; the picker below must use the same
    // one.
    launcher_model_toggle_tpak(m, 1);
    ASSERT_EQ(launcher_model_tpak_enabled(m, 1), 1);
    auto draw = [&] { panel_tpak_draw(m, &ui_.theme); };
    frames(draw);
    EXPECT_TRUE(drew("Insert cartridge..."));
    auto picker = [&] { pak_kind_picker(m, 1, 300.0f); };
    frames(picker);
    // Opens the list and leaves it open; the last frame of this click draws its entries, and that
    // is where the next click finds "None".
    click("##pakkind", picker);
    click("None", picker);
    EXPECT_EQ(launcher_model_tpak_enabled(m, 1), 0);
    frames(draw);
    EXPECT_FALSE(drew("Insert cartridge..."));
}

TEST_F(ControlsFrames, ThePlayStationPagesShowNoPaks) {
    LauncherModel *m = f_.load();
    EXPECT_EQ(launcher_model_pak_ports(m), 0);
    // Each page is checked before the next is drawn, because a new frame clears the recorded
    // labels.
    frames([&] { panel_controller_draw(m, &ui_.theme); });
    EXPECT_FALSE(drew("Transfer Pak"));
    frames([&] { config_page(); });
    EXPECT_FALSE(drew("CONTROLLER PAK"));
}

}  // namespace
