// 2D background streaming: the host packet arena, the camera-tracked view and the layer views,
// the streaming-site evaluators, the ring refill with its check over a small tile world in main
// RAM, and guest tables that point at garbage; on a machine booted through its own start with a
// 320 x 240 display in native-wide 16:9 (53 pixels a side).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../debug/debug_command_run.h"
#include "cpu_state.h"
#include "gpu.h"
#include "psx_clock.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_test_machine.h"
#include "ws_bg2d.h"
#include "ws_engine.h"

namespace {

constexpr uint32_t kLayer = 0x80020000, kRing = 0x80030000, kMapSize = 0x80040000, kStride = 0x80040004;
constexpr uint32_t kMap = 0x80041000, kTiles = 0x80050000;
constexpr uint32_t kCam = 0x80060000, kMin = 0x80060002, kMax = 0x80060004, kActive = 0x80060006;

void layout(uint32_t layer_base, uint32_t ring_base, uint32_t layers) {
    const uint32_t v[8] = {layer_base, ring_base, kMapSize, kStride, 64, layers, 84, 1500};
    gpu_ws_bg2d_configure(v);
}

bool same(const WsView &a, const WsView &b) {
    return a.extra_left == b.extra_left && a.extra_right == b.extra_right && a.shift == b.shift &&
           a.pad_left == b.pad_left && a.pad_right == b.pad_right;
}
std::string text(const WsView &v) {
    return "{" + std::to_string(v.extra_left) + ", " + std::to_string(v.extra_right) + ", " + std::to_string(v.shift) +
           ", " + std::to_string(v.pad_left) + ", " + std::to_string(v.pad_right) + "}";
}

class WsBg2d : public ::testing::Test {
protected:
    CPUState cpu{};
    uint32_t frame = 0;
    void SetUp() override {
        static uint32_t s_frame = 12000;   // each test its own frames: the refill runs once per frame
        frame = s_frame += 100;
        ASSERT_TRUE(psx_test_boot(&cpu));
        gpu_write_gp1(0x08000001);   // 320 pixels wide
        gpu_write_gp1(0x06C60260);
        gpu_write_gp1(0x07046C10);
        gpu_write_gp1(0x03000000);
        psx_frame_count_set(frame);
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
        layout(kLayer, kRing, 1);
    }
    void TearDown() override {
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_set_manual_view_anchor(0, 0);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_set_view_bounds_override(0, 0, 0);
        const uint32_t defaults[8] = {0x800971F8, 0x800A21B8, 0x800CD338, 0x8008EC10, 64, 3, 84, 1000};
        gpu_ws_bg2d_configure(defaults);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
    }
    void next_frame() { psx_frame_count_set(++frame); }
    // Layer 0's record: scroll, extent in 256-pixel blocks, no parent.
    static void record(int sx, int sy, int first, int last) {
        psx_write_half(kLayer + 10, (uint32_t)sx & 0xFFFF);
        psx_write_half(kLayer + 14, (uint32_t)sy & 0xFFFF);
        psx_write_byte(kLayer + 77, (uint32_t)first);
        psx_write_byte(kLayer + 78, (uint32_t)last);
        psx_write_byte(kLayer + 82, 0x80);
    }
    // A map 4 blocks wide and 2 high (block r, c numbered r * 4 + c + 1), each tile cell
    // numbered b * 256 + t * 16 + u.
    static void world() {
        psx_write_byte(kMapSize, 4);
        psx_write_half(kStride, 64);
        psx_write_word(0x1F800004, kMap);
        psx_write_word(0x1F800008, kTiles);
        for (uint32_t r = 0; r < 2; r++)
            for (uint32_t c = 0; c < 4; c++) psx_write_byte(kMap + r * 4 + c, r * 4 + c + 1);
        for (uint32_t b = 0; b < 9; b++)
            for (uint32_t t = 0; t < 16; t++)
                for (uint32_t u = 0; u < 16; u++) psx_write_half(kTiles + b * 512 + t * 32 + u * 2, b * 256 + t * 16 + u);
    }
    static uint32_t ring(int row, int col) { return psx_read_half(kRing + (uint32_t)row * 128 + (uint32_t)col * 2); }
};

TEST_F(WsBg2d, HostArenaAndItsPackets) {
    gpu_ws_bg2d_set_host_arena(0x80100010, 4096);
    EXPECT_EQ(ws_bg2d_state().g_bg2d_host_size, 0) << "not 32-byte aligned";
    gpu_ws_bg2d_set_host_arena(0x80100000, 16);
    EXPECT_EQ(ws_bg2d_state().g_bg2d_host_size, 0) << "smaller than a slot";
    gpu_ws_bg2d_set_host_arena(0x80100000, 4096);
    EXPECT_EQ(ws_bg2d_state().g_bg2d_host_base, 0x00100000u);
    EXPECT_EQ(ws_bg2d_state().g_bg2d_host_size, 4096);
    psx_write_word(0x8010003C, 0x80000000u | 0x51544247u);
    struct Case {
        uint32_t command;
        uint32_t slot;
    };
    for (const Case c : {Case{0x00100024, 0x00100020}, Case{0x00100028, 0}, Case{0x00100004, 0}}) {
        gpu_set_gp0_source(c.command);
        gpu_write_gp0(0x60FFFFFF);
        gpu_set_gp0_source(c.command + 4);
        gpu_write_gp0(0x00100010);
        gpu_set_gp0_source(c.command + 8);
        gpu_write_gp0(0x00100010);
        EXPECT_EQ(ws_bg2d_host_packet(), c.slot) << std::hex << c.command;
    }
}

// The camera-tracked view with a reveal of 53 a side: pushed toward the side with level left,
// the rest as equal pads; a camera outside a scrolling scene gets the symmetric view.
TEST_F(WsBg2d, CameraViewFollowsTheLevelBounds) {
    gpu_ws_set_view_anchor(kCam, kMin, kMax, kActive);
    struct Case {
        int lo, hi, cam, active;
        WsView want;
    };
    const Case cases[] = {{0, 1000, 500, 1, {53, 53, 0, 0, 0}},
                          {0, 1000, 10, 1, {10, 96, -43, 0, 0}},
                          {0, 30, 10, 1, {10, 20, -5, 38, 38}},
                          {0, 1000, 10, 0, {53, 53, 0, 0, 0}}};
    for (const Case &c : cases) {
        psx_write_half(kMin, (uint32_t)c.lo);
        psx_write_half(kMax, (uint32_t)c.hi);
        psx_write_half(kCam, (uint32_t)c.cam);
        psx_write_byte(kActive, (uint32_t)c.active);
        ws_view_sample();
        WsView v;
        ws_view_current(&v);
        EXPECT_TRUE(same(v, c.want)) << c.lo << ".." << c.hi << " cam " << c.cam << ": " << text(v);
    }
    // The bounds override stands in for the guest's bounds.
    gpu_ws_set_view_bounds_override(1, 0, 30);
    psx_write_half(kMax, 1000);
    psx_write_byte(kActive, 1);
    ws_view_sample();
    WsView v;
    ws_view_current(&v);
    EXPECT_TRUE(same(v, WsView{10, 20, -5, 38, 38})) << text(v);
}

// A layer narrower than the wide picture is centred in it with pads (only with a host arena); a
// wide layer's view is held inside its extent.
TEST_F(WsBg2d, LayerViewsKeepToTheLayersExtent) {
    gpu_ws_set_manual_view_anchor(1, 0);
    gpu_ws_bg2d_begin_view_layer(0, 0x80070000, 1);
    WsView v;
    record(0, 0, 0, 0);
    ws_bg2d_layer_view(&v, 0);
    EXPECT_TRUE(same(v, WsView{53, 53, 0, 0, 0})) << "no host arena: " << text(v);
    gpu_ws_bg2d_set_host_arena(0x80100000, 4096);
    ws_bg2d_layer_view(&v, 0);
    EXPECT_TRUE(same(v, WsView{0, 0, 32, 85, 85})) << text(v);
    gpu_ws_bg2d_set_host_arena(0, 0);
    record(10, 0, 0, 3);
    ws_bg2d_layer_view(&v, 0);
    EXPECT_TRUE(same(v, WsView{10, 96, -43, 0, 0})) << text(v);
    ws_bg2d_layer_view(&v, 1);
    EXPECT_TRUE(same(v, WsView{53, 53, 0, 0, 0})) << "a layer not marked independent: " << text(v);
    gpu_ws_bg2d_end_view_layer(0, 0x80070100);
    EXPECT_EQ(ws_bg2d_state().ws_view_layer, -1);
    EXPECT_TRUE(same(ws_bg2d_state().ws_view_layers[0].view, WsView{10, 96, -43, 0, 0}));
    EXPECT_EQ(ws_bg2d_state().ws_view_layers[0].lo, 0x00070000u);
    EXPECT_EQ(ws_bg2d_state().ws_view_layers[0].hi, 0x00070100u);
}

// The streaming sites with the view {53, 53, 0, 0, 0}: four 16-pixel columns revealed a side.
TEST_F(WsBg2d, EvaluatorsWidenByTheRevealedColumns) {
    struct Case {
        const char *name;
        int32_t generic, fitted, want;
    };
    const Case cases[] = {
        {"stream right", psx_ws_bg2d_stream_right(320), psx_ws_qelt_bg_stream_right(320), 384},
        {"start x", psx_ws_bg2d_startx(0), psx_ws_qelt_bg_startx(0), -64},
        {"stream left", psx_ws_bg2d_stream_left(0), psx_ws_qelt_bg_stream_left(0), -64},
        {"columns", psx_ws_bg2d_cols(21), psx_ws_qelt_bg_cols(21), 29},
        {"start column", psx_ws_bg2d_startcol(2, 63), psx_ws_qelt_bg_startcol(2), 62},
        {"under cap", psx_ws_bg2d_undercap(1200, 1000), psx_ws_qelt_bg_undercap(1200), 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.generic, c.want) << c.name;
        EXPECT_EQ(c.fitted, c.want) << c.name;
    }
    EXPECT_EQ(ws_bg2d_state().g_bg2d_native_cols, 21);
    EXPECT_EQ(psx_ws_qelt_bg_bufbase(0x80123450), 0x80123450u);
    // At 4:3 nothing is revealed and every site keeps the game's value.
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_qelt_bg_undercap(1200), 0);
    EXPECT_EQ(psx_ws_bg2d_startcol(2, 63), 2);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
    EXPECT_EQ(psx_ws_bg2d_stream_right(320), 320);
}

