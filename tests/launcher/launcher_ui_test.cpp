// The launcher pages' rules without a display: the palettes value for value, capture routing as
// a table of (model state, event) -> action, the capture's effect on the binds, the left elision
// of long texts, the asset rule, the panel registry and the pad picture's alpha decision.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher_binds.h"
#include "launcher_capture.h"
#include "launcher_capture_route.h"
#include "launcher_choices.h"
#include "launcher_frame.h"
#include "launcher_model.h"
#include "launcher_panels.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"
#include "psx_test_tempdir.h"

namespace {

// ---- Palettes -------------------------------------------------------------------------------

using Field = float (LauncherUiTheme::*)[4];
// One colour of one palette. field is a pointer to a member array, so a single test body can read
// whichever colour the row names.
struct ColourCase {
    const char *name;
    const char *platform;
    Field field;
    float r, g, b, a;
};
class LauncherUiPalette : public ::testing::TestWithParam<ColourCase> {};

TEST_P(LauncherUiPalette, FieldHoldsItsColour) {
    const ColourCase &c = GetParam();
    const LauncherUiTheme t = launcher_ui_theme_for_platform(c.platform);
    // The member access c.field binds tighter than .*, so this reads the array in t that the row
    // selects. The pointer leads into the local t and is valid only while t lives.
    const float *v = t.*c.field;
    // The expected values are rounded to three decimals. The tolerance of 0.0015 is about 0.4 of a
    // step in an 8-bit channel, so a colour one whole step off still fails.
    EXPECT_NEAR(v[0], c.r, 0.0015f);
    EXPECT_NEAR(v[1], c.g, 0.0015f);
    EXPECT_NEAR(v[2], c.b, 0.0015f);
    EXPECT_NEAR(v[3], c.a, 0.0015f);
}

// Builds an opaque row and makes its test name from the field's name. The prefixes keep the names
// of the two palettes apart, since names within a suite have to be unique.
#define PS(f, r, g, b) ColourCase{"psx_" #f, "psx", &LauncherUiTheme::f, r, g, b, 1}
// "snes" has no palette of its own and so stands for the default one.
#define DF(f, r, g, b) ColourCase{"default_" #f, "snes", &LauncherUiTheme::f, r, g, b, 1}
INSTANTIATE_TEST_SUITE_P(Colours, LauncherUiPalette, ::testing::Values(
    PS(bg, 0.039f, 0.047f, 0.078f), PS(bg_band, 0.063f, 0.078f, 0.122f), PS(surface, 0.071f, 0.094f, 0.149f),
    PS(surface_raised, 0.110f, 0.153f, 0.251f), PS(control, 0.086f, 0.114f, 0.180f),
    PS(control_hover, 0.129f, 0.176f, 0.271f), PS(border, 0.157f, 0.196f, 0.282f),
    PS(accent, 0.180f, 0.490f, 1.000f), PS(eyebrow, 0.180f, 0.490f, 1.000f), PS(accent_deep, 0.102f, 0.353f, 0.839f),
    PS(text, 0.910f, 0.925f, 0.961f), PS(text_dim, 0.494f, 0.541f, 0.639f), PS(on_accent, 1, 1, 1),
    PS(ok, 0.275f, 0.890f, 0.608f), PS(warn, 0.961f, 0.699f, 0.235f), PS(focus, 0.220f, 0.882f, 0.902f),
    ColourCase{"psx_scanline", "psx", &LauncherUiTheme::scanline, 0, 0, 0, 0.18f},
    DF(bg, 0.039f, 0.051f, 0.086f), DF(bg_band, 0.071f, 0.090f, 0.145f), DF(surface, 0.078f, 0.102f, 0.157f),
    DF(surface_raised, 0.125f, 0.165f, 0.243f), DF(control, 0.106f, 0.137f, 0.208f),
    DF(control_hover, 0.145f, 0.188f, 0.278f), DF(border, 0.169f, 0.208f, 0.314f),
    DF(accent, 0.604f, 0.361f, 1.000f), DF(eyebrow, 0.604f, 0.361f, 1.000f), DF(accent_deep, 0.431f, 0.247f, 0.812f),
    DF(text, 0.925f, 0.933f, 0.965f), DF(text_dim, 0.529f, 0.565f, 0.659f), DF(on_accent, 1, 1, 1),
    DF(ok, 0.275f, 0.890f, 0.608f), DF(warn, 0.961f, 0.699f, 0.235f), DF(focus, 0.220f, 0.882f, 0.902f)),
    [](const auto &i) { return std::string(i.param.name); });
#undef PS
#undef DF

// A platform id with the accent and the scanline switch it must lead to.
struct FamilyCase {
    const char *name;
    const char *platform;  // null: no game info
    float r, g, b;
    int scanlines;
};
class LauncherUiFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(LauncherUiFamily, AccentAndScanlinesFollowThePlatformId) {
    const FamilyCase &c = GetParam();
    const LauncherUiTheme t = launcher_ui_theme_for_platform(c.platform);
    EXPECT_NEAR(t.accent[0], c.r, 0.0015f);
    EXPECT_NEAR(t.accent[1], c.g, 0.0015f);
    EXPECT_NEAR(t.accent[2], c.b, 0.0015f);
    // The eyebrow colour has to equal the accent bit for bit, so a palette that changes one must
    // change the other.
    EXPECT_EQ(std::memcmp(t.eyebrow, t.accent, sizeof t.accent), 0);
    EXPECT_EQ(t.scanlines, c.scanlines);
    // The sizes from here on are the same in every row: a platform changes colours and scanlines,
    // not the layout.
    EXPECT_FLOAT_EQ(t.gap_xs, 4);
    EXPECT_FLOAT_EQ(t.gap_s, 8);
    EXPECT_FLOAT_EQ(t.gap_m, 16);
    EXPECT_FLOAT_EQ(t.pad_window, 24);
    EXPECT_FLOAT_EQ(t.round_control, 6);
    EXPECT_FLOAT_EQ(t.round_panel, 14);
    EXPECT_FLOAT_EQ(t.row_height, 44);
    EXPECT_FLOAT_EQ(t.font_size, 18);
    EXPECT_FLOAT_EQ(t.focus_width, 2.5f);
}

// The ids are matched without regard to case and partly by their start: "PS2" gets the psx accent,
// and "GBX" gets the gb one because it is neither gba nor gbc. "snes" must not be taken for "nes",
// although it contains it. A null id gives the default palette.
INSTANTIATE_TEST_SUITE_P(Families, LauncherUiFamily, ::testing::Values(
    FamilyCase{"psx", "psx", 0.180f, 0.490f, 1.000f, 0}, FamilyCase{"PS_upper", "PS2", 0.180f, 0.490f, 1.000f, 0},
    FamilyCase{"gba", "gba", 0.463f, 0.427f, 0.945f, 0}, FamilyCase{"gbc", "GbC", 0.859f, 0.239f, 0.616f, 0},
    FamilyCase{"gb", "gb", 0.545f, 0.675f, 0.059f, 0}, FamilyCase{"gb_other_letter", "GBX", 0.545f, 0.675f, 0.059f, 0},
    FamilyCase{"genesis", "genesis", 0.090f, 0.635f, 0.902f, 1}, FamilyCase{"nds", "nds", 0.078f, 0.788f, 0.886f, 0},
    FamilyCase{"n64", "n64", 0.878f, 0.227f, 0.184f, 0}, FamilyCase{"nes", "nes", 0.898f, 0.196f, 0.153f, 1},
    FamilyCase{"snes_is_default", "snes", 0.604f, 0.361f, 1.000f, 1},
    FamilyCase{"no_game_info", nullptr, 0.604f, 0.361f, 1.000f, 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(LauncherUiBackdrop, BandAtFortyTwoPercentGlowOnTopBgAtTheBottom) {
    const LauncherUiTheme t = launcher_ui_theme_for_platform("psx");
    float c[3];
    // 0.42 of 880 is row 369.6, where the gradient has fully reached the band colour and no glow
    // may be left.
    lui_backdrop_row_colour(t, 0, 880, 0.42f * 880, c);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], t.bg_band[i], 1e-5f);
    lui_backdrop_row_colour(t, 0, 880, 0.5f, c);
    // The psx accent has far more blue than red, so mixing it in widens the distance between the
    // two channels. Comparing that distance with the background's finds the glow without fixing
    // its exact strength.
    EXPECT_GT(c[2] - c[0], t.bg[2] - t.bg[0] + 0.02f);  // the accent's glow
    lui_backdrop_row_colour(t, 0, 880, 95, c);           // below the glow: the plain gradient
    // Row 95 is about 0.257 of the way from the top to the band, so blue is near 0.078 + 0.044 *
    // 0.257 = 0.089.
    const float f = 95.0f / (0.42f * 880);
    EXPECT_NEAR(c[2], t.bg[2] + (t.bg_band[2] - t.bg[2]) * f, 1e-5f);
    lui_backdrop_row_colour(t, 0, 880, 880, c);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], t.bg[i], 1e-5f);
}

