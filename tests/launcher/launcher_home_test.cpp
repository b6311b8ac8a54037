// The themed home screen: the fitting rule, the static, the cursor, the settings rows and the
// home activation, the drawing ones in window-less ImGui frames.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "launcher_fakes.h"
#include "launcher_model.h"
#include "launcher_pages.h"
#include "sk_menu_home.h"
#include "sk_menu_kit.h"

namespace {

// Checks the themed home screen against tables of expected numbers and by driving it one ImGui
// frame at a time. Scaling, specks, upper-casing, cursor moves and mod counts are called directly.
// The rest runs in a fixture with a fresh ImGui context and model per test: input events are
// queued before NewFrame, the kit draws into a window, and draw lists or model fields are then
// inspected. Cursors, the note and the home flags live outside the fixture, so they are set or
// cleared around the tests.
struct FitCase {
    float x, y, w, h;
    float scale, ox, oy;
};

class HomeFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(HomeFit, FitsTheWholeScreenCentred) {
    const FitCase &c = GetParam();
    float scale = 0;
    ImVec2 origin;
    sk_menu::fit(ImVec2(c.x, c.y), ImVec2(c.w, c.h), &scale, &origin);
    EXPECT_FLOAT_EQ(scale, c.scale);
    EXPECT_FLOAT_EQ(origin.x, c.ox);
    EXPECT_FLOAT_EQ(origin.y, c.oy);
}

// The 640x480 design takes the smaller of the two ratios and halves the slack on the other axis.
// For 1920x960 the ratios are 3 and 2, so the scale is 2 and x starts at (1920 - 1280) / 2 = 320.
// An empty rectangle falls back to scale 1 with the design centred on its corner, hence 100 - 320
// and 50 - 240.
INSTANTIATE_TEST_SUITE_P(Table, HomeFit, ::testing::Values(
    FitCase{0, 0, 1920, 960, 2, 320, 0},
    FitCase{0, 0, 640, 480, 1, 0, 0},
    FitCase{0, 0, 1280, 1080, 2, 0, 60},
    FitCase{100, 50, 0, 0, 1, 100 - 320, 50 - 240}));

// Specks must depend on nothing but the arguments, so a and b match one by one. Run c differs in
// its frame number alone; a few equal x values by chance are tolerated.
TEST(HomeStatic, TheSameFrameGivesTheSameSpecksAnotherFrameOthers) {
    auto run = [](uint32_t frame, uint32_t use) {
        sk_menu::SpeckRun r = sk_menu::speck_run(frame, use, ImVec2(351, 295), ImVec2(234.9f, 104.9f));
        std::vector<sk_menu::Speck> out;
        for (int i = 0; i < 160; ++i) out.push_back(sk_menu::next_speck(&r));
        return out;
    };
    const auto a = run(77, 12345), b = run(77, 12345), c = run(78, 12345);
    int differing = 0;
    for (int i = 0; i < 160; ++i) {
        EXPECT_EQ(a[i].pos.x, b[i].pos.x);
        EXPECT_EQ(a[i].pos.y, b[i].pos.y);
        EXPECT_EQ(a[i].grey, b[i].grey);
        EXPECT_GE(a[i].grey, 70);
        EXPECT_LE(a[i].grey, 179);
        EXPECT_GE(a[i].pos.x, 351.0f);
        EXPECT_LT(a[i].pos.x, 351.0f + 234.9f);
        differing += a[i].pos.x != c[i].pos.x;
    }
    EXPECT_GT(differing, 100);
    // Frame 0, use 0: the first speck follows from three steps of the LCG on seed 0.
    sk_menu::SpeckRun r = sk_menu::speck_run(0, 0, ImVec2(0, 0), ImVec2(10000, 10000));
    const sk_menu::Speck s = sk_menu::next_speck(&r);
    // The arithmetic wraps at 32 bits, as the unsigned type does. s1 >> 8 is 3960563, whose last
    // four digits put the speck at x = 563 in the 10000-wide area. The third state gives the grey,
    // 70 plus 0 to 109, hence the 70 to 179 range checked above.
    const uint32_t s1 = 1013904223u, s2 = s1 * 1664525u + 1013904223u, s3 = s2 * 1664525u + 1013904223u;
    EXPECT_FLOAT_EQ(s.pos.x, (float)((s1 >> 8) % 10000) * 0.0001f * 10000.0f);
    EXPECT_EQ(s.grey, (int)((s3 >> 8) % 110) + 70);
}

// Null reads as empty text. The two bytes of a UTF-8 accented letter lie above 0x7F and pass
// through unchanged, so the character is not broken up.
TEST(HomeUpper, AsciiOnly) {
    EXPECT_EQ(sk_menu::upper(nullptr), "");
    EXPECT_EQ(sk_menu::upper(""), "");
    EXPECT_EQ(sk_menu::upper("4:3 (Native)"), "4:3 (NATIVE)");
    EXPECT_EQ(sk_menu::upper("caf\xC3\xa9"), "CAF\xC3\xa9");
}

struct CursorCase {
    int count, start;
    bool up, down;
    int visible, cursor, scroll;
};

class HomeCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(HomeCursor, MovesWrapsAndScrolls) {
    const CursorCase &c = GetParam();
    // The page's cursor and scroll outlive a case; without this reset a scroll left at 2 could
    // carry over into the next one.
    sk_menu::set_cursor(sk_menu::Mods, 0);
    sk_menu::move_cursor(sk_menu::Mods, 0, false, false, 1);  // scroll back to 0
    sk_menu::set_cursor(sk_menu::Mods, c.start);
    sk_menu::move_cursor(sk_menu::Mods, c.count, c.up, c.down, c.visible);
    EXPECT_EQ(sk_menu::cursor(sk_menu::Mods), c.cursor);
    EXPECT_EQ(sk_menu::scroll(sk_menu::Mods), c.scroll);
}

// Scrolling moves just far enough to show the cursor: at row 8 with 7 visible rows the first one
// shown is 8 - 7 + 1 = 2. A start outside the rows is clamped, 9 to 3 and -3 to 0, and with no
// rows both numbers are 0.
INSTANTIATE_TEST_SUITE_P(Table, HomeCursor, ::testing::Values(
    CursorCase{5, 0, true, false, 5, 4, 0},     // up on the first: the last
    CursorCase{5, 4, false, true, 5, 0, 0},     // down on the last: the first
    CursorCase{12, 7, false, true, 7, 8, 2},    // row 8 of 12: rows 2..8 shown
    CursorCase{12, 8, true, true, 7, 8, 2},     // both: up then down
    CursorCase{4, 9, false, false, 7, 3, 0},    // a shrunk row set keeps the cursor inside
    CursorCase{4, -3, false, false, 7, 0, 0},
    CursorCase{0, 3, true, false, 7, 0, 0}));

class HomeFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        // There is no renderer backend here; with this flag ImGui bakes glyphs on demand instead
        // of expecting the font atlas to be built before NewFrame.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        info_.system_name = "PLAYSTATION";
        m_ = launcher_test_model(info_);
        sk_menu::clear_note();
    }
    void TearDown() override {
        // The note and the flags are global, so what one test sets would otherwise leak into the
        // next.
        sk_menu::clear_note();
        lui_home_flags() = LuiHomeFlags{};
        ImGui::DestroyContext(ctx_);
    }
    void begin(ImVec2 mouse, bool down) {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(640, 480);
        io.DeltaTime = 1.0f / 60.0f;
        io.AddMousePosEvent(mouse.x, mouse.y);
        io.AddMouseButtonEvent(0, down);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##home", nullptr, ImGuiWindowFlags_NoDecoration);
    }
    void end() {
        ImGui::End();
        ImGui::Render();
    }
    ImGuiContext *ctx_ = nullptr;
    ZorvekLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> m_;
};

