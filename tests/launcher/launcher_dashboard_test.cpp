// The dashboard, the game panel's cover cache and budget, and the save panel's memory-card cells,
// in window-less ImGui frames (the labels recorded by launcher_settings_test.cpp's
// launcher_i18n_text) and on temp folders.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher_bios.h"
#include "launcher_choices.h"
#include "launcher_jobs.h"
#include "launcher_dashboard.h"
#include "launcher_fakes.h"
#include "launcher_imgui_frames.h"
#include "launcher_game_panel.h"
#include "launcher_images.h"
#include "launcher_model.h"
#include "launcher_panels.h"
#include "launcher_save_panel.h"
#include "launcher_settings_layout.h"
#include "launcher_ui_widgets.h"
#include "memcard.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

// The labels launcher_i18n_text recorded since the last clear (launcher_settings_test.cpp).
std::vector<std::string> &settings_labels(void);

namespace {

// A stand-in for the GL upload: the decoded size, the pixels dropped; a fixed size for the
// files named "<w>x<h>.png".
int g_loads, g_frees;
// The launcher's cover code gets this as its load function, so no GL context is needed. A name
// such as 10x20.png yields a 10 by 20 texture whatever the file holds; front.png does not match
// the pattern and goes through the real decoder. g_loads is raised before the id is built, so the
// first texture has id 2 and none has 0.
LauncherTexture cpu_load(const char *path) {
    ++g_loads;
    int w = 0, h = 0;
    if (std::sscanf(fs::path(path).filename().c_str(), "%dx%d", &w, &h) == 2) return {1u + (uint32_t)g_loads, w, h};
    int32_t dw = 0, dh = 0;
    // A file the decoder refuses leaves as an empty texture with id 0, yet still counts in
    // g_loads.
    uint8_t *px = launcher_image_load_rgba(path, &dw, &dh);
    if (!px) return {};
    launcher_image_free(px);
    return {1u + (uint32_t)g_loads, dw, dh};
}
// Counts each texture handed back and clears the id only; width and height keep their old values.
void cpu_free(LauncherTexture *t) {
    ++g_frees;
    t->id = 0;
}

// Builds the start of a PNG: signature, the length 13 and type of the IHDR chunk, then its fields.
// The explicit length 16 is needed because the literal holds NUL bytes, at which a plain C string
// would end.
std::string png_header_only(uint32_t w, uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores sizes with the high byte first, so 70000 (0x00011170) becomes 00 01 11 70.
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) s += (char)((v >> shift) & 0xFF);
    // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace 0. With the two
    // sizes this makes the 13 bytes announced above.
    s += std::string("\x08\x06\0\0\0", 5);
    // Zeros fill the CRC field, and no image data follows: the file is a size claim with no pixels
    // behind it.
    s += std::string(4, '\0');
    return s;
}

class CoverCache : public ::testing::Test {
protected:
    // The counters are globals shared by the tests, so each test starts them from zero.
    void SetUp() override { g_loads = g_frees = 0; }
    // A rebuild hands the old covers back through cpu_free, so nothing a test loaded is still held
    // when cache_ is destroyed. It needs dir_, which is still alive here.
    void TearDown() override { lui_covers_rebuild(&cache_, dir_.path(), "", cpu_load, cpu_free); }
    PsxTempDir dir_;
    LuiCoverCache cache_;
};

// Stepping wraps at both ends. From 0 two steps back go 0, 2, 1; two steps forward then go 1, 2,
// 0.
TEST_F(CoverCache, TwoLeftClicksFromTheFirstOfThreeShowTheSecond) {
    // The content "x" is no image; cpu_load takes the sizes from the names.
    for (const char *n : {"ABCD-12345/10x10.png", "ABCD-12345/20x20.png", "ABCD-12345/30x30.png"}) dir_.write(n, "x");
    lui_covers_rebuild(&cache_, dir_.path(), "ABCD-12345", cpu_load, cpu_free);
    ASSERT_EQ(cache_.covers.size(), 3u);
    lui_cover_step(&cache_, -1);
    lui_cover_step(&cache_, -1);
    EXPECT_EQ(cache_.index, 1u);
    lui_cover_step(&cache_, 1);
    lui_cover_step(&cache_, 1);
    EXPECT_EQ(cache_.index, 0u);
}