// ---- Fonts, style and the call-to-action, headless (no GL: textures are the renderer's) -----

struct LauncherUiImGui : ::testing::Test {
    // Owned by the fixture: created in SetUp and destroyed in TearDown, so that style, fonts and
    // queued input do not pass from one test to the next.
    ImGuiContext *ctx = nullptr;
    // lui_set_theme is given the address of this member, so it has to outlive the frames drawn
    // with it.
    LauncherUiTheme theme = launcher_ui_theme_for_platform("psx");
    void SetUp() override {
        ctx = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // Keeps ImGui from reading or writing its settings file in the working directory.
        io.IniFilename = nullptr;
        // Tells ImGui that a renderer looks after the textures, so frames can run although nothing
        // is ever uploaded.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        lui_set_theme(&theme);
    }
    void TearDown() override {
        // The theme is a member of the fixture and is about to go away, so its address is
        // withdrawn first.
        lui_set_theme(nullptr);
        ImGui::DestroyContext(ctx);
    }
    // One frame drawing a call-to-action at (20, 20), 200 x 50; its answer.
    bool frame_with_cta(bool enabled) {
        ImGuiIO &io = ImGui::GetIO();
        // ImGui needs a display size and a time step above zero before NewFrame; no platform back
        // end fills them in here.
        io.DisplaySize = ImVec2(400, 300);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        // With the window at the origin and as large as the display, the button's screen position
        // does not depend on ImGui's own placement.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("cta", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        const bool pressed = neon_cta("##play", "PLAY", ImVec2(200, 50), enabled, true);
        ImGui::End();
        // Ends the frame, which has to happen before the next NewFrame. The draw data is not used.
        ImGui::Render();
        return pressed;
    }
    // Counts the frames in which the button answers during one click. The pointer at (100, 40)
    // lies inside the button's 20 to 220 by 20 to 70. Moving, pressing and releasing get a frame
    // apiece, so the button is hovered before it is pressed, and a button answering on both press
    // and release would give 2.
    int presses(bool enabled) {
        ImGuiIO &io = ImGui::GetIO();
        int n = 0;
        io.AddMousePosEvent(100, 40);
        n += frame_with_cta(enabled);
        io.AddMouseButtonEvent(0, true);
        n += frame_with_cta(enabled);
        io.AddMouseButtonEvent(0, false);
        n += frame_with_cta(enabled);
        return n;
    }
};