// The refill writes every column the widened view needs from the tile maps; the check then
// finds every cell it compares equal, and a cell changed behind its back.
TEST_F(WsBg2d, RefillFillsTheRingAndTheCheckAgrees) {
    world();
    record(40, 32, 0, 3);
    for (int r = 0; r < 32; r++) psx_write_half(kRing + (uint32_t)r * 128 + 62 * 2, 0xFFFF);
    psx_ws_bg2d_cols(21);   // the once-per-frame refill
    // Columns -4..24 at X 40 + 16 c: the two left of the map are cleared, not counted.
    EXPECT_EQ(gpu_ws_qelt_refill_cols(), 27u);
    EXPECT_EQ(ring(1, 2), 1u * 256 + 1 * 16 + 2) << "X 40, row 1: block 1, tile row 1, column 2";
    EXPECT_EQ(ring(16, 2), 5u * 256 + 0 * 16 + 2) << "row 16 reaches block row 1";
    EXPECT_EQ(ring(1, 62), 0u) << "X -24 is left of the map";
    EXPECT_EQ(ring(0, 62), 0xFFFFu) << "rows outside the 18 are not touched";
    int32_t bad = -1;
    EXPECT_EQ(gpu_ws_qelt_validate(&bad), 21u * 18);
    EXPECT_EQ(bad, 0);
    psx_write_half(kRing + 1 * 128 + 2 * 2, 7);
    EXPECT_EQ(gpu_ws_qelt_validate(&bad), 21u * 18);
    EXPECT_EQ(bad, 1);
    // Once per frame: the same frame does not refill again; the next does.
    psx_ws_bg2d_cols(21);
    EXPECT_EQ(ring(1, 2), 7u);
    next_frame();
    psx_ws_qelt_bg_startcol(2);
    EXPECT_EQ(ring(1, 2), 1u * 256 + 1 * 16 + 2);
    gpu_ws_qelt_set_freshfix(0);
    EXPECT_EQ(gpu_ws_qelt_freshfix_get(), 0);
    psx_write_half(kRing + 1 * 128 + 2 * 2, 7);
    next_frame();
    psx_ws_bg2d_cols(21);
    EXPECT_EQ(ring(1, 2), 7u) << "refill switched off";
    gpu_ws_qelt_set_freshfix(1);
}

