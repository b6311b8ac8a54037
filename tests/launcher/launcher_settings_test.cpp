// The settings page in window-less ImGui frames with a launcher_i18n_text that records every label
// drawn: which rows each capability set shows, the layout rules as tables, and that drawing the
// page changes no setting. The shader presets and the cover discovery on temp folders.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher_artwork.h"
#include "launcher_choices.h"
#include "launcher_debug.h"
#include "launcher_fakes.h"
#include "launcher_imgui_frames.h"
#include "launcher_input_sources.h"
#include "launcher_model.h"
#include "launcher_pages.h"
#include "launcher_settings_layout.h"
#include "launcher_shader_presets.h"
#include "launcher_ui_widgets.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {
// One list for the whole test program. It grows with each text lookup and is emptied at the start
// of SettingsFrames::frame(), so after a frame it holds the lookups made since that frame began,
// in call order and with repeats.
std::vector<std::string> g_labels;
}

// Hands out the list itself, not a copy, so what a caller sees through the reference changes with
// the next frame.
std::vector<std::string> &settings_labels(void) { return g_labels; }

extern "C" {
const char *launcher_i18n_language(void) { return "en"; }
// Returns the key as its own translation, so the tests can compare against the English source
// strings. A null key is recorded and returned as an empty string, which keeps std::string from
// being built from a null pointer. The returned pointer is the caller's own and lives as long as
// the key does.
const char *launcher_i18n_text(const char *key) {
    g_labels.push_back(key ? key : "");
    return key ? key : "";
}
}

namespace {

// Holds the ImGui context, the capability record and the model for one test. The usual order is to
// fill info_, call make_model(), adjust m_->settings, then draw. Two kinds of evidence follow:
// drew() tells whether a label's text was looked up in the last frame, while item() needs the
// control to be in the item log, which is kept only after log_items().
class SettingsFrames : public ::testing::Test {
protected:
    void SetUp() override { info_.system_name = "PLAYSTATION"; }
    // The loaded script is state outside the fixture. Unloading it here ends the item log, so the
    // next test starts without one.
    void TearDown() override { launcher_debug_load(nullptr); }
    // Items drawn by label (the script driver's log, kept while a script is loaded). Only items in
    // sight are logged, and the panels take their size over their first two frames.
    void log_items() {
        // The script only waits, for far longer than a test runs, so it presses nothing itself and
        // merely keeps the log alive.
        launcher_debug_load("wait:100000");
        frame();
        frame();
    }
    // The system panel sits below two panels that size themselves: two more frames.
    void log_system_items() {
        log_items();
        frame();
        frame();
    }
    // Static because the log belongs to the widget code, not to this fixture. The coordinates are
    // required by the call and thrown away.
    static bool item(const char *label) {
        float x = 0, y = 0;
        return lui_item_locate(label, &x, &y) != 0;
    }
    // Replaces an earlier model, so a test that changes a capability in info_ afterwards calls
    // this again before it draws.
    void make_model() { m_ = launcher_test_model(info_); }
    // One frame of the settings page in a window of the given width.
    void frame(float width = 1280.0f) {
        // Cleared before drawing, so that count() and drew() never see labels of an earlier frame.
        g_labels.clear();
        ui_.frame(width, 720.0f, [&] { draw_settings(m_.get(), &ui_.theme); });
    }
    // A left click where the item was drawn in the last frame: a frame hovering it, the press,
    // the release.
    void click(const char *label) {
        // The position is read once and reused for all three frames, so the control must not move
        // meanwhile. Callers therefore let the panels settle first. An ASSERT in this helper
        // leaves only the helper: the test body goes on after a label that was not found.
        float x = 0, y = 0;
        ASSERT_TRUE(lui_item_locate(label, &x, &y)) << label;
        ImGuiIO &io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        frame();
    }
    // Counts exact matches of the whole string; a label that is merely part of a longer one does
    // not count.
    int count(const char *label) const { return (int)std::count(g_labels.begin(), g_labels.end(), label); }
    bool drew(const char *label) const { return count(label) > 0; }

