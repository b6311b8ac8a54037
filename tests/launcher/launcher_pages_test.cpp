// The page router, the footer and the shared modals in window-less ImGui frames, with a build of
// launcher_i18n_text that records every label drawn; PLAY's reasons and actions as tables.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher_bios.h"
#include "launcher_fakes.h"
#include "launcher_frame.h"
#include "launcher_model.h"
#include "launcher_moderation.h"
#include "launcher_pages.h"
#include "launcher_ui_widgets.h"
#include "psx_test_tempdir.h"

namespace {
// The keys looked up since the last clear, in drawing order and with repeats. It has to sit ahead
// of the extern "C" block, whose function fills it.
std::vector<std::string> g_labels;
}

extern "C" {
// These two definitions take the place of the real translation functions at link time, so no
// language files are needed.
const char *launcher_i18n_language(void) { return "en"; }
// Returns the key itself, which means that tests look for the English keys. Where the caller
// formats the text afterwards, the recorded label is the format, such as "Mods: %s". A null key is
// recorded and returned as an empty string.
const char *launcher_i18n_text(const char *key) {
    g_labels.push_back(key ? key : "");
    return key ? key : "";
}
}

namespace {

// A PlayStation model with a measured disc the verdict accepts: PLAY may start.
std::unique_ptr<LauncherModel> playable_model(ZorvekLauncherCGameInfo &info) {
    // The names are filled in before the model is built from info. The noun "Disc" later shows up
    // in the reasons that PLAY gives.
    info.system_name = "PLAYSTATION";
    info.media_noun = "Disc";
    auto m = launcher_test_model(info);
    // PLAY needs a selected disc, a measured size and an accepted verdict together. The PlayReason
    // table takes these away one at a time, so a new condition for PLAY must be met here as well
    // or the "Playable" row fails.
    m->rom_selected = 1;
    std::snprintf(m->rom_path, sizeof m->rom_path, "%s", "/games/skarnwell.cue");
    std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%s", "512 MB");
    m->disc_verdict.verdict = ZORVEK_DISC_ACCEPTED;
    return m;
}

// Gives each test a fresh ImGui context, theme and playable model, with no window or renderer
// behind them. A test changes the model, calls frame() and asks drew() about that one frame. The
// view persists in the model between frames, so moves from page to page can be followed.
class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // Stops ImGui from loading or saving its settings file, which would carry window state
        // from one test to another.
        io.IniFilename = nullptr;
        // Tells ImGui that the backend handles font textures on request. Without the flag NewFrame
        // insists on a font atlas that is already built, and no backend here builds one.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        theme_ = launcher_ui_theme_for_platform("PS1");
        lui_set_theme(&theme_);
        // The flags are shared by the whole process and not part of the model, so they are reset
        // before and after each test. Otherwise full_settings from one test would change the page
        // that the next one draws.
        lui_home_flags() = LuiHomeFlags{};
        m_ = playable_model(info_);
    }
    void TearDown() override {
        lui_home_flags() = LuiHomeFlags{};
        ImGui::DestroyContext(ctx_);
    }
    // One router frame at 1280 x 720; the labels it drew.
    void frame(float seconds = 1.0f / 60.0f) {
        // Clearing first makes drew() answer for the latest frame only, which the checks that a
        // label is gone depend on.
        g_labels.clear();
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = seconds;
        ImGui::NewFrame();
        draw_ui(m_.get(), &theme_, 1280.0f);
        ImGui::Render();
    }
    // Compares whole keys, not parts of them: "PLAY" is not found through "BIOS not ready to Play"
    // or "NETPLAY".
    static bool drew(const char *label) {
        return std::find(g_labels.begin(), g_labels.end(), label) != g_labels.end();
    }

    ImGuiContext *ctx_ = nullptr;
    LauncherUiTheme theme_{};
    // Declared before m_ so that it is destroyed after it: the model is built from info_, and
    // members are destroyed in reverse order.
    ZorvekLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> m_;
};