// The debug row switches the refill and runs the check on request; without "validate" it
// reports no check (total 0, bad -1).
TEST_F(WsBg2d, DebugRowSwitchesTheRefillAndRunsTheCheck) {
    world();
    record(40, 32, 0, 3);
    psx_ws_bg2d_cols(21);
    psx_write_half(kRing + 1 * 128 + 2 * 2, 7);   // one cell changed behind the check's back
    struct Row {
        const char *request, *reply;
    };
    const Row rows[] = {
        {"{\"id\":1}", "{\"id\":1,\"ok\":true,\"freshfix\":1,\"last_refill_cols\":27,\"validate_total\":0,\"validate_bad\":-1}"},
        {"{\"id\":2,\"validate\":1}",
         "{\"id\":2,\"ok\":true,\"freshfix\":1,\"last_refill_cols\":27,\"validate_total\":378,\"validate_bad\":1}"},
        {"{\"id\":3,\"on\":0}", "{\"id\":3,\"ok\":true,\"freshfix\":0,\"last_refill_cols\":27,\"validate_total\":0,\"validate_bad\":-1}"},
        {"{\"id\":4,\"on\":-1,\"validate\":0}",
         "{\"id\":4,\"ok\":true,\"freshfix\":0,\"last_refill_cols\":27,\"validate_total\":0,\"validate_bad\":-1}"},
        {"{\"id\":5,\"on\":1}", "{\"id\":5,\"ok\":true,\"freshfix\":1,\"last_refill_cols\":27,\"validate_total\":0,\"validate_bad\":-1}"},
    };
    for (const Row &r : rows) EXPECT_EQ(debug_run_line("qelt_freshfix", r.request), r.reply) << r.request;
    gpu_ws_qelt_set_freshfix(0);
    next_frame();
    EXPECT_NE(debug_run_line("qelt_freshfix", "{\"id\":6,\"on\":1}").find("\"freshfix\":1,"), std::string::npos);
    psx_ws_bg2d_cols(21);
    EXPECT_EQ(ring(1, 2), 1u * 256 + 1 * 16 + 2) << "the refill it switched on runs";
}