// An oversized cover is skipped and does not end the scan. Names sort as text, so 64x64.png comes
// last although it is the smallest, and it is kept after two refusals.
TEST_F(CoverCache, CoversBeyondThePixelBudgetAreFreedAndSmallerOnesStillKept) {
    for (const char *n : {"K/4096x4096.png", "K/4096x4097.png", "K/5000x5000.png", "K/64x64.png"}) dir_.write(n, "x");
    lui_covers_rebuild(&cache_, dir_.path(), "K", cpu_load, cpu_free);
    // By bytes: 4096x4096 (16777216), 4096x4097 (16781312: over the budget), 5000x5000 (over), 64x64.
    ASSERT_EQ(cache_.covers.size(), 2u);
    EXPECT_EQ(cache_.covers[0].width * cache_.covers[0].height, 4096 * 4096);
    EXPECT_EQ(cache_.covers[1].width, 64);
    // A size is known only once the cover is loaded, so the two refused covers were loaded first
    // and had to be given back. The two kept ones are not freed yet.
    EXPECT_EQ(g_frees, 2);
}

// 70000 x 70000 is 4900000000 pixels, more than 32 bits hold: cut to 32 bits it would read as
// 605032704. The name front.png sends the file to the real decoder, which must refuse it.
TEST_F(CoverCache, AHeaderClaiming70000SquareIsRefusedAndARebuildFreesTheOldCovers) {
    dir_.write("S/front.png", png_header_only(70000, 70000));
    dir_.write("S/8x8.png", "x");
    lui_covers_rebuild(&cache_, dir_.path(), "S", cpu_load, cpu_free);
    // The refused file keeps its place in paths but gets no cover, so the two lists can differ in
    // length and an index into one does not fit the other.
    ASSERT_EQ(cache_.paths.size(), 2u);
    ASSERT_EQ(cache_.covers.size(), 1u);
    EXPECT_EQ(cache_.covers[0].width, 8);
    cache_.index = 0;
    // Opened by hand to show that a rebuild for another key closes the gallery.
    cache_.gallery_open = true;
    lui_covers_rebuild(&cache_, dir_.path(), "missing", cpu_load, cpu_free);
    // Only 8x8.png had a texture to free; the refused front.png never reaches the free function.
    EXPECT_EQ(g_frees, 1);
    EXPECT_TRUE(cache_.covers.empty());
    EXPECT_FALSE(cache_.gallery_open);
    EXPECT_EQ(cache_.key, "missing");
}