// The bezel as the plain draw-list calls of its parts (one speck a filled square), against which
// the kit's drawing, with its shapes copied and its specks written as raw quads, must not differ.
void plain_bezel(ImDrawList *dl, float s, ImVec2 o) {
    // Maps the 640x480 design to pixels: at scale 2.25 and origin (240, 0) the point (4, 4) lands
    // on (249, 9).
    auto p = [&](float x, float y) { return ImVec2(o.x + x * s, o.y + y * s); };
    auto plate = [&](float x0, float y0, float x1, float y1, float r) {
        dl->AddRectFilledMultiColor(p(x0, y0), p(x1, y1), sk_menu::kBrass, sk_menu::kBrass, sk_menu::kBrassShadow,
                                    sk_menu::kBrassShadow);
        dl->AddRect(p(x0, y0), p(x1, y1), sk_menu::kOutline, r * s, 0, 1.2f * s);
    };
    auto screw = [&](float x, float y) {
        dl->AddCircleFilled(p(x, y), 2.6f * s, sk_menu::kOutline);
        dl->AddCircleFilled(p(x - 0.5f, y - 0.5f), 1.8f * s, sk_menu::kBrass);
    };
    dl->AddRectFilledMultiColor(p(4, 4), p(636, 476), sk_menu::kBronze, sk_menu::kBronze, sk_menu::kBrassShadow,
                                sk_menu::kBrassShadow);
    dl->AddRect(p(4, 4), p(636, 476), sk_menu::kOutline, 10 * s, 0, 2 * s);
    for (int i = 0; i < 5; ++i) {
        const float y = 70.0f + 72.0f * (float)i;
        plate(6, y, 20, y + 30, 2);
        screw(13, y + 7);
        screw(13, y + 23);
        plate(620, y, 634, y + 30, 2);
        screw(627, y + 7);
        screw(627, y + 23);
    }
    for (int i = 0; i < 35; ++i)
        dl->AddRectFilled(p(40.0f + 16.0f * (float)i, 458), p(49.0f + 16.0f * (float)i, 472), sk_menu::kOutline, 1.5f * s);
    dl->AddRectFilled(p(21, 31), p(619, 453), sk_menu::kOutline, 22 * s);
    dl->AddRectFilled(p(24, 34), p(616, 450), sk_menu::kScreenBlack, 20 * s);
    // The run needs the same frame count and use number as the kit's, or the specks would not
    // match. The area is 1.1 units short of the 592x416 screen, so a speck of that size at the far
    // edge still ends within 616 and 450.
    sk_menu::SpeckRun run = sk_menu::speck_run((uint32_t)ImGui::GetFrameCount(), 36362u, ImVec2(24, 34),
                                               ImVec2(590.9f, 414.9f));
    for (int i = 0; i < 2600; ++i) {
        const sk_menu::Speck k = sk_menu::next_speck(&run);
        const ImVec2 a = p(k.pos.x, k.pos.y);
        dl->AddRectFilled(a, ImVec2(a.x + 1.1f * s, a.y + 1.1f * s), IM_COL32(k.grey, k.grey, k.grey, 0x2E));
    }
    // Drawn after the screen because it overlaps the top edge: this plate reaches y 40, while the
    // screen starts at 34.
    plate(190, 10, 450, 40, 4);
    screw(197, 25);
    screw(443, 25);
    dl->AddRectFilled(p(206, 15), p(434, 35), sk_menu::kInsetBlack, 3 * s);
}