// A garbage column count and layer tables in I/O space: the walk stays within the ring and
// stores to main RAM only, so no device register changes (the ring would cover the interrupt,
// DMA and timer registers).
TEST_F(WsBg2d, GarbageTablesTouchNoDevice) {
    psx_write_word(0x1F801074, 0x5);   // interrupt mask
    const uint32_t regs[] = {0x1F801074, 0x1F8010F0, 0x1F8010A8, 0x1F801104, 0x1F801108};
    std::vector<uint32_t> before;
    for (uint32_t r : regs) before.push_back(psx_read_word(r));
    psx_write_word(0x1F800004, kMap);
    psx_write_word(0x1F800008, kTiles);
    psx_write_byte(kMapSize, 4);
    // Ring row 0 starts at the interrupt registers; the layer records are I/O too (read as 0).
    layout(0x1F801000, 0x1F800FF8, 0x7FFFFFFF);
    psx_ws_bg2d_cols(0x7FFFFFFF);
    EXPECT_LE(gpu_ws_qelt_refill_cols(), 8u * 64);
    int32_t bad = 0;
    EXPECT_LE(gpu_ws_qelt_validate(&bad), 8u * 64 * 18);
    for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(psx_read_word(regs[i]), before[i]) << std::hex << regs[i];
}

}  // namespace
