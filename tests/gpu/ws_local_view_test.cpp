// The split-screen local view: the split recognised from the game's draw areas and aged at
// VBlank, the local half's layout and what it does to the visible region, the draw target and
// the divider, the projection-mode viewport width, and the manual view anchor; on a machine
// booted through its own start with a 320 x 240 display.
#include <gtest/gtest.h>

#include "cpu_state.h"
#include "gpu.h"
#include "psx_machine.h"
#include "psx_loadstore.h"
#include "psx_test_machine.h"
#include "psx_ws_sites.h"
#include "ws_engine.h"

namespace {

// A KSEG0 address in main RAM, used by the state gate test as the word that holds the game's state
// number.
constexpr uint32_t kState = 0x80001000;

// Each test drives the GPU through raw GP0 and GP1 words and then queries the widescreen layer. A
// split has to be produced by writing draw areas and then ticking VBlank, so tests go through
// frame_with() or its wrappers before they expect one.
class WsLocalView : public ::testing::Test {
protected:
    CPUState cpu{};
    // The test's own copy of the frame counter. frame_with() advances it together with the
    // machine's counter, so the two must not drift apart.
    uint32_t frame = 7000;
    void SetUp() override {
        // A failed boot ends SetUp here and gtest skips the test body, but TearDown still runs.
        ASSERT_TRUE(psx_test_boot(&cpu));
        gpu_write_gp1(0x08000001);   // 320 pixels wide
        // Horizontal range 0x260 to 0xC60 is 2560 video clocks, which at 8 clocks a pixel gives
        // the 320 pixels.
        gpu_write_gp1(0x06C60260);
        gpu_write_gp1(0x07046C10);
        gpu_write_gp1(0x03000000);   // display on
        gpu_write_gp0(0xE5000000);   // no draw offset
        psx_frame_count_set(frame);
        defaults();
    }
    // The settings are reached through free functions rather than the fixture, so they are put
    // back here as well, keeping one test's view out of the next.
    void TearDown() override { defaults(); }
    static void defaults() {
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_set_local_viewport_native_wide(0);
        gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
        gpu_ws_set_manual_view_anchor(0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
    }
    // Both corners are inclusive, so 0 to 159 is a 160-pixel half. The values go into the command
    // word unmasked and must lie within 0 to 1023. The rows are fixed at 0 to 239.
    static void draw_area(int left, int right) {
        gpu_write_gp0(0xE3000000 | (uint32_t)left);
        gpu_write_gp0(0xE4000000 | (uint32_t)right | 239u << 10);
    }
    // One frame: the draw areas given, then VBlank.
    void frame_with(std::initializer_list<std::pair<int, int>> areas) {
        // The areas must be written before the tick, because VBlank is where the halves seen are
        // given age 0 and the others grow older.
        for (const auto &a : areas) draw_area(a.first, a.second);
        gpu_vblank_tick();
        psx_frame_count_set(++frame);
    }
    void split_frame() { frame_with({{0, 159}, {160, 319}}); }
    // Frames enough for any split seen to age out.
    void forget() {
        // Nine frames without a draw area bring a half last seen at age 0 to age 9, one past the
        // limit of 8.
        for (int k = 0; k < 9; k++) frame_with({});
    }
    static int split() { return gpu_last_frame_vertical_split_screen(); }
    // The native-wide local view of slot at 16:9.
    void local_view(int slot) {
        // Mode 2 is the native-wide mode, whereas the projection-mode test uses 1. The split frame
        // comes last so that the view is complete when this returns.
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_local_viewport_native_wide(1);
        gpu_ws_set_netplay_local_viewport(1, slot);
        split_frame();
    }
};

TEST_F(WsLocalView, SplitHoldsWhileBothHalvesWereDrawAreasWithinEightFrames) {
    EXPECT_EQ(split(), 0) << "never seen";
    split_frame();
    int active = -1, left = -1, right = -1;
    gpu_vertical_split_debug(&active, &left, &right);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    for (int k = 1; k <= 9; k++) {
        // Drawing just the left half keeps its age at 0 while the right half's age counts up with
        // k, so the split ends on the ninth frame.
        frame_with({{0, 159}});
        gpu_vertical_split_debug(&active, &left, &right);
        EXPECT_EQ(right, k);
        EXPECT_EQ(active, k <= 8 ? 1 : 0) << k << " frames without the right half";
    }
    frame_with({{160, 319}});
    EXPECT_EQ(split(), 1) << "the left half is 1 frame old, the right one new";
}

TEST_F(WsLocalView, HalvesAreRecognisedWithinTheTolerance) {
    // t = W / 32 above 287 pixels, else 8; the halves meet at X W / 2.
    struct Case { uint32_t gp1; int left_end; int want; };
    // At 320 the tolerance is 10 around 160: an end of 169 has its edge at 170 and fits, while 170
    // has it at 171 and does not. At 256 it is 8 around 128: 119 gives 120 and fits, while 118
    // gives 119 and does not.
    for (const Case c : {Case{0x08000001, 148, 0}, Case{0x08000001, 150, 1}, Case{0x08000001, 169, 1},
                         Case{0x08000001, 170, 0}, Case{0x08000000, 118, 0}, Case{0x08000000, 119, 1},
                         Case{0x08000000, 135, 1}, Case{0x08000000, 136, 0}}) {
        gpu_write_gp1(c.gp1);
        const int w = c.gp1 & 1 ? 320 : 256;
        // Ages out the previous case's split, which could otherwise still count within its eight
        // frames and hide a rejected half.
        forget();
        frame_with({{0, c.left_end}, {w / 2, w - 1}});
        EXPECT_EQ(split(), c.want) << "width " << w << ", left half ending at " << c.left_end;
    }
    forget();
    // The display is still 256 wide from the last case, so the halves would have to meet near 128,
    // not 160. The one-pixel area is a further non-match.
    frame_with({{0, 159}, {160, 319}, {10, 10}});
    EXPECT_EQ(split(), 0) << "a 256-wide display: neither half fits";
}

TEST_F(WsLocalView, DisplaySizeChangeResetsTheAges) {
    split_frame();
    ASSERT_EQ(split(), 1);
    gpu_write_gp1(0x08000000);   // 256 pixels
    // Just the left half is drawn at the new width. Had the old ages survived, the right half
    // would be 1 frame old and the split would still hold.
    frame_with({{0, 127}});
    int left = -1, right = -1;
    gpu_vertical_split_debug(nullptr, &left, &right);
    EXPECT_EQ(left, 0);
    // 255 is the age reported for a half that has not been seen since the reset.
    EXPECT_EQ(right, 255) << "the right half must be seen again at the new size";
    EXPECT_EQ(split(), 0);
    frame_with({{0, 127}, {128, 255}});
    EXPECT_EQ(split(), 1);
}

TEST_F(WsLocalView, StateGateLimitsTheSplitToGameplayStates) {
    const uint32_t values[2] = {3, 4};
    gpu_ws_set_local_viewport_state_gate(kState, values, 2);
    psx_write_word(kState, 2);
    split_frame();
    EXPECT_EQ(split(), 0);
    // No frame passes between this write and the query, so the gate is read when the split is
    // asked for. The halves were also recorded while the gate was closed.
    psx_write_word(kState, 4);
    EXPECT_EQ(split(), 1);
    // The null list decides here, even though the count is 5.
    gpu_ws_set_local_viewport_state_gate(kState, nullptr, 5);
    psx_write_word(kState, 2);
    EXPECT_EQ(split(), 1) << "no values: the gate is cleared";
}

TEST_F(WsLocalView, LocalHalfBecomesTheVisibleRegionAndItsWideSurface) {
    struct Case { int slot; int left_x; };
    for (const Case c : {Case{1, 160}, Case{0, 0}}) {
        local_view(c.slot);
        int lx = -1, half = -1, local = -1, per = -1;
        ASSERT_EQ(ws_local_viewport_layout(&lx, &half, &local, &per), 1) << "slot " << c.slot;
        EXPECT_EQ(lx, c.left_x);
        EXPECT_EQ(half, 160);
        // 320 pixels widened from 4:3 to 16:9 is 320 x 4/3 = 426.67, cut to 426. The 160-pixel
        // half sits in its middle, leaving (426 - 160) / 2 = 133 on each side.
        EXPECT_EQ(local, 426);
        EXPECT_EQ(per, 133);
        EXPECT_EQ(ws_disp_w(), 160);
        EXPECT_EQ(ws_disp_x(), c.left_x);
        EXPECT_EQ(ws_nw_configured_offset(), 133);
        EXPECT_EQ(ws_nw_present_width(), 426);
        EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
        EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), c.left_x);
        EXPECT_EQ(gpu_ws_present_native_43(), 0) << "a split local view is gameplay showing the world";
        int x = -1;
        draw_area(c.left_x, c.left_x + 159);
        EXPECT_EQ(ws_local_viewport_draw_target(&x), 1);
        EXPECT_EQ(x, c.left_x);
        // Mirrors the local half: for left_x 160 this is 0 to 159, and for left_x 0 it is 160 to
        // 319.
        draw_area(160 - c.left_x, 319 - c.left_x);
        EXPECT_EQ(ws_local_viewport_draw_target(&x), 0) << "the other player's half";
    }
}