// The page choice: which views the themed screen draws under which flags and offers.
struct ChoiceCase {
    // The view is a plain int so that a row can name any page. The flags are what the player
    // opened in full, while netplay and provider are what the game offers.
    int view;
    bool netplay, provider, full_settings, full_mods, full_network;
    int themed;
};

class RouterChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RouterChoice, ThemedOrGeneric) {
    const ChoiceCase &c = GetParam();
    // The choice needs no ImGui context, only a zeroed model. The provider is left empty, since a
    // row varies just whether the pointer is set.
    LauncherModel m{};
    ZorvekLauncherCModProvider provider{};
    m.view = c.view;
    m.np_available = c.netplay;
    m.mod_provider = c.provider ? &provider : nullptr;
    // The fourth flag, join_by_address, is held at false, so the table says nothing about its
    // effect on the choice.
    const LuiHomeFlags flags{c.full_settings, c.full_mods, c.full_network, false};
    EXPECT_EQ(lui_route_themed(&m, flags), c.themed);
}

// View 0 stays themed even with all three flags set. View 1 turns generic with full_settings, view
// 3 needs netplay and turns generic with full_network, and view 4 needs a provider and turns
// generic with full_mods. View 8 needs netplay too but ignores full_network. Views 2, 5, 6 and 9
// are generic even with both offers present.
INSTANTIATE_TEST_SUITE_P(Table, RouterChoice, ::testing::Values(
    ChoiceCase{0, false, false, true, true, true, 1},
    ChoiceCase{1, false, false, false, false, false, 1},
    ChoiceCase{1, false, false, true, false, false, 0},
    ChoiceCase{2, true, true, false, false, false, 0},
    ChoiceCase{3, true, false, false, false, false, 1},
    ChoiceCase{3, true, false, false, false, true, 0},
    ChoiceCase{3, false, false, false, false, false, 0},
    ChoiceCase{4, false, true, false, false, false, 1},
    ChoiceCase{4, false, true, false, true, false, 0},
    ChoiceCase{4, false, false, false, false, false, 0},
    ChoiceCase{5, true, true, false, false, false, 0},
    ChoiceCase{6, true, true, false, false, false, 0},
    ChoiceCase{7, true, false, false, false, false, 1},
    ChoiceCase{8, true, false, false, false, true, 1},
    ChoiceCase{8, false, false, false, false, false, 0},
    ChoiceCase{9, true, true, false, false, false, 0}));

TEST(RouterFlags, HomeClearsAllFourTheNetplayModeTheNetworkOnes) {
    // Starting with every flag set makes each one that a view clears visible.
    LuiHomeFlags f{true, true, true, true};
    lui_route_clear_flags(LAUNCHER_VIEW_NETPLAY_MODE, &f);
    EXPECT_TRUE(f.full_settings && f.full_mods);
    EXPECT_FALSE(f.full_network || f.join_by_address);
    // Set again, because the call before cleared two of them. The settings view must clear
    // nothing, since the flag that keeps its full page open would be lost on arrival. The
    // dashboard call below then starts from the same full set.
    f = LuiHomeFlags{true, true, true, true};
    lui_route_clear_flags(LAUNCHER_VIEW_SETTINGS, &f);
    EXPECT_TRUE(f.full_settings && f.full_mods && f.full_network && f.join_by_address);
    lui_route_clear_flags(LAUNCHER_VIEW_DASHBOARD, &f);
    EXPECT_FALSE(f.full_settings || f.full_mods || f.full_network || f.join_by_address);
}

// "< Back" and "PLAY" belong to the frame around the generic pages, so their absence shows that
// the home screen drew without it.
TEST_F(Frames, HomeNeverDrawsTheGenericFrame) {
    m_->view = LAUNCHER_VIEW_DASHBOARD;
    frame();
    EXPECT_FALSE(drew("< Back"));
    EXPECT_FALSE(drew("PLAY"));
}