    LauncherImGuiFrames ui_;
    ZorvekLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> m_;
};

// Checks both directions: the hotkeys in the list must appear and the others must not. The bit
// mask and the drawn rows are compared separately, so the two cannot drift apart unnoticed.
TEST_F(SettingsFrames, PlayStationShowsNoSampleRateAndExactlyItsEightHotkeys) {
    make_model();
    frame();
    EXPECT_FALSE(drew("Sample rate"));
    EXPECT_TRUE(drew("Volume"));
    EXPECT_TRUE(drew("HOTKEYS"));
    const std::vector<unsigned> expected = {0, 4, 7, 8, 9, 14, 15, 17};
    for (unsigned i = 1; i < 18; ++i) {  // 0 "Fullscreen" is also the display row's label
        const bool want = std::find(expected.begin(), expected.end(), i) != expected.end();
        EXPECT_EQ(drew(launcher_hotkey_name(i)), want) << launcher_hotkey_name(i);
    }
    // The same eight hotkeys with bit i standing for hotkey i: bits 0, 4, 7, 8 and 9 give 0x391,
    // bits 14, 15 and 17 give 0x2C000, together 0x2C391.
    EXPECT_EQ(lui_hotkeys_shown(m_.get()), 0x2C391u);
}

TEST_F(SettingsFrames, AProfileWithAChosenSampleRateCyclesIt) {
    make_model();
    // A local copy, so the change stays within this test. The model keeps a pointer to it, which
    // is why it has to be in scope while the frame is drawn.
    LauncherSystemProfile profile = *m_->profile;
    // Zero means the system dictates no rate, and this is what brings the row back that the
    // previous test expects to be absent.
    profile.fixed_sample_rate = 0;
    m_->profile = &profile;
    m_->settings.audio_rate = 44100;
    frame();
    EXPECT_TRUE(drew("Sample rate"));
    EXPECT_TRUE(drew("44100 Hz"));
}

// The stored filter and the shown one differ here: with antialiasing at 0 samples the row reads
// "Nearest" although the setting is 2. The stored choice must survive that and show again once
// antialiasing is on.
TEST_F(SettingsFrames, FmvFilteringReadsNearestWhileAntialiasingIsOfferedAndOff) {
    info_.aa_offered = 1;
    info_.fmv_filter_offered = 1;
    make_model();
    m_->settings.aa_samples = 0;
    m_->settings.fmv_filter = 2;
    // Taken from the model rather than written out, so the test follows the label that belongs to
    // value 2.
    const std::string bilinear = launcher_model_fmv_filter_label(m_.get());
    log_items();
    // One more frame after the two that size the panels, so the positions used by click() are the
    // settled ones.
    frame();
    EXPECT_TRUE(drew("Antialiasing"));
    EXPECT_TRUE(drew("FMV filtering"));
    EXPECT_TRUE(item("Nearest"));
    EXPECT_FALSE(item(bilinear.c_str()));
    click("Nearest");  // disabled: the filter stays
    EXPECT_EQ(m_->settings.fmv_filter, 2);
    m_->settings.aa_samples = 4;
    frame();
    EXPECT_FALSE(item("Nearest"));
    EXPECT_TRUE(item(bilinear.c_str()));
    // Now the row is enabled, and a click moves on from 2. The test leaves open which value comes
    // next.
    click(bilinear.c_str());
    EXPECT_NE(m_->settings.fmv_filter, 2);
}

TEST_F(SettingsFrames, AModForcingVsyncOffReplacesTheVsyncRow) {
    info_.vsync_offered = 1;
    // The provider is a local whose table the model reaches through info_, so it must stay in
    // scope for every frame drawn below.
    FakeModProvider mods({{"pkg", "novsync", "Tear Free Off", 0, 1, 1}});
    info_.mods = &mods.table;
    make_model();
    m_->settings.vsync = 1;
    log_items();
    frame();
    EXPECT_TRUE(drew("Off while this mod is on:"));
    // Text after "##" is part of an ImGui ID but is not displayed. The two rows have different
    // IDs, which lets the log tell the replacement from the normal row.
    EXPECT_TRUE(item("##vsync_overridden"));
    EXPECT_FALSE(item("##vsync"));
    // Switched off in the provider without building a new model: the next frame must already show
    // the normal row, so the page has to ask for the mod's state while drawing.
    mods.features[0].enabled = 0;
    frame();
    EXPECT_FALSE(drew("Off while this mod is on:"));
    EXPECT_FALSE(item("##vsync_overridden"));
    EXPECT_TRUE(item("##vsync"));
}

TEST_F(SettingsFrames, TheInputPanelShowsWithTheMultitapSeats) {
    make_model();
    frame();
    EXPECT_FALSE(drew("INPUT"));
    // Four players stand for a multitap. The model is built anew because the capability changed
    // after the first one was made.
    info_.player_count = 4;
    make_model();
    frame();
    EXPECT_TRUE(drew("INPUT"));
    EXPECT_TRUE(drew("Multitap"));
    EXPECT_TRUE(drew("Multitap analog (hack)"));
    EXPECT_FALSE(drew("Virtual Stylus"));
}

// The host offers the feature in both halves; only the renderer setting decides. Value 0 is the
// software renderer, and the change takes effect in the next frame.
TEST_F(SettingsFrames, FrameInterpolationIsHiddenWithTheSoftwareRenderer) {
    info_.frame_interp_offered = 1;
    make_model();
    m_->settings.renderer = 0;
    frame();
    EXPECT_FALSE(drew("Frame interpolation"));
    m_->settings.renderer = 1;
    frame();
    EXPECT_TRUE(drew("Frame interpolation"));
}

// Drawing the page and every panel changes no setting, also for out-of-range stored values.
struct StoredValues {
    // The preview is the text expected for scale alone; run_ahead is only there to be stored and
    // left untouched.
    int scale, run_ahead;
    const char *preview;
};
class SettingsUnchanged : public SettingsFrames, public ::testing::WithParamInterface<StoredValues> {};

TEST_P(SettingsUnchanged, DrawingKeepsTheSettingsRecord) {
    // These capabilities bring in optional rows, so that their drawing code runs over the odd
    // values as well.
    info_.run_ahead_offered = 1;
    info_.shader_offered = 1;
    info_.rewind_offered = 1;
    info_.vsync_offered = 1;
    make_model();
    m_->settings.scale = GetParam().scale;
    m_->settings.run_ahead = GetParam().run_ahead;
    const ZorvekLauncherCSettings before = m_->settings;
    // One frame at 1280 and two at 700, so that the page is drawn at a wide and a narrow width
    // with the same record.
    for (int i = 0; i < 3; ++i) frame(i ? 700.0f : 1280.0f);
    // Comparing the raw bytes takes in the whole record, so a setting added later is covered
    // without naming it here.
    EXPECT_EQ(std::memcmp(&before, &m_->settings, sizeof before), 0);
    EXPECT_STREQ(lui_scale_preview(GetParam().scale), GetParam().preview);
}

// Scales below 1 read "1x" (0 and -4), and one above the range reads as empty (9). In none of
// these cases may the stored number be corrected by drawing it.
INSTANTIATE_TEST_SUITE_P(Scales, SettingsUnchanged,
                         ::testing::Values(StoredValues{0, 0, "1x"}, StoredValues{9, 9, ""},
                                           StoredValues{3, 2, "3x"}, StoredValues{-4, 4, "1x"}));

// The layout rule and the drawn rows must agree: with the rows present the panel has to count as
// tall, or they would not get the height they need. Tall is not the same as full, which stays
// false here.
TEST_F(SettingsFrames, TheRenderPipelineRowsMakeTheDisplayPanelGrowWithThem) {
    info_.render_pipeline_offered = 1;
    make_model();
    m_->settings.renderer = 0;
    EXPECT_FALSE(lui_display_tall(m_.get()));
    m_->settings.renderer = 1;
    EXPECT_TRUE(lui_display_tall(m_.get()));
    EXPECT_FALSE(lui_display_full(m_.get()));
    frame();
    EXPECT_TRUE(drew("Render thread"));
    EXPECT_TRUE(drew("Fullscreen"));
}

// The host refuses every chosen file; nothing is built in.
int refuse_bios(const char *path, ZorvekLauncherCBiosVerify *v) {
    if (path[0]) std::snprintf(v->message, sizeof v->message, "%s", "Checksum not recognised.");
    return 1;
}

struct RequiredBiosCase {
    const char *name;
    const char *bios;         // the chosen path
    bool usable;
    const char *message;      // the model's BIOS message
};
// The table covers three states with a file chosen. "OK" and "required" both need an empty
// message, so a refusal with its own text shows neither of them.
class RequiredBiosRows : public SettingsFrames, public ::testing::WithParamInterface<RequiredBiosCase> {};

TEST_P(RequiredBiosRows, FileStatusAndClear) {
    const RequiredBiosCase &c = GetParam();
    info_.bios_choice_offered = 1;
    info_.bios_verify = refuse_bios;
    info_.required_bios_name = "Test BIOS";
    m_ = launcher_test_model(info_, c.bios);
    // Written after the model is built, so the row is drawn from the values of the case and not
    // from what building the model left there.
    m_->bios_usable = c.usable;
    std::snprintf(m_->bios_message, sizeof m_->bios_message, "%s", c.message);
    log_system_items();
    ASSERT_TRUE(drew("SYSTEM")) << m_->settings.bios_path;
    EXPECT_TRUE(item("Select BIOS..."));
    // A game that names a required BIOS is not offered OpenBIOS as a way out, even though the BIOS
    // choice itself is offered.
    EXPECT_FALSE(drew("Use OpenBIOS"));
    EXPECT_TRUE(item("Clear"));
    EXPECT_EQ(drew("OK"), c.usable && !c.message[0]);
    EXPECT_EQ(drew("required"), !c.usable && !c.message[0]);
}
INSTANTIATE_TEST_SUITE_P(
    Table, RequiredBiosRows,
    ::testing::Values(RequiredBiosCase{"ChosenAndRefused", "/nowhere/bios.bin", false, "Checksum not recognised."},
                      RequiredBiosCase{"ChosenWithoutMessage", "/nowhere/bios.bin", false, ""},
                      RequiredBiosCase{"ChosenAndUsable", "/nowhere/bios.bin", true, ""}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(SettingsFrames, ClearForgetsTheRequiredBiosFile) {
    LauncherSandbox box;
    info_.bios_choice_offered = 1;
    info_.bios_verify = refuse_bios;
    info_.required_bios_name = "Test BIOS";
    m_ = launcher_test_model(info_, "/nowhere/bios.bin");
    log_system_items();
    ASSERT_STREQ(m_->settings.bios_path, "/nowhere/bios.bin");
    click("Clear");
    EXPECT_STREQ(m_->settings.bios_path, "");
}

// Value 0 is displayed as "1x" but is not the same as a stored 1. Neither drawing the row nor
// opening its list may turn one into the other; only picking an entry writes the setting.
TEST_F(SettingsFrames, AStoredZeroScaleChangesOnlyWhenThePlayerPicks) {
    make_model();
    m_->settings.scale = 0;
    log_items();
    frame();
    EXPECT_TRUE(drew("1x"));
    click("##window_scale");
    frame();  // the list settles where it shows
    EXPECT_EQ(m_->settings.scale, 0);  // the open combo changed nothing
    click("3x");
    EXPECT_EQ(m_->settings.scale, 3);
}

// Run-ahead is valid from 0 to 4 and scale up to 6. The first values past the ends (5 and -1, and
// 7) give an empty text, not the nearest valid one.
TEST(SettingsLayout, PreviewsOfRunAheadOutsideItsRangeAreEmpty) {
    EXPECT_STREQ(lui_run_ahead_preview(0), "Off");
    EXPECT_STREQ(lui_run_ahead_preview(4), "4 frames");
    EXPECT_STREQ(lui_run_ahead_preview(5), "");
    EXPECT_STREQ(lui_run_ahead_preview(-1), "");
    EXPECT_STREQ(lui_scale_preview(6), "6x");
    EXPECT_STREQ(lui_scale_preview(7), "");
}

struct HotkeyColumns {
    float width;
    int columns;
};
class HotkeyColumnsTable : public ::testing::TestWithParam<HotkeyColumns> {};
// The width is divided by 280, rounded down and kept within 1 to 3: 560 gives exactly 2, 559 falls
// to 1, 100 would give 0 and becomes 1, 2000 would give 7 and becomes 3.
TEST_P(HotkeyColumnsTable, OnePer280Clamped) { EXPECT_EQ(lui_hotkey_columns(GetParam().width), GetParam().columns); }
INSTANTIATE_TEST_SUITE_P(Widths, HotkeyColumnsTable,
                         ::testing::Values(HotkeyColumns{900, 3}, HotkeyColumns{500, 1}, HotkeyColumns{560, 2},
                                           HotkeyColumns{559, 1}, HotkeyColumns{100, 1}, HotkeyColumns{2000, 3}));

struct FitCase {
    float want, avail, label;
    float width;
};
class ControlWidth : public ::testing::TestWithParam<FitCase> {};
// The room is avail minus label minus the gap of 16: 400 - 100 - 16 = 284, so a wish of 180 stays
// and one of 300 shrinks to 284. For 200 the room is 84, and for the last case it is below zero;
// both end at the floor of 150.
TEST_P(ControlWidth, NeverBelow150) {
    EXPECT_FLOAT_EQ(lui_fit_control_w(GetParam().want, GetParam().avail, GetParam().label, 16.0f), GetParam().width);
}
INSTANTIATE_TEST_SUITE_P(Rooms, ControlWidth,
                         ::testing::Values(FitCase{180, 400, 100, 180},   // fits
                                           FitCase{300, 400, 100, 284},   // shrinks to the room
                                           FitCase{300, 200, 100, 150},   // room below 150
                                           FitCase{150, 100, 90, 150}));

// The wish is the text width plus twice the second argument plus the third: 200 + 2 * 4 + 20 =
// 228. The small text comes to only 18 and is raised to 150.
TEST(SettingsLayout, ControlsWantAtLeast150) {
    EXPECT_FLOAT_EQ(lui_control_want_w(10.0f, 4.0f, 0.0f), 150.0f);
    EXPECT_FLOAT_EQ(lui_control_want_w(200.0f, 4.0f, 20.0f), 228.0f);
}

// Every character 8 units wide: "Affine background smoothing" is 216, need = 216 + 150 + 48.
float eight_per_char(const char *text) { return 8.0f * (float)std::strlen(text); }

// With need = 414, two columns and the gap of 16 take 844. At 844 the page splits, at 843 it does
// not, so the limit itself counts as fitting.
TEST(SettingsLayout, TwoColumnsExactlyWhenTheWidestRowFitsHalfThePage) {
    const float need = 8.0f * 27 + 150.0f + 48.0f;
    const float exact = 2.0f * need + 16.0f;
    EXPECT_TRUE(lui_settings_two_columns(exact, 16.0f, eight_per_char));
    EXPECT_FALSE(lui_settings_two_columns(exact - 1.0f, 16.0f, eight_per_char));
}

// The shader presets folder.
class ShaderTree : public ::testing::Test {
protected:
    void SetUp() override {
        // Mirrors an installed tree inside the temp folder, with "exe" as the program's folder.
        // Stored paths are later expected to be relative to that folder.
        root_ = dir_.path() / "exe" / "assets" / "shaders";
        for (const char *f : {"crt/royale-fast.glslp", "_x/hidden.glsl", ".x/hidden.glsl", "crt/_skip.glsl",
                              "UPPER.GLSLP", "crt_easy.glsl", "crt-easy.glslp", "notes.txt", "lcd/grid.glsl"})
            dir_.write((fs::path("exe/assets/shaders") / f).string(), "void main() {}\n");
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const ShaderPresetEntry &e : lui_shader_presets_in(root_)) out.push_back(e.name);
        return out;
    }
    PsxTempDir dir_;
    fs::path root_;
};

// Nine files give five names. Left out are folders and files starting with "_" or ".", and the
// .txt file. The extension is matched in either case, so UPPER.GLSLP counts. Folder and file words
// are joined, and two files that lead to the same name are both kept.
TEST_F(ShaderTree, NamesComeFromThePathAndHiddenEntriesAreLeftOut) {
    const std::vector<std::string> n = names();
    EXPECT_EQ(n, (std::vector<std::string>{"Crt Easy", "Crt Easy", "Crt Royale Fast", "Lcd Grid", "UPPER"}));
}

TEST_F(ShaderTree, AMissingRootListsNothing) { EXPECT_TRUE(lui_shader_presets_in(dir_.path() / "none").empty()); }

TEST_F(ShaderTree, APresetChosenFromOneWorkingFolderMatchesFromAnother) {
    const std::string preset = (root_ / "crt/royale-fast.glslp").generic_string();
    // Stored from the program's folder down, not from the shader root: the result starts with
    // "assets/shaders" although root_ already ends there.
    const std::string stored = lui_shader_stored_path(preset, root_);
    EXPECT_EQ(stored, "assets/shaders/crt/royale-fast.glslp");
    const std::string base = (dir_.path() / "exe").string() + "/";
    LauncherSandbox a;  // the working folder is a's "work"
    EXPECT_TRUE(lui_shader_path_matches_in(base.c_str(), preset, stored.c_str()));
    // A different preset under the same root must not match, which shows that the whole path is
    // compared and not just its beginning.
    EXPECT_FALSE(lui_shader_path_matches_in(base.c_str(), (root_ / "lcd/grid.glsl").generic_string(), stored.c_str()));
    {
        // A second sandbox changes the working folder while the arguments stay the same; the
        // answer must not depend on it.
        LauncherSandbox b;
        EXPECT_TRUE(lui_shader_path_matches_in(base.c_str(), preset, stored.c_str()));
    }
}

TEST_F(ShaderTree, AnOlderValueRelativeToTheWorkingFolderStillMatches) {
    const std::string preset = (root_ / "crt/royale-fast.glslp").generic_string();
    LauncherSandbox sandbox;
    // The base folder passed below does not lead to the tree, so the relative value can only match
    // by way of the working folder set here.
    fs::current_path(dir_.path() / "exe");
    EXPECT_TRUE(lui_shader_path_matches_in("/nowhere/", preset, "assets/shaders/crt/royale-fast.glslp"));
    EXPECT_TRUE(lui_shader_path_matches_in("/nowhere/", preset, preset.c_str()));
    // No stored value, be it empty or null, means that no preset matches.
    EXPECT_FALSE(lui_shader_path_matches_in("/nowhere/", preset, ""));
    EXPECT_FALSE(lui_shader_path_matches_in("/nowhere/", preset, nullptr));
}

TEST_F(ShaderTree, APresetOutsideTheRootIsStoredWhole) {
    EXPECT_EQ(lui_shader_stored_path("/elsewhere/a.glsl", root_), "/elsewhere/a.glsl");
}

// The cover folders.
class Covers : public ::testing::Test {
protected:
    fs::path folder(const char *key) { return dir_.path() / "art" / key; }
    void touch(const char *key, const char *name, const std::string &bytes = "x") {
        dir_.write((fs::path("art") / key / name).string(), bytes);
    }
    std::vector<std::string> found(const char *key) {
        std::vector<std::string> out;
        // Checks on the way that each path is absolute, then keeps only the file name, because the
        // temp folder differs from run to run.
        for (const fs::path &p : launcher_artwork::scan(dir_.path() / "art", key)) {
            EXPECT_TRUE(p.is_absolute());
            out.push_back(p.filename().string());
        }
        return out;
    }
    PsxTempDir dir_;
};

// The files are created in another order than the expected one, and "Back.PNG" shows that neither
// the rank nor the extension depends on case.
TEST_F(Covers, FrontFirstThenBackDiscAndOthers) {
    for (const char *n : {"Back.PNG", "front.jpg", "disc.tga", "zz.jpeg", "notes.txt"}) touch("ABCD-12345", n);
    EXPECT_EQ(found("ABCD-12345"), (std::vector<std::string>{"front.jpg", "Back.PNG", "disc.tga", "zz.jpeg"}));
}

TEST_F(Covers, EqualRanksByBytesAndOnlyImageExtensions) {
    for (const char *n : {"front-2.png", "Front-1.png", "a.JPEG", "b.Tga", "c.gif", "d.bmp", "e.webp", "back front.png"})
        touch("K", n);
    // Names containing "front" come first, even "back front.png", which also contains "back".
    // Within a rank, plain byte order decides: "F" sorts before "b", and "b" before "f".
    EXPECT_EQ(found("K"), (std::vector<std::string>{"Front-1.png", "back front.png", "front-2.png", "a.JPEG", "b.Tga"}));
}

TEST_F(Covers, SymbolicLinksAndFilesOver32MiBAreNotListed) {
    touch("S", "front.png");
    // The link points to a valid image in the same folder, so being a link is the only reason to
    // leave it out.
    fs::create_symlink(folder("S") / "front.png", folder("S") / "back.png");
    {
        std::ofstream big(folder("S") / "disc.png", std::ios::binary);
        // Seeking to the last byte and writing one gives the file its full length without
        // producing 40 MiB of data. The block closes the stream before the scan, so the size on
        // disk is final by then.
        big.seekp(40 * 1024 * 1024 - 1);
        big.put('\0');
    }
    {
        std::ofstream edge(folder("S") / "edge.png", std::ios::binary);
        // Exactly 32 MiB, the largest size still listed; the limit itself is inside.
        edge.seekp(32 * 1024 * 1024 - 1);
        edge.put('\0');
    }
    EXPECT_EQ(found("S"), (std::vector<std::string>{"front.png", "edge.png"}));
}

class BadKeys : public ::testing::TestWithParam<std::string> {};
TEST_P(BadKeys, GiveNoCovers) {
    PsxTempDir dir;
    // Images lie both below the art folder and next to it. A key of ".." taken literally would
    // lead out of the art folder to the second one and find a cover.
    dir.write("art/x/front.png", "x");
    dir.write("front.png", "x");
    EXPECT_TRUE(launcher_artwork::scan(dir.path() / "art", GetParam()).empty()) << GetParam();
}
// A key is refused for separators of either kind, spaces, a leading dot, bytes outside ASCII and
// more than 64 characters. The string of 65 is the first length over the limit.
INSTANTIATE_TEST_SUITE_P(Keys, BadKeys,
                         ::testing::Values("", "a/b", "a b", ".hidden", "..", std::string(65, 'A'), "caf\xc3\xa9",
                                           "x\\y"));

// The counterpart to the 65 characters refused above. A well-formed key without a folder also
// gives an empty list and not an error.
TEST(CoverKeys, SixtyFourCharactersAreAccepted) {
    PsxTempDir dir;
    const std::string key(64, 'A');
    dir.write("art/" + key + "/front.png", "x");
    EXPECT_EQ(launcher_artwork::scan(dir.path() / "art", key).size(), 1u);
    EXPECT_TRUE(launcher_artwork::scan(dir.path() / "art", "missing").empty());
}

}  // namespace