TEST_F(HomeFrames, TheBezelIsThePlainDrawingOfItsParts) {
    begin(ImVec2(-1, -1), false);
    ImDrawList *kit = ImGui::GetWindowDrawList();
    // Begin may already have put the window's own background into the list, so the comparison
    // starts at the sizes noted here.
    const int kv = kit->VtxBuffer.Size, ki = kit->IdxBuffer.Size;
    const unsigned kbase = kit->_VtxCurrentIdx;
    sk_menu::bezel(sk_menu::Gfx{kit, ImGui::GetFont(), 2.25f, ImVec2(240, 0)}, nullptr);
    ImGui::End();
    // A second window gives a second draw list in the same frame, so both drawings see the same
    // frame count and font texture. Draw-list coordinates are absolute, so where this window sits
    // does not matter.
    ImGui::Begin("##plain", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList *plain = ImGui::GetWindowDrawList();
    const int pv = plain->VtxBuffer.Size, pi = plain->IdxBuffer.Size;
    const unsigned pbase = plain->_VtxCurrentIdx;
    plain_bezel(plain, 2.25f, ImVec2(240, 0));
    ASSERT_EQ(kit->VtxBuffer.Size - kv, plain->VtxBuffer.Size - pv);
    ASSERT_EQ(kit->IdxBuffer.Size - ki, plain->IdxBuffer.Size - pi);
    int moved = 0, recoloured = 0, rewired = 0;
    for (int i = 0; i < kit->VtxBuffer.Size - kv; ++i) {
        const ImDrawVert &a = kit->VtxBuffer[kv + i], &b = plain->VtxBuffer[pv + i];
        moved += std::fabs(a.pos.x - b.pos.x) > 1e-3f || std::fabs(a.pos.y - b.pos.y) > 1e-3f;
        recoloured += a.col != b.col || a.uv.x != b.uv.x || a.uv.y != b.uv.y;
    }
    // Indices count from the start of each list, so each base is taken off first: 13 over base 10
    // equals 103 over base 100.
    for (int i = 0; i < kit->IdxBuffer.Size - ki; ++i)
        rewired += kit->IdxBuffer[ki + i] - kbase != plain->IdxBuffer[pi + i] - pbase;
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(recoloured, 0);
    EXPECT_EQ(rewired, 0);
    end();
}

TEST_F(HomeFrames, ADisabledRowHoversButNeverClicks) {
    bool clicked[2] = {}, hovered[2] = {};
    for (int f = 0; f < 3; ++f) {
        begin(ImVec2(100, 110), f == 1);
        const sk_menu::Gfx g{ImGui::GetWindowDrawList(), ImGui::GetFont(), 1.0f, ImVec2(0, 0)};
        // Both rows lie at y 100 under the same pointer, so only being enabled tells them apart.
        // Clicks are gathered with |= because one need not show in the last frame.
        clicked[0] |= sk_menu::row(g, 100, false, false, "OFF", "", &hovered[0]);
        clicked[1] |= sk_menu::row(g, 100, false, true, "ON", "", &hovered[1]);
        end();
    }
    EXPECT_TRUE(hovered[0]);
    EXPECT_FALSE(clicked[0]);
    EXPECT_TRUE(clicked[1]);
}

TEST_F(HomeFrames, VolumeStepsByFiveWithinItsRange) {
    const sk_menu::SettingRow &volume = *sk_menu::setting_row(6);
    ASSERT_STREQ(volume.label, "VOLUME");
    m_->settings.volume = 100;
    volume.adjust(m_.get(), +1);
    EXPECT_STREQ(volume.value(m_.get()), "100");
    m_->settings.volume = 3;
    volume.adjust(m_.get(), -1);
    EXPECT_STREQ(volume.value(m_.get()), "0");
    // Direction 0 steps up as well, here from 0 to 5. Before it, 100 + 5 stayed at 100 and 3 - 5
    // stopped at 0.
    volume.adjust(m_.get(), 0);
    EXPECT_EQ(m_->settings.volume, 5);
}

TEST_F(HomeFrames, ActionRowsIgnoreLeftAllSettingsOpensTheGenericPage) {
    const sk_menu::SettingRow &all = *sk_menu::setting_row(9);
    ASSERT_STREQ(all.label, "ALL SETTINGS");
    all.adjust(m_.get(), -1);
    EXPECT_FALSE(lui_home_flags().full_settings);
    all.adjust(m_.get(), 0);
    EXPECT_TRUE(lui_home_flags().full_settings);
    const sk_menu::SettingRow &layout = *sk_menu::setting_row(8);
    m_->view = LAUNCHER_VIEW_SETTINGS;
    layout.adjust(m_.get(), 0);
    EXPECT_EQ(m_->view, LAUNCHER_VIEW_CONTROLLER);
}

TEST_F(HomeFrames, StartWithoutADiscNotesItAndWithASetupHostOpensSetup) {
    begin(ImVec2(-1, -1), false);
    sk_menu::activate_home(m_.get(), 0);
    EXPECT_STREQ(sk_menu::note_text(), "SELECT A DISC IMAGE FIRST");
    end();
    // The model still has no disc; the setup host alone turns the same entry from a note into
    // opening setup.
    m_->host.setup_host_present = 1;
    sk_menu::activate_home(m_.get(), 0);
    EXPECT_EQ(m_->setup_active, 1);
    sk_menu::activate_home(m_.get(), 4);
    EXPECT_EQ(m_->result, 2);
}

TEST_F(HomeFrames, CaptureOrSetupEmptiesTheInput) {
    begin(ImVec2(-1, -1), false);
    EXPECT_TRUE(sk_menu::input_allowed(m_.get()));
    m_->capture_active = 1;
    EXPECT_FALSE(sk_menu::input_allowed(m_.get()));
    m_->capture_active = 0;
    m_->setup_active = 1;
    EXPECT_FALSE(sk_menu::input_allowed(m_.get()));
    m_->setup_active = 0;
    ImGui::OpenPopup("##any");
    ImGui::BeginPopup("##any");
    EXPECT_FALSE(sk_menu::input_allowed(m_.get()));
    ImGui::EndPopup();
    end();
}

// One themed frame with a key pressed (or none).
void key_frame(LauncherModel *m, ImGuiKey key) {
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    // The matching release is queued after Render and reaches ImGui in the next NewFrame, so the
    // key is down for a single frame.
    if (key != ImGuiKey_None) io.AddKeyEvent(key, true);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##home", nullptr, ImGuiWindowFlags_NoDecoration);
    sk_menu::draw(m, nullptr);
    ImGui::End();
    ImGui::Render();
    if (key != ImGuiKey_None) io.AddKeyEvent(key, false);
}

TEST_F(HomeFrames, KeysWalkHomeSettingsAndBackAndTheModsPageLetsGo) {
    sk_menu::set_cursor(sk_menu::Home, 0);
    m_->view = LAUNCHER_VIEW_DASHBOARD;
    key_frame(m_.get(), ImGuiKey_None);
    key_frame(m_.get(), ImGuiKey_DownArrow);
    key_frame(m_.get(), ImGuiKey_None);
    EXPECT_EQ(sk_menu::cursor(sk_menu::Home), 1);
    key_frame(m_.get(), ImGuiKey_Enter);
    EXPECT_EQ(m_->view, LAUNCHER_VIEW_SETTINGS);
    key_frame(m_.get(), ImGuiKey_None);
    m_->capture_active = 1;  // a capture waits for its key: Escape is not the page's
    key_frame(m_.get(), ImGuiKey_Escape);
    EXPECT_EQ(m_->view, LAUNCHER_VIEW_SETTINGS);
    m_->capture_active = 0;
    // This empty frame takes in the release of the first Escape, so that the second one counts as
    // a new press.
    key_frame(m_.get(), ImGuiKey_None);
    key_frame(m_.get(), ImGuiKey_Escape);
    EXPECT_EQ(m_->view, LAUNCHER_VIEW_DASHBOARD);
    ZorvekLauncherCModProvider provider{};
    // Points at a local, so it is set back to null at the end, before the fixture destroys the
    // model.
    m_->mod_provider = &provider;
    m_->view = LAUNCHER_VIEW_MODS;
    key_frame(m_.get(), ImGuiKey_None);
    key_frame(m_.get(), ImGuiKey_Escape);
    EXPECT_EQ(m_->view, LAUNCHER_VIEW_DASHBOARD);
    m_->mod_provider = nullptr;
}

// Only the mod that is both hidden and disabled is left out, so the total is 3 of 4; the hidden
// but enabled one counts in both numbers.
TEST(HomeMods, EnabledCountsAndHiddenDisabledOnesAreNotShown) {
    FakeModProvider p({{"p", "a", "A", 0, 1}, {"p", "b", "B", 0, 0}, {"p", "c", "C", 1, 0}, {"p", "d", "D", 1, 1}});
    int total = -1;
    EXPECT_EQ(sk_menu::enabled_mod_count(&p.table, &total), 2);
    EXPECT_EQ(total, 3);
    ZorvekLauncherCModProvider empty{};
    EXPECT_EQ(sk_menu::enabled_mod_count(&empty, &total), 0);
    EXPECT_EQ(total, 0);
}

}  // namespace