TEST_F(Frames, FullSettingsShowsTheGenericPageUntilHome) {
    lui_home_flags().full_settings = true;
    m_->view = LAUNCHER_VIEW_SETTINGS;
    frame();
    EXPECT_TRUE(drew("< Back"));
    EXPECT_TRUE(drew("DISPLAY"));  // the generic settings page
    EXPECT_TRUE(drew("PLAY"));
    // Compares two truth values instead of expecting the button: it must be there exactly when the
    // model says that defaults can be restored, whichever holds for this model.
    EXPECT_TRUE(drew("Restore Defaults") == (launcher_model_can_restore_defaults(m_.get()) != 0));
    // Drawing one frame of the home screen is what clears the flag. The same settings view then
    // comes up themed, without the generic frame's PLAY.
    m_->view = LAUNCHER_VIEW_DASHBOARD;
    frame();
    EXPECT_FALSE(lui_home_flags().full_settings);
    m_->view = LAUNCHER_VIEW_SETTINGS;
    frame();
    EXPECT_FALSE(drew("PLAY"));
}

// The router follows the session state reported by the netplay callbacks, so a change of in_lobby
// moves the page without any click. Both moves happen within the frame that first sees the change.
TEST_F(Frames, JoiningMovesToTheLobbyLeavingReturnsToNetplay) {
    RecordingNetplay np;
    m_->np_callbacks = &np.table;
    m_->np_available = 1;
    m_->view = LAUNCHER_VIEW_NETPLAY;
    np.in_lobby = 1;
    frame();
    EXPECT_EQ(m_->view, LAUNCHER_VIEW_LOBBY);
    // Fills in what a LAN join leaves in the model, so that the checks after leaving can tell
    // cleared fields from ones that were never set.
    m_->np_joined_lan = 1;
    std::snprintf(m_->np_join_lan_address, sizeof m_->np_join_lan_address, "%s", "10.0.0.2:7777");
    m_->np_list_requested = 1;
    np.in_lobby = 0;
    // Drops the calls made by the lobby frame, so that the count below covers only the frame that
    // leaves it.
    np.calls.clear();
    frame();
    EXPECT_EQ(m_->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(m_->np_joined_lan, 0);
    EXPECT_STREQ(m_->np_join_lan_address, "");
    // The cleared request makes the rooms page of the same frame ask for a fresh list.
    EXPECT_EQ(m_->np_list_requested, 1);
    EXPECT_EQ(np.calls.count(8), 1u);
}

// The same page is drawn twice with only resume_mode changed in between. Netplay is still
// available the second time, so NETPLAY disappears because of the resume alone.
TEST_F(Frames, ResumeShowsQuitGameAndResumeWithoutNetplay) {
    RecordingNetplay np;
    m_->np_callbacks = &np.table;
    m_->np_available = 1;
    m_->view = LAUNCHER_VIEW_CONTROLLER;
    frame();
    EXPECT_TRUE(drew("NETPLAY"));
    EXPECT_TRUE(drew("PLAY"));
    m_->resume_mode = 1;
    frame();
    EXPECT_TRUE(drew("QUIT GAME"));
    EXPECT_TRUE(drew("RESUME"));
    EXPECT_FALSE(drew("NETPLAY"));
    EXPECT_FALSE(drew("PLAY"));
}

// The fixture sets no credits text, so the page must show its fallback line.
TEST_F(Frames, CreditsWithoutATextSaysSo) {
    m_->view = LAUNCHER_VIEW_CREDITS;
    frame();
    EXPECT_TRUE(drew("CREDITS"));
    EXPECT_TRUE(drew("Credits have not been supplied for this title."));
}

TEST_F(Frames, TheBlockListShowsHintsWhenEmptyAndARowPerEntry) {
    PsxTempDir dir;
    // The moderation list belongs to the process and not to the model. Loading it from an empty
    // folder makes the test start with no entries.
    zorvek_moderation_load(dir.path().string().c_str());
    m_->blocklist_open = 1;
    m_->view = LAUNCHER_VIEW_CREDITS;
    frame();
    EXPECT_TRUE(drew("Nobody is ignored or blocked."));
    EXPECT_TRUE(drew("Right-click a player's name to add one."));
    EXPECT_FALSE(drew("Remove"));
    // Entries are added while the list is open, and the next frame must show them. The second has
    // an empty name and is drawn as "(unknown)", so its row is not blank.
    zorvek_moderation_set("u1", "Ann", ZORVEK_MODERATION_BLOCKED);
    zorvek_moderation_set("u2", "", ZORVEK_MODERATION_IGNORED);
    frame();
    EXPECT_FALSE(drew("Nobody is ignored or blocked."));
    EXPECT_TRUE(drew("Blocked"));
    EXPECT_TRUE(drew("Ignored"));
    EXPECT_TRUE(drew("(unknown)"));
    // One Remove button per entry: two entries, two labels.
    EXPECT_EQ(std::count(g_labels.begin(), g_labels.end(), std::string("Remove")), 2);
    m_->blocklist_open = 0;
    // The first frame lets the popup close, and the second is the one that must be free of it. The
    // BIOS prompt test below does the same.
    frame();
    frame();
    EXPECT_FALSE(drew("Blocked"));
    // Loading a second empty folder drops u1 and u2 from the shared list, so that later tests in
    // the same process do not see them.
    PsxTempDir empty;
    zorvek_moderation_load(empty.path().string().c_str());
}

// Global because the callback that returns it is a lambda without captures. The values used are 0
// for signed out, 1 for waiting and 2 for signed in.
int g_account_state;

TEST_F(Frames, SignInOffersTheRetryAfterTenSecondsAndMovesOnWhenSignedIn) {
    RecordingNetplay np;
    np.table.account_state = [](void *) { return g_account_state; };
    np.table.account_login_begin = [](void *) { return 1; };
    m_->np_callbacks = &np.table;
    m_->np_available = 1;
    m_->view = LAUNCHER_VIEW_SIGN_IN;
    g_account_state = 0;
    frame();
    EXPECT_TRUE(drew("Sign in with Discord"));
    g_account_state = 1;
    frame();
    EXPECT_TRUE(drew("Waiting for Discord\xE2\x80\xA6"));
    // Time passes through the frame's DeltaTime, so nothing really sleeps. About 9 seconds of
    // waiting is under the limit of ten and offers no retry; the next frame brings it to about 11
    // and does.
    frame(9.0f);
    EXPECT_FALSE(drew("Retry Discord Sign In"));
    frame(2.0f);
    EXPECT_TRUE(drew("Retry Discord Sign In"));
    // Being signed in moves the page on within one frame, and it also sets the mode and the status
    // text that the netplay page starts from.
    g_account_state = 2;
    frame();
    EXPECT_EQ(m_->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(m_->np_mode, 2);
    EXPECT_STREQ(m_->np_status, "Connecting to lobby server\xE2\x80\xA6");
    // Back in state 1 later: the wait starts again.
    m_->view = LAUNCHER_VIEW_SIGN_IN;
    // The ImGui clock is already past 11 seconds here. Going through state 0 and back to 1 shows
    // that the wait is counted from entering state 1; counted from the first attempt, the retry
    // would appear at once.
    g_account_state = 0;
    frame();
    g_account_state = 1;
    frame();
    EXPECT_FALSE(drew("Retry Discord Sign In"));
}

// In a feature row the last two numbers are hidden and enabled. The label is the untranslated
// format, because the recorder sees it before the name and the count are filled in.
struct LobbyLabelCase {
    const char *name;
    std::vector<FakeModFeature> features;
    const char *label;
};

// Frames already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in Test a second time.
class LobbyLabel : public Frames, public ::testing::WithParamInterface<LobbyLabelCase> {};

TEST_P(LobbyLabel, NamesTheEnabledListedFeatures) {
    FakeModProvider provider(GetParam().features, 1);
    m_->mod_provider = &provider.table;
    m_->view = LAUNCHER_VIEW_LOBBY;
    frame();
    EXPECT_TRUE(drew(GetParam().label));
}

// Only features that are enabled and not hidden count. "HiddenOnly" has an enabled feature and is
// still a vanilla match, and "One" ignores its disabled B. With two counted, the first is named
// and the rest become a number, here +1 more.
INSTANTIATE_TEST_SUITE_P(Table, LobbyLabel, ::testing::Values(
    LobbyLabelCase{"None", {{"p", "a", "A", 0, 0}}, "Mods: vanilla match"},
    LobbyLabelCase{"HiddenOnly", {{"p", "a", "A", 1, 1}}, "Mods: vanilla match"},
    LobbyLabelCase{"One", {{"p", "a", "A", 0, 1}, {"p", "b", "B", 0, 0}}, "Mods: %s"},
    LobbyLabelCase{"Two", {{"p", "a", "A", 0, 1}, {"p", "b", "B", 0, 1}}, "Mods: %s +%d more"}),
    [](const auto &i) { return std::string(i.param.name); });

// PLAY's reason while it cannot start, first that applies.
struct ReasonCase {
    // The name becomes part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work only
    // on the model passed in.
    void (*arrange)(LauncherModel *m);
    const char *reason;  // null: PLAY may start
};

class PlayReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(PlayReason, FirstThatApplies) {
    ZorvekLauncherCGameInfo info{};
    auto m = playable_model(info);
    GetParam().arrange(m.get());
    // The returned text may lie in this buffer, so the buffer has to live until the comparison is
    // done.
    char buf[1200];
    const char *reason = play_disabled_reason(m.get(), buf, sizeof buf);
    if (!GetParam().reason) {
        EXPECT_EQ(reason, nullptr);
        return;
    }
    ASSERT_NE(reason, nullptr);
    EXPECT_STREQ(reason, GetParam().reason);
}

// Rows that break two things at once fix the order of the reasons: both failing BIOS rows also
// deselect the disc, yet the BIOS is what gets reported. A required BIOS is asked for by name
// instead of with the general text. "PatchMissing" keeps its valid disc, but an enabled patch
// alone is enough to bring up the disc message.
INSTANTIATE_TEST_SUITE_P(Table, PlayReason, ::testing::Values(
    ReasonCase{"Playable", [](LauncherModel *) {}, nullptr},
    ReasonCase{"NoDisc", [](LauncherModel *m) { m->rom_selected = 0; }, "Select a valid Disc first"},
    ReasonCase{"NotMeasured",
               [](LauncherModel *m) { std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "--"); },
               "Select a valid Disc first"},
    ReasonCase{"BiosUnusable",
               [](LauncherModel *m) {
                   m->host.bios_choice_offered = 1;
                   m->bios_usable = 0;
                   m->rom_selected = 0;
               },
               "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
    ReasonCase{"RequiredBiosMissing",
               [](LauncherModel *m) {
                   m->host.bios_choice_offered = 1;
                   m->required_bios_name = "Test BIOS";
                   std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/bios/bad.bin");
                   m->bios_usable = 0;
                   m->rom_selected = 0;
               },
               "Select the Test BIOS first"},
    ReasonCase{"RequiredBiosUsable",
               [](LauncherModel *m) {
                   // This row does not offer a BIOS choice, so the required name alone does not
                   // hold PLAY back and the missing disc is reported.
                   m->required_bios_name = "Test BIOS";
                   m->rom_selected = 0;
               },
               "Select a valid Disc first"},
    ReasonCase{"Unchecked", [](LauncherModel *m) { m->disc_verdict.verdict = 0; }, "Select a verified Disc first"},
    ReasonCase{"Rejected", [](LauncherModel *m) { m->disc_verdict.verdict = ZORVEK_DISC_REJECTED; },
               "Select a verified Disc first"},
    ReasonCase{"JobRunning", [](LauncherModel *m) { m->job_running = 1; }, "Wait for the current setup job to finish"},
    ReasonCase{"PatchMissing",
               [](LauncherModel *m) {
                   m->host.rom_patch_offered = 1;
                   m->settings.rom_patch_enabled = 1;
               },
               "Select a valid Disc first"}),
    [](const auto &i) { return std::string(i.param.name); });

// The same setup as "PatchMissing" but with a message in the model. The newline in the searched
// text checks that the message starts on a line of its own below the headline.
TEST(PlayReasonText, TheGameFilesMessageComesUnderItsHeadline) {
    ZorvekLauncherCGameInfo info{};
    auto m = playable_model(info);
    m->host.rom_patch_offered = 1;
    m->settings.rom_patch_enabled = 1;
    std::snprintf(m->rom_message, sizeof m->rom_message, "%s", "The disc's table of contents is short.");
    char buf[1200];
    const char *reason = play_disabled_reason(m.get(), buf, sizeof buf);
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::strstr(reason, "\nThe disc's table of contents is short."), nullptr) << reason;
}

TEST_F(Frames, PlayWithABlockingBiosRaisesThePrompt) {
    m_->host.bios_choice_offered = 1;
    m_->bios_needs_prepare = 1;
    std::snprintf(m_->settings.bios_path, sizeof m_->settings.bios_path, "%s", "/bios/retail.bin");
    // Checks the starting point first. If this setup no longer blocked PLAY, the press would take
    // another path and the later failures would mislead.
    ASSERT_TRUE(launcher_model_bios_blocks_play(m_.get()));
    lui_play_pressed(m_.get());
    EXPECT_EQ(m_->bios_play_prompt_open, 1);
    // A result of 0 means that the press did not leave the launcher; it only raised the prompt.
    EXPECT_EQ(m_->result, 0);
    m_->view = LAUNCHER_VIEW_CREDITS;
    frame();
    EXPECT_TRUE(drew("BIOS not ready to Play"));
    launcher_model_bios_play_cancel(m_.get());
    frame();
    frame();
    EXPECT_FALSE(drew("BIOS not ready to Play"));
}

TEST_F(Frames, PlayWithAFailingPatchOpensTheModsPage) {
    m_->host.rom_patch_offered = 1;
    m_->settings.rom_patch_enabled = 1;
    // The patch file does not exist, so the press cannot apply it. The player is taken to the page
    // where the patch is set, and the launcher stays open.
    std::snprintf(m_->settings.rom_patch_path, sizeof m_->settings.rom_patch_path, "%s", "/nowhere/fix.ips");
    m_->view = LAUNCHER_VIEW_CREDITS;
    lui_play_pressed(m_.get());
    EXPECT_EQ(m_->view, LAUNCHER_VIEW_MODS);
    EXPECT_EQ(m_->result, 0);
    frame();
    EXPECT_TRUE(drew("ROM PATCH"));
}

// The footer alone in a window of a known place: a click on the disabled PLAY.
TEST_F(Frames, ADisabledPlayClickedWithAFirstRunHostOpensSetup) {
    // Without a disc PLAY is disabled, and the setup host gives the click something else to do.
    m_->rom_selected = 0;
    m_->host.setup_host_present = 1;
    m_->view = LAUNCHER_VIEW_CREDITS;
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1000.0f, 400.0f);
    // Works out the middle of PLAY from the footer's layout: 105 from the right edge of the
    // content and 46.75 below its top. With a padding of 8, for example, w is 984 and the point is
    // (887, 54.75). A change to the footer's sizes must be repeated here, or the click misses the
    // button.
    const float pad = ImGui::GetStyle().WindowPadding.x;
    const float w = 1000.0f - 2.0f * pad;
    const ImVec2 play(pad + w - 105.0f, ImGui::GetStyle().WindowPadding.y + 1.5f + 22.25f + 23.0f);
    // Three frames make one click: the mouse arrives, presses when f is 1 and lets go when f is 2.
    // The first is needed because ImGui finds the window under the mouse from the windows of the
    // frame before.
    for (int f = 0; f < 3; ++f) {
        io.DeltaTime = 1.0f / 60.0f;
        io.AddMousePosEvent(play.x, play.y);
        io.AddMouseButtonEvent(0, f == 1);
        ImGui::NewFrame();
        // A fixed corner and no title bar keep the footer where the computed point expects it.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##footer_only", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_footer(m_.get(), &theme_);
        ImGui::End();
        ImGui::Render();
    }
    // The click opens the setup and does not start the game, so the result stays 0.
    EXPECT_EQ(m_->setup_active, 1);
    EXPECT_EQ(m_->result, 0);
}

}  // namespace