TEST_F(LauncherUiImGui, AMissingMainFontGivesTheBuiltInOneAndOneLine) {
    PsxTempDir dir;
    const std::string missing = (dir.path() / "LatoLatin-Regular.ttf").string();
    // The counter runs for the whole process, so only the difference from this starting value says
    // anything about this test.
    const int builds = lui_font_builds();
    ::testing::internal::CaptureStderr();
    // Two builds at different scales with the same missing font: both must work, but only the
    // first may report it.
    apply_scale(theme, 0, missing.c_str(), "", "", "");
    apply_scale(theme, 2, missing.c_str(), "", "", "");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lui_font_builds() - builds, 2);
    // A rebuild replaces the fonts instead of adding to them, so one font is left after two
    // builds. The test stops here if not.
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
    const size_t first = err.find("[zui] no main font");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("[zui] no main font", first + 1), std::string::npos) << err;  // not again at the next scale
    // The emoji back end's line is printed once per process, whichever build comes first.
    const size_t emoji = err.find("[zui] color emoji backend:");
    if (emoji != std::string::npos) { EXPECT_EQ(err.find("[zui] color emoji backend:", emoji + 1), std::string::npos); }
}

TEST_F(LauncherUiImGui, TheStyleTakesTheThemesColoursAndMetrics) {
    // At scale 1 the style holds the theme's metrics unchanged: 24 is pad_window, 16 and 8 are
    // gap_m and gap_s, 6 is round_control and 14 is round_panel.
    apply_scale(theme, 1, "", "", "", "");
    const ImGuiStyle &st = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(st.WindowPadding.x, 24);
    EXPECT_FLOAT_EQ(st.FramePadding.x, 16);
    EXPECT_FLOAT_EQ(st.FramePadding.y, 8);
    EXPECT_FLOAT_EQ(st.FrameRounding, 6);
    EXPECT_FLOAT_EQ(st.ChildRounding, 14);
    // One channel per colour is compared, which is enough to tell which theme colour was put into
    // the slot.
    EXPECT_FLOAT_EQ(st.Colors[ImGuiCol_WindowBg].z, theme.bg[2]);
    EXPECT_FLOAT_EQ(st.Colors[ImGuiCol_CheckMark].z, theme.accent[2]);
    EXPECT_FLOAT_EQ(st.Colors[ImGuiCol_NavCursor].y, theme.focus[1]);
    EXPECT_FLOAT_EQ(st.Colors[ImGuiCol_TextDisabled].x, theme.text_dim[0]);
}