TEST_F(WsLocalView, WithoutTheLocalViewTheDisplayIsWhole) {
    struct Case { const char *what; int num, den, mode, enable; bool split; };
    // Each case takes away one condition of the local view and keeps the others, so a layout that
    // still appears points at the condition being ignored.
    for (const Case c : {Case{"no split", 16, 9, 2, 1, false}, Case{"4:3", 4, 3, 2, 1, true},
                         Case{"projection mode", 16, 9, 1, 1, true}, Case{"off", 16, 9, 2, 0, true}}) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        gpu_ws_set_netplay_local_viewport(c.enable, 1);
        // Needed before the cases that want no split, and it also makes the later ones start from
        // unseen halves.
        forget();
        if (c.split) split_frame();
        EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0) << c.what;
        EXPECT_EQ(ws_disp_w(), 320) << c.what;
        EXPECT_EQ(ws_disp_x(), 0) << c.what;
        EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0) << c.what;
    }
    local_view(1);
    // Bit 4 selects 24-bit colour and the width bits still say 320, so colour depth is the one
    // thing changed from a working local view.
    gpu_write_gp1(0x08000011);   // 24-bit colour
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0) << "a 24-bit display";
}

TEST_F(WsLocalView, ProjectionModeWidensTheHalfViewportWidth) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_netplay_local_viewport(1, 0);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160u) << "no split yet";
    split_frame();
    struct Case { uint32_t width, want; };
    // 160 x 4/3 is 213.3 and the result is 214, so it is not cut down as the 426 layout is. 150 is
    // not the half width and passes through, as do 0 and 0xFFFFFF60, which is -160 when read as
    // signed.
    for (const Case c : {Case{160, 214}, Case{150, 150}, Case{0, 0}, Case{0xFFFFFF60u, 0xFFFFFF60u}})
        EXPECT_EQ(psx_ws_local_viewport_width(c.width), c.want) << c.width;
    gpu_ws_set_netplay_local_viewport(0, 0);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160u) << "local viewport off";
}