// One row of inputs and expected results. The base reserve is 372; two discs, a save and the
// fallback note together add 242, giving 614. Art is drawn when the height less the reserve and 16
// leaves at least 96: 484 - 372 - 16 = 96 draws it, 483 does not, and 720 - 614 - 16 = 90 does
// not.
struct BudgetCase {
    float visible_h;
    int discs;
    bool save, fallback;
    float reserve;
    bool art;
    const char *bios_name = nullptr;  // the system's required BIOS
    bool bios_usable = true;
    const char *status = "";
    // Counts only together with a status text: 38 with "Failed." raises the reserve to 410, 38
    // with an empty text leaves it at 372.
    float status_h = 0.0f;  // the measured status note
};
class GameBudget : public ::testing::TestWithParam<BudgetCase> {};
TEST_P(GameBudget, ReservesAndArtHeight) {
    const BudgetCase &c = GetParam();
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    // Set before the model is built, since the model is made from info.
    if (c.save) info.save_path = "/saves/game.srm";
    auto m = launcher_test_model(info);
    m->disc_count = c.discs;
    m->required_bios_name = c.bios_name;
    m->host.bios_choice_offered = 1;
    // A chosen file with no built-in BIOS leaves bios_usable to decide whether the BIOS note is
    // due.
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/bios/chosen.bin");
    m->bios_builtin = 0;
    m->bios_usable = c.bios_usable;
    std::snprintf(m->status_message, sizeof m->status_message, "%s", c.status);
    const LuiGameBudget b = lui_game_budget(m.get(), c.visible_h, 8.0f, LuiGameNotes{0.0f, c.status_h, c.fallback});
    EXPECT_FLOAT_EQ(b.reserve, c.reserve);
    EXPECT_EQ(b.draws_art, c.art);
    // Art height has a ceiling: the 2000 row has 1370 left after its reserve and the 16, but art
    // may take 368 at most.
    EXPECT_LE(b.art, 368.0f);
    // The note that is drawn and the 110 reserved for it must follow the same condition, a name
    // given and no usable BIOS; otherwise the panel would reserve an empty gap or overrun its
    // height.
    EXPECT_EQ(lui_bios_note_shown(m.get()), c.bios_name && !c.bios_usable);
}
INSTANTIATE_TEST_SUITE_P(Heights, GameBudget,
                         ::testing::Values(BudgetCase{720, 1, false, false, 372, true},
                                           BudgetCase{372 + 16 + 96, 1, false, false, 372, true},
                                           BudgetCase{372 + 16 + 95, 1, false, false, 372, false},
                                           BudgetCase{720, 2, true, true, 372 + 62 + 96 + 84, false},
                                           BudgetCase{2000, 2, true, true, 614, true},
                                           // A missing required BIOS takes 110; a usable one or
                                           // none named takes nothing.
                                           BudgetCase{720, 1, false, false, 372 + 110, true, "Test BIOS", false},
                                           BudgetCase{720, 1, false, false, 372, true, "Test BIOS", true},
                                           BudgetCase{720, 1, false, false, 372, true, nullptr, false},
                                           BudgetCase{372 + 16 + 110 + 96, 1, false, false, 482, true, "Test BIOS", false},
                                           BudgetCase{372 + 16 + 110 + 95, 1, false, false, 482, false, "Test BIOS", false},
                                           // The status note takes its measured height, only when set.
                                           BudgetCase{720, 1, false, false, 372 + 38, true, nullptr, true, "Failed.", 38},
                                           BudgetCase{720, 1, false, false, 372, true, nullptr, true, "", 38},
                                           BudgetCase{372 + 16 + 110 + 38 + 95, 1, false, false, 520, false, "Test BIOS",
                                                      false, "Failed.", 38}));

// Memory-card cells of the save panel.
TEST(MemcardLayout, SlotsColumnsAndCounts) {
    LauncherSystemProfile p{};
    LauncherModel m{};
    m.profile = &p;
    // Every count tried here other than 1 falls back to two slots, including 0 and negative
    // numbers. The model points at p, so changing p is enough.
    for (const int slots : {0, 2, 3, -1}) {
        p.memcard_slots = slots;
        EXPECT_EQ(lui_memcard_slots(&m), 2) << slots;
    }
    p.memcard_slots = 1;
    EXPECT_EQ(lui_memcard_slots(&m), 1);
    // Two columns are the limit even for three cells, and a narrow panel drops to one.
    EXPECT_EQ(lui_memcard_columns(640.0f, 8.0f, 3), 2);
    EXPECT_EQ(lui_memcard_columns(1000.0f, 8.0f, 2), 2);
    EXPECT_EQ(lui_memcard_columns(200.0f, 8.0f, 2), 1);
    // One bit stands for one block and only the low 15 count: 0x8000 sets bit 15 alone and gives
    // 0, while 37 = 32 + 4 + 1 gives 3.
    EXPECT_EQ(lui_memcard_used_count(0x7FFF), 15);
    EXPECT_EQ(lui_memcard_used_count(0x8000), 0);
    EXPECT_EQ(lui_memcard_used_count(37), 3);
}