TEST_F(LauncherUiImGui, ADisabledCallToActionNeverAnswersAClick) {
    apply_scale(theme, 1, "", "", "", "");
    // The enabled click comes first to prove that the simulated mouse reaches the button; without
    // it, the 0 below could just mean a miss.
    EXPECT_EQ(presses(true), 1);
    EXPECT_EQ(presses(false), 0);
}

// ---- Capture routing ------------------------------------------------------------------------

constexpr int kPad = 7, kOtherPad = 9;

// Zeroes the event first, so that fields not set here, such as the window and the timestamp, are
// the same in every case. The key code and the scancode are given separately and must name the
// same key.
SDL_Event key(SDL_Keycode k, SDL_Scancode s, bool repeat = false, SDL_Keymod mod = SDL_KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = k;
    e.key.scancode = s;
    e.key.repeat = repeat;
    e.key.mod = mod;
    e.key.down = true;
    return e;
}
SDL_Event mouse(int button) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.button = (Uint8)button;
    return e;
}
// The default arguments describe a press on the pad being captured from; the cases name another
// pad or a release explicitly.
SDL_Event pad(int button, int which = kPad, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.which = (SDL_JoystickID)which;
    e.gbutton.button = (Uint8)button;
    return e;
}
// The value is narrowed to 16 bits, so it has to stay within -32768 to 32767.
SDL_Event axis(int a, int value, int which = kPad) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = (SDL_JoystickID)which;
    e.gaxis.axis = (Uint8)a;
    e.gaxis.value = (Sint16)value;
    return e;
}

using Setup = std::function<void(LauncherModel *)>;
// The functions here put a fresh model into one capture mode. Those calling a launcher_model_begin
// function take the same way in as the program; camera and assist set the model's fields
// themselves.
void hotkey(LauncherModel *m) { launcher_model_begin_hk_capture(m, 3); }
void camera(LauncherModel *m) { m->camera_capture_active = 1; }
void keys(LauncherModel *m) { launcher_model_begin_capture(m, 6); }
// Returns a closure that holds its own copy of the index, because the table's rows are run long
// after this call has returned.
Setup pad_input(int index) { return [index](LauncherModel *m) { launcher_model_begin_pad_capture(m, index); }; }
// An assist capture is a pad capture with one more flag, so all three flags are needed for the
// router to reach the assist rules.
void assist(LauncherModel *m) {
    m->capture_active = m->assist_capture = m->capture_pad = 1;
    m->capture_index = 0;
    m->shortcut_pad_row = -1;
}
// Starts a normal pad capture and then the release wait on top of it, in which input must not bind
// until the pad is at rest.
void waiting(LauncherModel *m) {
    launcher_model_begin_pad_capture(m, 6);
    m->capture_wait_release = 1;
}

// held is a mask with one bit per button already down, and at_rest says whether the pad is idle.
// They are passed in with the event, so a case needs no real pad.
struct RouteCase {
    const char *name;
    Setup setup;
    SDL_Event event;
    uint32_t held;
    int at_rest;
    LuiCaptureAction want;
};
class LauncherUiCapture : public ::testing::TestWithParam<RouteCase> {};

// The action's fields are in the order step, value, modifiers, type, code, direction; this fills
// the first three and leaves the pad fields at 0.
LuiCaptureAction step(int s, int value = 0, int modifiers = 0) { return LuiCaptureAction{s, value, modifiers, 0, 0, 0}; }
// For a button, type is 1 and value is the button plus 1, so dpad up, 11, gives 12 and 0 stays
// free for unbound. For an axis, type is 2 and value is 100 + 2 * axis, plus 1 in the positive
// direction: axis 1 negative gives 102 and axis 4 positive gives 109.
LuiCaptureAction bind(int type, int code, int direction, int value) {
    return LuiCaptureAction{LUI_CAPTURE_PAD, value, 0, type, code, direction};
}

// A model set up for the PlayStation with no settings passed in. The tests share this so that
// panels and captures follow the same platform's rules.
std::unique_ptr<LauncherModel> psx_model() {
    auto m = std::make_unique<LauncherModel>();
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    return m;
}

TEST_P(LauncherUiCapture, RoutesTheEvent) {
    const RouteCase &c = GetParam();
    // A new model for every row, since the setup changes it and a capture left active would alter
    // the next result.
    auto m = psx_model();
    c.setup(m.get());
    // kPad is the pad the capture listens to, so events built with kOtherPad must count only in
    // the assist capture.
    const LuiCaptureAction a = lui_capture_route(m.get(), c.event, LuiCaptureInput{kPad, c.held, c.at_rest});
    EXPECT_EQ(a.step, c.want.step);
    EXPECT_EQ(a.value, c.want.value);
    EXPECT_EQ(a.modifiers, c.want.modifiers);
    EXPECT_EQ(a.type, c.want.type);
    EXPECT_EQ(a.code, c.want.code);
    EXPECT_EQ(a.direction, c.want.direction);
}