TEST_F(WsLocalView, DividerIsAnOpaqueBlackLineDownTheMiddle) {
    local_view(1);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // The height is taken from the display itself, so the cases for reaching or missing the bottom
    // hold for whatever range SetUp programmed.
    const int h = (int)d.visible_height;
    ASSERT_GT(h, 0);
    struct Case { const char *what; int x0, y0, x1, y1; uint32_t colour; int semi; int want; };
    // x1 and y1 are exclusive: 160 to 161 is one pixel wide. A bar may be two pixels wide and run
    // past the bottom, but three pixels is refused.
    const Case cases[] = {
        {"black line at the centre", 160, 0, 161, h, 0, 0, 1},
        {"a 2-pixel bar", 159, 0, 161, h + 4, 0, 0, 1},
        {"grey", 160, 0, 161, h, 0x4210, 0, 0},
        {"semi-transparent", 160, 0, 161, h, 0, 1, 0},
        {"starting below the top", 160, 1, 161, h, 0, 0, 0},
        {"short of the bottom", 160, 0, 161, h - 1, 0, 0, 0},
        {"left of the centre", 150, 0, 151, h, 0, 0, 0},
        {"too wide", 158, 0, 161, h, 0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ws_local_viewport_divider(c.x0, c.y0, c.x1, c.y1, c.colour, c.semi), c.want) << c.what;
    // The divider's coordinates are taken before the draw offset: 150 + 10 = 160, so the line
    // refused above as left of the centre is now accepted.
    gpu_write_gp0(0xE5000000 | 10u);   // draw offset X 10
    EXPECT_EQ(ws_local_viewport_divider(150, 0, 151, h, 0, 0), 1) << "the offset moves the line to the centre";
    // The offset goes back to 0 first, so the refusal below can come just from the local view
    // being off.
    gpu_write_gp0(0xE5000000);
    gpu_ws_set_netplay_local_viewport(0, 1);
    EXPECT_EQ(ws_local_viewport_divider(160, 0, 161, h, 0, 0), 0) << "without the local view";
}

TEST_F(WsLocalView, ManualViewAnchorShiftsWithinTheExtension) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    // Taken before an anchor is set, as the baseline for both margin checks below.
    const int plain_margin = psx_ws_x_margin();
    struct Case { int shift; WsView want; };
    // The extension is 426 - 320 = 106 pixels, 53 a side, and a shift moves pixels from right to
    // left. -20 gives 53 - 20 = 33 and 53 + 20 = 73, while 500 and -99 are clamped to 53 and -53.
    for (const Case c : {Case{500, {106, 0, 53, 0, 0}}, Case{-20, {33, 73, -20, 0, 0}}, Case{-99, {0, 106, -53, 0, 0}}}) {
        gpu_ws_set_manual_view_anchor(1, c.shift);
        ASSERT_EQ(ws_view_enabled(), 1);
        WsView v{};
        ws_view_current(&v);
        EXPECT_EQ(v.extra_left, c.want.extra_left) << c.shift;
        EXPECT_EQ(v.extra_right, c.want.extra_right) << c.shift;
        EXPECT_EQ(v.shift, c.want.shift) << c.shift;
    }
    EXPECT_EQ(psx_ws_x_margin(), 2 * plain_margin) << "the view can move the whole extension to one side";
    // Moves the machine's counter without setting the anchor again, so the last view becomes stale
    // and the extension falls back to an even 53 a side.
    psx_frame_count_set(frame + 2);
    WsView v{};
    ws_view_current(&v);
    EXPECT_EQ(v.shift, 0) << "a view two frames old is not current";
    EXPECT_EQ(v.extra_left, 53);
    gpu_ws_set_manual_view_anchor(0, 0);
    EXPECT_EQ(ws_view_enabled(), 0);
    EXPECT_EQ(psx_ws_x_margin(), plain_margin);
}

}  // namespace