// A refused pick must leave both the file and the slot's path as they were and say why. A later
// good pick clears that note, and a null path changes nothing.
TEST(MemcardNew, AnExistingFileIsNeverFormattedOver) {
    PsxTempDir dir;
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    auto m = launcher_test_model(info);
    const std::string bytes = "not a card, but the player's file\n";
    const fs::path used = dir.write("used.mcd", bytes);
    std::snprintf(m->settings.memcard_path[0], sizeof m->settings.memcard_path[0], "%s", "/cards/old.mcd");
    lui_new_memcard_picked(m.get(), 0, used.c_str());
    EXPECT_STREQ(lui_memcard_note(0), "That file already exists. Pick a new name for the new card.");
    EXPECT_EQ(psx_test_read_file(used), bytes);
    EXPECT_STREQ(m->settings.memcard_path[0], "/cards/old.mcd");
    const fs::path fresh = dir.path() / "fresh.mcd";
    lui_new_memcard_picked(m.get(), 0, fresh.c_str());
    EXPECT_STREQ(lui_memcard_note(0), "");
    // 131072 bytes is 128 KiB, the full size of a PlayStation memory card.
    EXPECT_EQ(fs::file_size(fresh), 131072u);
    EXPECT_STREQ(m->settings.memcard_path[0], fresh.c_str());
    lui_new_memcard_picked(m.get(), 0, nullptr);  // cancelled
    EXPECT_STREQ(m->settings.memcard_path[0], fresh.c_str());
}

// Window-less frames of the dashboard and the save panel.
class DashboardFrames : public ::testing::Test {
protected:
    // Tests that need other host data change info_ and build m_ again. m_ is declared after info_,
    // so it is destroyed first.
    void SetUp() override {
        info_.system_name = "PLAYSTATION";
        m_ = launcher_test_model(info_);
    }
    template <class Draw>
    void frame(float width, Draw draw, float height = 720.0f) {
        ui_.frame(width, height, draw);
    }
    void dashboard(int width) {
        frame((float)width, [&] { draw_dashboard(m_.get(), ui_.theme, width); });
    }
    // Child windows drawn in the last frame whose own name starts with prefix.
    static int active(const char *prefix) {
        // ImGui names a child "parent/name_id", so the part after the last slash is compared, and
        // only by prefix because the id follows. Windows stay in the context's list after they
        // stop being drawn, so without the Active test an earlier frame's children would count
        // too.
        int n = 0;
        for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows) {
            const char *own = std::strrchr(w->Name, '/');
            if (w->Active && own && !std::strncmp(own + 1, prefix, std::strlen(prefix))) ++n;
        }
        return n;
    }
    LauncherImGuiFrames ui_;
    ZorvekLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> m_;
};

// Tries both sides of the limit: 819 is still one column, 820 is already two.
TEST_F(DashboardFrames, OneColumnBelow820TwoFrom820) {
    dashboard(819);
    EXPECT_EQ(active("dash_l"), 0);
    EXPECT_EQ(active("game_"), 1);
    dashboard(820);
    EXPECT_EQ(active("dash_l"), 1);
    EXPECT_EQ(active("dash_r"), 1);
}

TEST_F(DashboardFrames, FourPlayersOnTheMultitapGiveTheControllerItsOwnScrollingPart) {
    m_->player_count = 4;
    m_->settings.multitap = 1;
    // Guards the setup: unless the multitap really shows three or more players, the check below
    // would prove nothing about a crowded controller panel.
    ASSERT_GE(launcher_model_visible_player_count(m_.get()), 3);
    dashboard(1280);
    EXPECT_EQ(active("dash_ctrl"), 1);
}

TEST_F(DashboardFrames, AProfileWithoutADashboardListDrawsNothing) {
    // A copy is changed, so the profile the model came with stays intact. The copy must outlive
    // the frames drawn with it.
    LauncherSystemProfile p = *m_->profile;
    p.panels_dashboard = nullptr;
    m_->profile = &p;
    dashboard(1280);
    EXPECT_EQ(active("dash_"), 0);
    EXPECT_EQ(active("game_"), 0);
}

// A disc without covers shows the drawn box and its note; a window too short for art shows neither.
TEST_F(DashboardFrames, AWindowTooShortForArtDrawsNoCoverPart) {
    // No folder has this serial, so the tall window has only the note to show.
    std::snprintf(m_->disc_verdict.serial, sizeof m_->disc_verdict.serial, "%s", "NONE-00000");
    auto drew_note = [&](float height) {
        // The recorder keeps adding labels, so it is emptied first; otherwise a note from an
        // earlier frame could be found.
        settings_labels().clear();
        frame(1280.0f, [&] { draw_dashboard(m_.get(), ui_.theme, 1280); }, height);
        const auto &l = settings_labels();
        return std::find(l.begin(), l.end(), "No readable cover images in this folder.") != l.end();
    };
    // 300 is less than the 372 the panel reserves before any art, so no room is left.
    EXPECT_FALSE(drew_note(300.0f));
    EXPECT_TRUE(drew_note(900.0f));
}