// The mask of select being held. Together with south, bit 0, it is 16 | 1 = 17, and the assist
// chord is then stored as 1000 + 17 = 1017, clear of the single button and axis values.
const uint32_t kBack = 1u << SDL_GAMEPAD_BUTTON_BACK;
// The rows also fix some limits. Mouse buttons bind as 512 plus their number, so button 3 is 515.
// An axis counts from 20000 on, that value included. Inputs 0 and 3 are directions that take their
// own dpad button and refuse others, while input 6 takes face buttons and triggers but neither
// dpad nor sticks. A lone select in the assist capture waits, because it may be the start of a
// chord.
INSTANTIATE_TEST_SUITE_P(Table, LauncherUiCapture, ::testing::Values(
    RouteCase{"escape_cancels_a_hotkey_capture", hotkey, key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), 0, 1, step(LUI_CAPTURE_CANCEL_ALL)},
    RouteCase{"ctrl_alone_keeps_waiting", hotkey, key(SDLK_LCTRL, SDL_SCANCODE_LCTRL), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"right_alt_alone_keeps_waiting", hotkey, key(SDLK_RALT, SDL_SCANCODE_RALT), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"hotkey_takes_key_and_modifiers", hotkey, key(SDLK_F5, SDL_SCANCODE_F5, false, SDL_KMOD_LCTRL), 0, 1,
              step(LUI_CAPTURE_HOTKEY, SDL_SCANCODE_F5, SDL_KMOD_LCTRL)},
    RouteCase{"backspace_clears_the_hotkey", hotkey, key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), 0, 1, step(LUI_CAPTURE_HOTKEY, 0)},
    RouteCase{"backspace_repeat_is_ignored", hotkey, key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, true), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"backspace_unbinds_a_key", keys, key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), 0, 1, step(LUI_CAPTURE_KEY, 0)},
    RouteCase{"backspace_unbinds_a_pad_input", pad_input(6), key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), 0, 1, bind(0, 0, 0, 0)},
    RouteCase{"backspace_unbinds_a_camera_key", camera, key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), 0, 1, step(LUI_CAPTURE_CAMERA, 0)},
    RouteCase{"camera_takes_the_scancode", camera, key(SDLK_J, SDL_SCANCODE_J), 0, 1, step(LUI_CAPTURE_CAMERA, SDL_SCANCODE_J)},
    RouteCase{"key_capture_takes_the_scancode", keys, key(SDLK_X, SDL_SCANCODE_X), 0, 1, step(LUI_CAPTURE_KEY, SDL_SCANCODE_X)},
    RouteCase{"mouse_button_3_binds_as_515", keys, mouse(3), 0, 1, step(LUI_CAPTURE_KEY, 515)},
    RouteCase{"mouse_is_ignored_by_a_pad_capture", pad_input(6), mouse(1), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"a_key_is_ignored_by_a_pad_capture", pad_input(6), key(SDLK_X, SDL_SCANCODE_X), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"cross_takes_south", pad_input(6), pad(SDL_GAMEPAD_BUTTON_SOUTH), 0, 1, bind(1, 0, 0, 1)},
    RouteCase{"another_pad_is_ignored", pad_input(6), pad(SDL_GAMEPAD_BUTTON_SOUTH, kOtherPad), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"up_takes_dpad_up", pad_input(0), pad(SDL_GAMEPAD_BUTTON_DPAD_UP), 0, 1, bind(1, 11, 0, 12)},
    RouteCase{"right_takes_dpad_right", pad_input(3), pad(SDL_GAMEPAD_BUTTON_DPAD_RIGHT), 0, 1, bind(1, 14, 0, 15)},
    RouteCase{"up_refuses_dpad_down", pad_input(0), pad(SDL_GAMEPAD_BUTTON_DPAD_DOWN), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"up_refuses_a_face_button", pad_input(0), pad(SDL_GAMEPAD_BUTTON_SOUTH), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"cross_refuses_the_dpad", pad_input(6), pad(SDL_GAMEPAD_BUTTON_DPAD_LEFT), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"axis_just_short_is_ignored", pad_input(16), axis(0, 19999), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"axis_plus_20000_binds_positive", pad_input(16), axis(0, 20000), 0, 1, bind(2, 0, 1, 101)},
    RouteCase{"axis_minus_20000_binds_negative", pad_input(17), axis(1, -20000), 0, 1, bind(2, 1, -1, 102)},
    RouteCase{"a_stick_does_not_bind_cross", pad_input(6), axis(0, 32767), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"a_trigger_binds_cross", pad_input(6), axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 30000), 0, 1, bind(2, 4, 1, 109)},
    RouteCase{"assist_chord_of_select_and_south", assist, pad(SDL_GAMEPAD_BUTTON_SOUTH, kOtherPad), kBack, 1,
              step(LUI_CAPTURE_ASSIST_PAD, 1000 + (int)(kBack | 1u))},
    RouteCase{"assist_lone_select_waits", assist, pad(SDL_GAMEPAD_BUTTON_BACK), 0, 1, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"assist_single_button", assist, pad(SDL_GAMEPAD_BUTTON_EAST), 0, 1, step(LUI_CAPTURE_ASSIST_PAD, 2)},
    RouteCase{"assist_axis_from_any_pad", assist, axis(2, -25000, kOtherPad), 0, 1, step(LUI_CAPTURE_ASSIST_PAD, 104)},
    RouteCase{"release_wait_ends_at_rest", waiting, pad(SDL_GAMEPAD_BUTTON_SOUTH, kPad, false), 0, 1, step(LUI_CAPTURE_RELEASED)},
    RouteCase{"release_wait_binds_nothing", waiting, pad(SDL_GAMEPAD_BUTTON_SOUTH), 0, 0, step(LUI_CAPTURE_IGNORE)},
    RouteCase{"no_capture_routes_nothing", [](LauncherModel *) {}, key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), 0, 1,
              step(LUI_CAPTURE_IGNORE)}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(LauncherUiCapturePoll, ADirectionBindsItsHeldDpadButton) {
    auto m = psx_model();
    // Input 1 is down, so a held dpad up is ignored and a held dpad down is bound. The poll works
    // from the mask of held buttons and needs no event.
    launcher_model_begin_pad_capture(m.get(), 1);
    EXPECT_EQ(lui_capture_poll_direction(m.get(), 1u << SDL_GAMEPAD_BUTTON_DPAD_UP, 0).step, LUI_CAPTURE_IGNORE);
    const LuiCaptureAction a = lui_capture_poll_direction(m.get(), 1u << SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0);
    EXPECT_EQ(a.step, LUI_CAPTURE_PAD);
    EXPECT_EQ(a.code, SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    // While the release wait is on, the same held button that has just been bound is ignored, so
    // one long press cannot bind again.
    m->capture_wait_release = 1;
    EXPECT_EQ(lui_capture_poll_direction(m.get(), 1u << SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0).step, LUI_CAPTURE_IGNORE);
    // With no button held and the pad at rest the wait is over. The poll only reports this: the
    // flag set above is still what it reads.
    EXPECT_EQ(lui_capture_poll_direction(m.get(), 0, 1).step, LUI_CAPTURE_RELEASED);
}

// Joins routing and applying: an action from lui_capture_route is handed to lui_capture_apply, and
// the model's labels show the effect.
struct CaptureBinds : ::testing::Test {
    PsxTempDir dir;
    std::unique_ptr<LauncherModel> m = psx_model();
    void SetUp() override {
        // The folder is new and empty, so neither file exists and the player's own binds play no
        // part. The temporary path strings live until the call returns.
        launcher_binds_load(m.get(), (dir.path() / "config.ini").string().c_str(),
                            (dir.path() / "keybinds.ini").string().c_str());
    }
};

TEST_F(CaptureBinds, EscapeDuringAHotkeyCaptureKeepsTheHotkey) {
    // Copies the label's text, so that the comparison at the end is with the state before the
    // capture.
    const std::string before = m->hotkey_labels[3];
    launcher_model_begin_hk_capture(m.get(), 3);
    // The event is a key press, so the pad part of the input is filled with -1, no held buttons
    // and a pad at rest.
    lui_capture_apply(m.get(), lui_capture_route(m.get(), key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), LuiCaptureInput{-1, 0, 1}));
    EXPECT_FALSE(m->hotkey_capture_active);
    EXPECT_EQ(m->hotkey_labels[3], before);
}

