// The first-run setup's choices as tables of model states, the progress status cut, the verdict
// line, and window-less frames of the wizard.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher_fakes.h"
#include "host_dialog.h"
#include "launcher_debug.h"
#include "launcher_frame.h"
#include "launcher_gates.h"
#include "launcher_pickers.h"
#include "launcher_setup_text.h"
#include "launcher_ui_widgets.h"
#include "launcher_verdict_block.h"
#include "psx_test_tempdir.h"
#include "psx_utf8.h"

namespace {

// A PlayStation setup with the BIOS choice offered and no BIOS path: OpenBIOS is used.
std::unique_ptr<LauncherModel> psx_setup(ZorvekLauncherCGameInfo &info) {
    // Fills the caller's record before building the model from it. The caller owns the record and
    // keeps it in scope as long as the model.
    info.system_name = "PLAYSTATION";
    info.media_noun = "Disc";
    info.title = "Skarnwell";
    info.bios_choice_offered = 1;
    auto m = launcher_test_model(info);
    m->setup_active = 1;
    return m;
}

// Puts the model in the state after a pick without reading a file, so the path need not exist. The
// verdict is taken as given; 1 stands for a verified disc, as the verdict table further down
// shows.
void choose(LauncherModel *m, const char *path, int verdict) {
    m->rom_selected = 1;
    std::snprintf(m->rom_path, sizeof m->rom_path, "%s", path);
    std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%s", "512 MB");
    m->disc_verdict.verdict = verdict;
}

TEST(SetupText, OpenBiosButtonFollowsTheBiosPath) {
    ZorvekLauncherCGameInfo info{};
    auto m = psx_setup(info);
    EXPECT_TRUE(setup_bios_applies(m.get()));
    EXPECT_FALSE(setup_use_openbios_enabled(m.get()));
    EXPECT_STREQ(setup_use_openbios_tooltip(m.get()), "OpenBIOS is already selected.");
    // The BIOS is the first step and the game the second. Once the choice is withdrawn below, the
    // game moves up to step 1.
    EXPECT_EQ(setup_game_step(m.get()), 2);
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/bios/SCPH1001.BIN");
    EXPECT_TRUE(setup_use_openbios_enabled(m.get()));
    EXPECT_STREQ(setup_use_openbios_tooltip(m.get()), "Switch to bundled OpenBIOS (no rebuild).");
    info.bios_choice_offered = 0;
    // The model has a host record of its own, so the capability is withdrawn there as well as in
    // the record it was built from.
    m->host.bios_choice_offered = 0;
    EXPECT_EQ(setup_game_step(m.get()), 1);
}

struct TrackCase {
    const char *system, *path;
    const char *warning;  // null: none
};
class SetupTrackWarning : public ::testing::TestWithParam<TrackCase> {};

// The warning quotes the extension as the file spells it, ".BIN" or ".img". Only the last
// extension of the file name counts: "game.bin.cue" is a cue sheet, and the ".bin" in
// "/dump.bin/game" belongs to a folder.
TEST_P(SetupTrackWarning, OnlyPlayStationTrackImages) {
    const TrackCase &c = GetParam();
    LauncherModel m{};
    m.system_name = c.system;
    choose(&m, c.path, 1);
    // The text may be written into this buffer, so it has to live until the last comparison with
    // the returned pointer.
    char buf[256];
    const char *w = setup_track_warning(&m, buf, sizeof buf);
    if (!c.warning) {
        EXPECT_EQ(w, nullptr) << c.path;
    } else {
        ASSERT_NE(w, nullptr) << c.path;
        EXPECT_EQ(std::string(w), "You picked a track image (" + std::string(c.warning) +
                                      "). Prefer the matching .cue in the same folder so multitrack discs are handled "
                                      "correctly.");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SetupTrackWarning, ::testing::Values(
    TrackCase{"PLAYSTATION", "/discs/SLUS.BIN", ".BIN"},
    TrackCase{"PLAYSTATION", "/discs/track01.img", ".img"},
    TrackCase{"PlayStation", "/discs/game.cue", nullptr},
    TrackCase{"PSX", "/discs/game.bin.cue", nullptr},
    TrackCase{"PLAYSTATION", "/dump.bin/game", nullptr},
    TrackCase{"SUPER NINTENDO", "/roms/game.bin", nullptr}));

struct SystemCase {
    const char *name;
    SetupSystem system;
};
class SetupSystemClass : public ::testing::TestWithParam<SystemCase> {};

// Matches without regard to case and inside longer names, as in "Sony ps1". "NES" must not be
// taken for "SNES", and a missing name counts as another system.
TEST_P(SetupSystemClass, FromThePlatformName) {
    LauncherModel m{};
    m.system_name = GetParam().name;
    EXPECT_EQ(setup_system(&m), GetParam().system) << (GetParam().name ? GetParam().name : "null");
}

INSTANTIATE_TEST_SUITE_P(Table, SetupSystemClass, ::testing::Values(
    SystemCase{"PLAYSTATION", SETUP_PSX}, SystemCase{"Sony ps1", SETUP_PSX}, SystemCase{"psx", SETUP_PSX},
    SystemCase{"Game Boy Advance", SETUP_GBA}, SystemCase{"gba", SETUP_GBA},
    SystemCase{"Super Nintendo", SETUP_SNES}, SystemCase{"SNES", SETUP_SNES},
    SystemCase{"NES", SETUP_OTHER}, SystemCase{nullptr, SETUP_OTHER}));

// Each blocker in turn, with the one before it cleared: the first reason that applies.
struct BlockerCase {
    // The function changes a setup that is otherwise ready, and a null reason means that nothing
    // holds it back. Lambdas without captures convert to this plain function pointer.
    const char *what;
    void (*apply)(LauncherModel *m);
    const char *reason;
};
class SetupContinueReason : public ::testing::TestWithParam<BlockerCase> {};

TEST_P(SetupContinueReason, FirstReasonThatApplies) {
    ZorvekLauncherCGameInfo info{};
    auto m = psx_setup(info);
    choose(m.get(), "/discs/game.cue", 1);
    // Together with the verified disc this is the ready state each case starts from, so a reason
    // can come only from what apply() changes.
    m->bios_usable = 1;
    GetParam().apply(m.get());
    char buf[128];
    const char *r = setup_continue_reason(m.get(), buf, sizeof buf);
    if (!GetParam().reason) {
        EXPECT_EQ(r, nullptr);
        // The text and the rule behind the button are separate functions; without a reason,
        // finishing must be possible as well.
        EXPECT_TRUE(launcher_model_can_finish_setup(m.get()));
    } else {
        ASSERT_NE(r, nullptr) << GetParam().what;
        EXPECT_STREQ(r, GetParam().reason) << GetParam().what;
    }
}

// "Select a Disc first" carries the media noun set in psx_setup(). The regen case also marks the
// BIOS unusable, so it shows that the rebuild reason is reported ahead of the plain "BIOS check
// required".
INSTANTIATE_TEST_SUITE_P(Table, SetupContinueReason, ::testing::Values(
    BlockerCase{"ready", [](LauncherModel *) {}, nullptr},
    BlockerCase{"no game", [](LauncherModel *m) { m->rom_selected = 0; }, "Select a Disc first"},
    BlockerCase{"job", [](LauncherModel *m) { m->job_running = 1; }, "Wait for the current job to finish"},
    BlockerCase{"regen",
                [](LauncherModel *m) {
                    m->host.setup_host_present = 1;
                    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/b/SCPH1001.BIN");
                    m->bios_needs_prepare = 1;
                    m->bios_usable = 0;
                },
                "Generate & rebuild with this BIOS first, or switch to OpenBIOS"},
    BlockerCase{"bios", [](LauncherModel *m) { m->bios_usable = 0; }, "BIOS check required"},
    BlockerCase{"layout",
                [](LauncherModel *m) {
                    m->host.netplay_offered = 1;
                    m->disc_verdict.netplay_ok = 0;
                },
                "Disc mount / track layout not accepted"}));

// A fake measure: ten code points a line, two lines.
bool fits_two_lines_of_ten(const char *text, void *) {
    size_t points = 0;
    for (size_t i = 0; text[i];) {
        // Steps by whole UTF-8 sequences, so a three-byte character counts once. The length must
        // be at least 1 or the loop would not move on.
        i += psx_utf8_sequence_length(text, i);
        ++points;
    }
    return points <= 20;
}

TEST(SetupText, StatusCutToTwoLinesOnCharacterBoundaries) {
    std::string five_lines;
    // Fifty characters of three bytes each, five lines in the fake measure. A cut at an arbitrary
    // byte would likely split one, which the validity check on the result would catch.
    for (int i = 0; i < 50; ++i) five_lines += "\xE3\x81\x82";
    char out[256];
    setup_status_fit(five_lines.c_str(), fits_two_lines_of_ten, nullptr, out, sizeof out);
    EXPECT_TRUE(psx_utf8_valid(out));
    std::string expect;
    // The ellipsis takes up one of the 20 places, so 19 characters remain. The result is 60 bytes
    // long, well within the buffer: it is the measure that limits it, not the size of out.
    for (int i = 0; i < 19; ++i) expect += "\xE3\x81\x82";
    EXPECT_EQ(std::string(out), expect + "…");
    setup_status_fit("short", fits_two_lines_of_ten, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "short");
    EXPECT_TRUE(setup_status_is_warning("WARNING: disk almost full"));
    // The warning words count in the middle of a status too, not just at its start.
    EXPECT_TRUE(setup_status_is_warning("Writing. DO NOT unplug"));
    EXPECT_FALSE(setup_status_is_warning("Compiling 3 of 9"));
}

TEST(SetupText, OnlyWebAddressesOpen) {
    EXPECT_TRUE(setup_link_opens("https://example.org/releases"));
    EXPECT_TRUE(setup_link_opens("http://example.org"));
    // Other schemes, a local path and an address without its colon are refused, and so is null
    // below. Only the two web prefixes above let a link open.
    for (const char *a : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS//x", "", "/usr/bin/zenity"})
        EXPECT_FALSE(setup_link_opens(a)) << a;
    EXPECT_FALSE(setup_link_opens(nullptr));
}

struct VerdictCase {
    int selected, verdict;
    const char *text;
    int tone;
};
class VerdictLines : public ::testing::TestWithParam<VerdictCase> {};

// The selection is looked at before the verdict: the first case has verdict 1 and still reads "No
// disc selected". Tone 2 is shared by a disc verified with warnings and one not recognized; a
// failed check has tone 3.
TEST_P(VerdictLines, TextAndTone) {
    LauncherModel m{};
    m.rom_selected = (uint8_t)GetParam().selected;
    m.disc_verdict.verdict = GetParam().verdict;
    const VerdictLine line = verdict_line(&m);
    EXPECT_STREQ(line.text, GetParam().text);
    EXPECT_EQ(line.tone, GetParam().tone);
}

INSTANTIATE_TEST_SUITE_P(Table, VerdictLines, ::testing::Values(
    VerdictCase{0, 1, "No disc selected", 0}, VerdictCase{1, 1, "Disc verified", 1},
    VerdictCase{1, 2, "Disc verified (warnings)", 2}, VerdictCase{1, 3, "Disc verification failed", 3},
    VerdictCase{1, 0, "Disc not recognized", 2}));

// The same model and the same text record are reused while the host flags change, so each call has
// to set the texts anew for the state it finds.
TEST(SetupText, MediaHeadingsAndFooters) {
    ZorvekLauncherCGameInfo info{};
    auto m = psx_setup(info);
    SetupMediaTexts t;
    setup_media_texts(m.get(), &t);
    EXPECT_STREQ(t.heading, "Setup required");
    EXPECT_STREQ(t.body, "Skarnwell needs a Disc to launch. You must legally own the dumps.");
    EXPECT_EQ(t.footer, SETUP_FOOTER_CONTINUE);
    m->host.setup_media_confirm = 1;  // the build is generated from the disc: the setup ends by itself
    setup_media_texts(m.get(), &t);
    EXPECT_EQ(t.footer, SETUP_FOOTER_AUTO);
    // Taken back first, so that the confirm footer below comes from the setup host and its prepare
    // function alone.
    m->host.setup_media_confirm = 0;
    m->host.setup_host_present = 1;
    m->host.prepare_disc = [](const char *, char *, size_t, char *, size_t) { return 0; };
    setup_media_texts(m.get(), &t);
    EXPECT_STREQ(t.heading, "Confirm BIOS and Disc");
    EXPECT_EQ(t.footer, SETUP_FOOTER_CONFIRM);
}

// Window-less frames of the wizard: it opens its popup, keeps it open and draws every screen.
class SetupFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // Keeps ImGui from reading or writing a settings file in the working folder, which would
        // carry window state from one run to the next.
        io.IniFilename = nullptr;
        // Declares that textures are handled on demand. Without this flag ImGui expects a built
        // font atlas before the first frame, and no renderer is there to ask for one.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        theme_ = launcher_ui_theme_for_platform("PS1");
        lui_set_theme(&theme_);
        m_ = psx_setup(info_);
    }
    void TearDown() override { ImGui::DestroyContext(ctx_); }
    void frame() {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1100.0f, 880.0f);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw_setup_wizard_modal(m_.get(), &theme_);
        // Closes this frame's item log, which lui_item_locate() reads when a test looks for a
        // button.
        lui_item_log_end_frame();
        // Asked between NewFrame() and Render() and outside any other window, because ImGui
        // derives a popup's ID from the window and ID stack current at the call.
        open_ = ImGui::IsPopupOpen("First-run setup");
        progress_ = ImGui::IsPopupOpen("Setup progress");
        ImGui::Render();
    }
    ImGuiContext *ctx_ = nullptr;
    LauncherUiTheme theme_{};
    ZorvekLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> m_;
    bool open_ = false, progress_ = false;
};