// The host judges any chosen file unusable; the built-in BIOS does not exist on this system.
int refuse_bios(const char *path, ZorvekLauncherCBiosVerify *v) {
    // Only the message is written, and only for a chosen path; the other fields of v keep what the
    // caller put there.
    if (path[0]) std::snprintf(v->message, sizeof v->message, "%s", "Checksum not recognised.");
    return 1;
}

// The game panel's text on its second frame (the first gives the panel its size).
class GamePanelNotes : public DashboardFrames {
protected:
    // Each pass overwrites out, so the second frame's text is returned. The buffer is read before
    // LogFinish, which empties it.
    std::string text() {
        std::string out;
        for (int i = 0; i < 2; ++i)
            frame(1280.0f, [&] {
                ImGui::LogToBuffer();
                panel_game_draw(m_.get(), &ui_.theme);
                out = ImGui::GetCurrentContext()->LogBuffer.c_str();
                ImGui::LogFinish();
            });
        return out;
    }
    // The model is built again after info_ is filled, because it judges the BIOS while it is being
    // set up; any earlier change to m_ is lost.
    void require_bios(const char *bios) {
        info_.bios_choice_offered = 1;
        info_.bios_verify = refuse_bios;
        info_.required_bios_name = "Test BIOS";
        m_ = launcher_test_model(info_, bios);
    }
};

TEST_F(GamePanelNotes, AMissingRequiredBiosIsNamedWithTheHostsMessage) {
    require_bios("/nowhere/bios.bin");
    ASSERT_TRUE(launcher_model_bios_missing(m_.get()));
    const std::string t = text();
    EXPECT_NE(t.find("Test BIOS required"), std::string::npos) << t;
    EXPECT_NE(t.find("Checksum not recognised."), std::string::npos);
    EXPECT_NE(t.find("Select it in Settings > System."), std::string::npos);
}

// Covers both ways to have no note: no name at all, then a name whose file the host refused but
// whose usable flag is set by hand afterwards.
TEST_F(GamePanelNotes, NoBiosNoteWithoutANameOrWhenTheBiosIsUsable) {
    EXPECT_EQ(text().find("Select it in Settings > System."), std::string::npos);  // PlayStation: none named
    EXPECT_EQ(m_->required_bios_name, nullptr);
    require_bios("/nowhere/bios.bin");
    m_->bios_usable = 1;
    EXPECT_EQ(text().find("Select it in Settings > System."), std::string::npos);
}

TEST_F(GamePanelNotes, TheStatusMessageShowsOnlyWhenSet) {
    EXPECT_EQ(text().find("Select a disc image before optimizing FMV."), std::string::npos);
    // The stub writes no message, so the text checked below can only come from the launcher
    // itself.
    m_->host.pgo = [](const char *, char *, size_t, char *, size_t, ZorvekLauncherProgress, void *) { return 0; };
    launcher_model_pgo_confirm_accept(m_.get());  // no disc chosen
    EXPECT_STREQ(m_->status_message, "Select a disc image before optimizing FMV.");
    EXPECT_NE(text().find("Select a disc image before optimizing FMV."), std::string::npos);
}

// Three slots fall back to two cards, as in MemcardLayout. The quick mods cell shares the "mcc"
// name prefix, so it raises the same count to three.
TEST_F(DashboardFrames, ThreeSlotsOfAProfileShowTwoCardsAndQuickModsAThirdCell) {
    LauncherSystemProfile p = *m_->profile;
    p.memcard_slots = 3;
    m_->profile = &p;
    frame(1280.0f, [&] { panel_save_draw(m_.get(), &ui_.theme); });
    EXPECT_EQ(active("mcc"), 2);
    m_->quick_mods_offered = 1;
    frame(1280.0f, [&] { panel_save_draw(m_.get(), &ui_.theme); });
    EXPECT_EQ(active("mcc"), 3);
}

}  // namespace