TEST_F(CaptureBinds, CtrlAloneKeepsTheHotkeyCaptureThenAKeyEndsIt) {
    launcher_model_begin_hk_capture(m.get(), 3);
    // A modifier alone is routed as ignore, and applying that must leave the capture open for the
    // key that is to follow.
    lui_capture_apply(m.get(), lui_capture_route(m.get(), key(SDLK_LCTRL, SDL_SCANCODE_LCTRL), LuiCaptureInput{-1, 0, 1}));
    EXPECT_TRUE(m->hotkey_capture_active);
    // The modifier comes from the F7 event's own mod field, not from the Ctrl press remembered
    // from before.
    lui_capture_apply(m.get(), lui_capture_route(m.get(), key(SDLK_F7, SDL_SCANCODE_F7, false, SDL_KMOD_LCTRL),
                                                 LuiCaptureInput{-1, 0, 1}));
    EXPECT_FALSE(m->hotkey_capture_active);
    EXPECT_STREQ(m->hotkey_labels[3], "Ctrl+F7");
}

TEST_F(CaptureBinds, BackspaceUnbindsTheKeySlotAndEndsTheCapture) {
    launcher_model_begin_capture(m.get(), 6);
    // Backspace routes as a key of value 0, which means no key, and so clears the slot rather than
    // binding Backspace.
    lui_capture_apply(m.get(), lui_capture_route(m.get(), key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), LuiCaptureInput{-1, 0, 1}));
    EXPECT_FALSE(m->capture_active);
    EXPECT_STREQ(m->key_labels[0][6], "(unbound)");
}