// The popup is closed from outside in a frame that does not draw the wizard. The next frame has to
// open it again, since the setup is still active. A toolchain step keeps the same popup, and
// ending the setup opens no progress popup.
TEST_F(SetupFrames, KeepsItselfOpenAndGivesWayToAJob) {
    frame();
    frame();
    EXPECT_TRUE(open_);
    ImGui::NewFrame();
    // Level 0 closes the whole popup stack; false leaves the keyboard focus where it is.
    ImGui::ClosePopupToLevel(0, false);
    ImGui::Render();
    frame();
    EXPECT_TRUE(open_);
    m_->host.toolchain_step = 1;
    frame();
    EXPECT_TRUE(open_);
    m_->setup_active = 0;
    frame();
    EXPECT_FALSE(progress_);
}

// The toolchain zip's picker, pressed through the script driver's item log: a chosen path lands in
// the model, an overlong one is refused whole instead of being cut.
TEST_F(SetupFrames, ToolchainZipPickRefusesAnOverlongPath) {
    PsxTempDir tools;
    host_dialog_set_tool_folder(tools.path().c_str());  // no dialog tool: the embedded browser
    launcher_debug_load("wait:100000");                   // keeps the item log
    m_->host.toolchain_step = 1;
    m_->toolchain_step_done = 0;
    m_->toolchain_auto_download = 0;
    // Draws a frame before looking, so the position comes from the current layout, then hovers,
    // presses and releases in a frame each. An ASSERT here leaves only the lambda, which is why
    // the first press is followed by a check that the picker is open.
    auto press = [&](const char *label) {
        float x = 0, y = 0;
        frame();
        ASSERT_TRUE(lui_item_locate(label, &x, &y)) << label;
        ImGuiIO &io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        frame();
    };
    for (int i = 0; i < 3; ++i) frame();  // the auto-sized popup settles
    press("Browse zip…##tc");
    ASSERT_TRUE(builtin_picker_state().open);
    EXPECT_TRUE(builtin_picker_state().inline_view);
    EXPECT_STREQ(builtin_picker_state().title, "Select cmake-clang-v1 toolchain zip");
    // 605 characters in all. A path cut to the field's size would still look like a path but name
    // another file, so the model must stay empty and give a message instead.
    const std::string overlong = "/" + std::string(600, 'z') + ".zip";
    // Hands the result over directly, as if the player had chosen it, so neither file has to
    // exist.
    builtin_picker_finish(overlong.c_str());
    EXPECT_STREQ(m_->toolchain_archive_path, "");
    EXPECT_STREQ(m_->job_message, "That path is too long to use.");
    press("Browse zip…##tc");
    builtin_picker_finish("/packs/cmake-clang-v1-linux.zip");
    EXPECT_STREQ(m_->toolchain_archive_path, "/packs/cmake-clang-v1-linux.zip");
    // A pick that is accepted also clears the message left by the refused one.
    EXPECT_STREQ(m_->job_message, "");
    // Both settings live outside the fixture, and its TearDown() does not reset them, so the test
    // does it here for those that follow.
    launcher_debug_load(nullptr);
    host_dialog_set_tool_folder(nullptr);
}

}  // namespace