// ---- Texts, assets, registry ----------------------------------------------------------------

// Ten units per character (a UTF-8 sequence counts once).
float per_char(const char *s) {
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence and add nothing, so the two bytes of
    // "é" measure 10 units and not 20.
    float w = 0;
    for (; *s; ++s)
        if ((static_cast<unsigned char>(*s) & 0xC0) != 0x80) w += 10;
    return w;
}

// width is in the units of per_char, ten to a character, while out_size is in bytes and includes
// the terminator.
struct ElideCase {
    const char *name;
    std::string text;
    float width;
    size_t out_size;
    std::string want;
};
class LauncherUiElide : public ::testing::TestWithParam<ElideCase> {};

TEST_P(LauncherUiElide, KeepsTheTailThatFits) {
    const ElideCase &c = GetParam();
    // Filled with question marks, so a missing terminator shows up as extra characters in the
    // result; the string's own terminator still bounds the read.
    std::string out(c.out_size, '?');
    lui_elide_left(c.text.c_str(), c.width, per_char, out.data(), c.out_size);
    EXPECT_EQ(std::string(out.c_str()), c.want);
}

const std::string kAccented = "/disc/\xC3\xA9\xC3\xA9\xC3\xA9.cue";  // "/disc/ééé.cue"
// A width of 60 holds six characters, and the ellipsis is one of them: five remain, "l.cue". At
// width 5 not even the ellipsis fits, but it is still given. In the last row the width is ample
// and the 9 bytes decide: "/disc/" takes 6, one "é" takes 2 and the terminator 1, so the cut falls
// between two characters.
INSTANTIATE_TEST_SUITE_P(Texts, LauncherUiElide, ::testing::Values(
    ElideCase{"fits_whole", "short", 100, 64, "short"},
    ElideCase{"six_characters", "/home/player/games/skarnwell.cue", 60, 64, "\xE2\x80\xA6" "l.cue"},
    ElideCase{"nothing_fits", "abc", 5, 64, "\xE2\x80\xA6"},
    // Stepping by characters: the tail never begins inside "é".
    ElideCase{"utf8_tail_whole", kAccented, 60, 64, "\xE2\x80\xA6\xC3\xA9.cue"},
    // A path longer than any fixed work buffer still keeps its last characters.
    ElideCase{"long_path_keeps_its_tail", std::string(600, 'a') + "/end.cue", 90, 64, "\xE2\x80\xA6" "/end.cue"},
    ElideCase{"small_output_cut_at_a_character", kAccented, 1000, 9, "/disc/\xC3\xA9"}),
    [](const auto &i) { return std::string(i.param.name); });

struct AssetCase {
    const char *name;
    const char *input;
    std::string want;
};
class LauncherUiAsset : public ::testing::TestWithParam<AssetCase> {};

TEST_P(LauncherUiAsset, ResolvesAgainstTheProgramFolder) {
    // The folder is passed with its closing slash and the name is put straight after it.
    EXPECT_EQ(lui_asset_in("/opt/game/", GetParam().input), GetParam().want);
}

// Backslashes become slashes whatever kind of path it is. A leading slash or a letter with a colon
// makes a name absolute and keeps the folder off; a digit with a colon does not. An empty or null
// name gives the folder alone.
INSTANTIATE_TEST_SUITE_P(Names, LauncherUiAsset, ::testing::Values(
    AssetCase{"relative", "assets/img/pad.tga", "/opt/game/assets/img/pad.tga"},
    AssetCase{"backslashes", "assets\\img\\pad.tga", "/opt/game/assets/img/pad.tga"},
    AssetCase{"absolute", "/covers/x.png", "/covers/x.png"},
    AssetCase{"drive_letter", "C:\\covers\\x.png", "C:/covers/x.png"},
    AssetCase{"two_backslashes", "\\\\server\\share\\x.png", "//server/share/x.png"},
    AssetCase{"digit_colon_is_relative", "1:/x.png", "/opt/game/1:/x.png"},
    AssetCase{"empty_is_the_folder", "", "/opt/game/"},
    AssetCase{"null_is_the_folder", nullptr, "/opt/game/"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(LauncherUiPanels, FindIsExactAndTheListMustNameThePanel) {
    // The panel is registered as "game", so a different case must not find it.
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    const LauncherPanel *last = launcher_panel_find("controller_config");
    ASSERT_NE(last, nullptr);
    // The registry ends with an entry whose name is null, and code walking it relies on that. A
    // panel added after controller_config makes this check fail.
    EXPECT_EQ((last + 1)->name, nullptr);
    EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
    EXPECT_STREQ(launcher_panels_all()->name, "game");
    auto m = psx_model();
    const char *const without_save[] = {"game", "controller", nullptr};
    const char *const with_save[] = {"game", "save", nullptr};
    // The same model offers the save panel in both calls, so the null comes only from the list not
    // naming it. The lists end with a null pointer.
    EXPECT_EQ(find_composed(without_save, "save", m.get()), nullptr);
    const LauncherPanel *save = find_composed(with_save, "save", m.get());
    ASSERT_NE(save, nullptr);
    EXPECT_STREQ(save->name, "save");
    EXPECT_EQ(launcher_panel_available(nullptr, m.get()), 0);
}

TEST(LauncherUiPanels, OnThePlayStationTpakAndSolarNeverShowAndInputNeedsTheMultitap) {
    auto m = psx_model();
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("tpak"), m.get()), 0);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("solar"), m.get()), 0);
    // The expected value is taken from the model, so this holds the panel to the multitap rule
    // itself and not to a fixed answer for the default player count.
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("input"), m.get()),
              launcher_model_multitap_available(m.get()) ? 1 : 0);
    auto eight = std::make_unique<LauncherModel>();
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    // Eight players make the multitap available, so here the input panel has to show.
    info.player_count = 8;
    launcher_model_init(eight.get(), nullptr, &info, nullptr);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("input"), eight.get()), 1);
}

TEST(LauncherUiRowLabels, TooltipsByLabel) {
    EXPECT_STREQ(lui_row_tooltip("VSync"),
                 "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed.");
    // A label without a tooltip gives null rather than an empty text, so a caller has to test the
    // result before showing it.
    EXPECT_EQ(lui_row_tooltip("Brightness"), nullptr);
    EXPECT_EQ(lui_row_tooltip(nullptr), nullptr);
}

// A TGA header of 18 bytes with the given bits per pixel, and one pixel.
std::string tga(int bpp) {
    std::string h(18, '\0');
    h[2] = 2;
    h[12] = 1;
    h[14] = 1;
    h[16] = (char)bpp;
    return h + std::string((size_t)bpp / 8, '\x10');
}

TEST(LauncherUiPadImage, ThirtyTwoBitsKeepAlphaOthersAreKeyed) {
    PsxTempDir dir;
    EXPECT_EQ(lui_pad_image_keeps_alpha(dir.write("p32.tga", tga(32)).c_str()), 1);
    EXPECT_EQ(lui_pad_image_keeps_alpha(dir.write("p24.tga", tga(24)).c_str()), 0);
    // A file too short to hold the depth byte and a missing file both give 0, the same answer as
    // an image without alpha.
    EXPECT_EQ(lui_pad_image_keeps_alpha(dir.write("short.tga", "TGA").c_str()), 0);
    EXPECT_EQ(lui_pad_image_keeps_alpha((dir.path() / "missing.tga").c_str()), 0);
}

TEST(LauncherUiEvents, AClickAtScaleTwoReachesHalfTheCoordinates) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.x = 200;
    e.button.y = 100;
    // Divides the pointer position by the scale, in place: 200 / 2 is 100 and 100 / 2 is 50.
    lui_fix_event_coords(&e, 2.0f);
    EXPECT_FLOAT_EQ(e.button.x, 100);
    EXPECT_FLOAT_EQ(e.button.y, 50);
    SDL_Event w{};
    w.type = SDL_EVENT_MOUSE_WHEEL;
    // A wheel event keeps the pointer position in fields of its own, so it needs separate handling
    // from a button event.
    w.wheel.mouse_x = 50;
    w.wheel.y = 1;
    lui_fix_event_coords(&w, 2.0f);
    EXPECT_FLOAT_EQ(w.wheel.mouse_x, 25);
    EXPECT_FLOAT_EQ(w.wheel.y, 1);  // the scroll amount is not a position
}

}  // namespace
