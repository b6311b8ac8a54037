// The draw path around the primitives: vertex decoding, precise and perspective preparation,
// sprite quads, the widened drawing-area bounds, the textured-rectangle squeeze and repeats,
// and the draw-path switches. Widescreen paths are driven through the engine stand-in's
// settings; precise geometry through the scriptable fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu.h"
#include "gpu_draw_options.h"
#include "gpu_fake_backend.h"
#include "gpu_internal.h"
#include "pgxp_fake.h"
#include "psx_cycle_freeze.h"
#include "ws_engine.h"

namespace {

using Calls = std::vector<std::string>;
// The address the test packets appear to come from. Data for word n is registered under kPacket +
// 4 * n, so scripted vertices must use the same arithmetic to be found.
constexpr uint32_t kPacket = 0x00040000;

// Masking both halves to 16 bits keeps a negative X from overwriting Y.
uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)(y & 0xFFFF) << 16; }

// Native-wide 16:9 on the 320-pixel display (53 pixels each side), every frame a widened one.
void native_wide_16_9(void) {
    // 320 pixels at 4:3 widen to 320 * 4 / 3 = 426 whole pixels at 16:9, which leaves 106 extra,
    // or 53 on each side.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
}

// These settings are globals that outlive a test, so the fixture puts each one back to plain 4:3
// with no corrections. Vertex and projection data come from the fake, which starts empty.
class DrawPath : public ::testing::Test {
protected:
    void SetUp() override {
        pgxp_fake_reset();
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        ws_fb_n = 0;
        ws_xnum = ws_xden = 1;
        ws_hud_sprt = 0;
        psx_mod_set_native_wide_projection_correction(0);
        gpu_texture_correction_set(0);
        fake_backend_install();
        // Set after the install, since the display width must survive into the test: the 53-pixel
        // margins and the squeeze positions are worked out for 320 pixels.
        gpu_write_gp1(0x08000001);   // 320 pixels wide
        ws_clear_frame_tag_tables();
        area(0, 0, 1023, 511);
        // Cleared last, so that the mode and area writes above do not appear in what a test
        // compares.
        g_fake_calls.clear();
    }
    // Running the setup again returns the globals to neutral, so a widescreen test cannot affect
    // whichever test follows it.
    void TearDown() override { SetUp(); }
    // Takes inclusive corners. Both words are written together, so a test never runs with one new
    // and one old corner.
    void area(int l, int t, int r, int b) {
        gpu_write_gp0(0xE3000000 | (uint32_t)l | (uint32_t)t << 10);
        gpu_write_gp0(0xE4000000 | (uint32_t)r | (uint32_t)b << 10);
    }
    // Writes a packet as if DMA delivered it from kPacket.
    void packet(const std::vector<uint32_t> &words) {
        // The address has to be set before each word, because it is looked up while that word is
        // handled.
        for (size_t i = 0; i < words.size(); i++) {
            gpu_set_gp0_source(kPacket + 4 * (uint32_t)i);
            gpu_write_gp0(words[i]);
        }
        // Detaches the source again, so words a test writes directly are not taken for part of
        // this packet.
        gpu_set_gp0_source(0xFFFFFFFF);
    }
    static Calls draws() { return fake_calls_matching({"draw_"}); }
};

TEST_F(DrawPath, VertexWordsDecodeAsElevenBits) {
    // Bit 10 is the sign and higher bits are ignored: 0x400 is -1024, 0x3FF is the largest value,
    // 1023, and 0x500 is 1280 - 2048 = -768.
    struct Case { uint32_t word; int x, y; } cases[] = {
        {0x07FF0400, -1024, -1}, {0x000003FF, 1023, 0}, {0x04000000, 0, -1024}, {0x00000500, -768, 0}};
    for (const Case &c : cases) {
        int x, y;
        parse_vertex(c.word, &x, &y);
        EXPECT_EQ(x, c.x) << std::hex << c.word;
        EXPECT_EQ(y, c.y) << std::hex << c.word;
    }
}

// The same vertex word reads as 1280 or -768 depending on the packet's tag and the display mode,
// because a widened world scene needs positions beyond the 11-bit range.
TEST_F(DrawPath, WorldTaggedPacketInNativeWideTakesSixteenBitX) {
    native_wide_16_9();
    g_gpu.gp0_cmd_source_addr = kPacket;
    // The role is filed under the address one word ahead of the command. That key also picks the
    // slot: 0x3FFFC >> 2 is 0xFFFF, which masks to the last slot, 0xFFF.
    const uint32_t key = kPacket - 4;
    // The entry carries the current frame number, so it has to be written after the last frame
    // change to count as fresh.
    ws_primitive_roles[((key >> 2)) & 0xFFF] = WsPrimitiveRole{key, gpu_frame_number(), 0, 1};
    int x, y;
    parse_vertex(0x00000500, &x, &y);
    EXPECT_EQ(x, 1280);
    // The tag is still in place, but at 4:3 it must have no effect and the 11-bit reading returns.
    gpu_ws_configure(4, 3, 0, 0, 0);
    parse_vertex(0x00000500, &x, &y);
    EXPECT_EQ(x, -768);
    g_gpu.gp0_cmd_source_addr = GP0_NO_SOURCE;
}

// With correction on but no vertex registered, the state call must still go out with its flag at
// 0, so the back end uses the integer positions.
TEST_F(DrawPath, TriangleWithoutPreciseDataReachesBackEndUnflagged) {
    g_pgxp_fake.geometry_correction = 1;
    packet({0x20000000, xy(0, 0), xy(10, 0), xy(0, 10)});
    Calls c = fake_calls_matching({"set_precise_triangle"});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], "set_precise_triangle(0,0,0,0,0,0,0)");
    EXPECT_EQ(g_pgxp_fake.triangles, std::vector<int>{0});
}

// Positions are 16.16 fixed point. The registered vertex is (10.5, 20), and the drawing offset (5,
// 3) must be added to it too, giving (15.5, 23). The other two vertices have no precise data and
// fall back to their packet integers plus the same offset, such as 40 + 5 = 45.
TEST_F(DrawPath, PreciseVertexCarriesTheCallersDisplacement) {
    g_pgxp_fake.geometry_correction = 1;
    g_pgxp_fake.vertices.push_back({kPacket + 4, 2, (10 << 16) + 0x8000, 20 << 16, 100, 0, 0, 0});
    gpu_write_gp0(0xE5000000 | 3u << 11 | 5u);   // offset (5, 3)
    packet({0x20000000, xy(10, 20), xy(40, 20), xy(10, 50)});
    Calls c = fake_calls_matching({"set_precise_triangle"});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], "set_precise_triangle(1," + std::to_string((15 << 16) + 0x8000) + "," + std::to_string(23 << 16) +
                        "," + std::to_string(45 << 16) + "," + std::to_string(23 << 16) + "," +
                        std::to_string(15 << 16) + "," + std::to_string(53 << 16) + ")");
}

TEST_F(DrawPath, SaturatedVertexIsRestoredInNativeWide) {
    native_wide_16_9();
    psx_mod_set_native_wide_projection_correction(1);
    // 1100.5 in 16.16, beyond the 1023 at which the packet's X is saturated. The restored position
    // must use this value, or the triangle's edge would bend inwards in the margin.
    const int precise_x = (1100 << 16) + 0x8000;
    g_pgxp_fake.vertices.push_back({kPacket + 4, 0, 0, 0, 0, 5, precise_x, 1});
    packet({0x20000000, xy(1023, 5), xy(900, 5), xy(900, 40)});
    Calls c = fake_calls_matching({"set_precise_triangle"});
    ASSERT_EQ(c.size(), 1u);
    // Searching from position 0 only makes this a prefix test: just the flag and the first X are
    // checked.
    EXPECT_EQ(c[0].rfind("set_precise_triangle(1," + std::to_string(precise_x) + ",", 0), 0u) << c[0];
    uint64_t restored = 0;
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(&restored), 1);
    EXPECT_EQ(restored, 1u);
}

// Inverse depths are scaled so that the nearest vertex gets 1. Depths 100, 200 and 400 give 1,
// 100/200 = 0.5 and 100/400 = 0.25.
TEST_F(DrawPath, TextureCorrectionNormalisesInverseDepths) {
    gpu_texture_correction_set(1);
    const uint16_t depth[3] = {100, 200, 400};
    // In a textured triangle the positions are words 1, 3 and 5, with texture words between them.
    const int word[3] = {1, 3, 5};
    for (int k = 0; k < 3; k++) g_pgxp_fake.vertices.push_back({kPacket + 4u * word[k], 0, 0, 0, 0, 0, 0, depth[k]});
    packet({0x24808080, xy(0, 0), 0, xy(32, 0), 0x001F, xy(0, 32), 0x1F00});
    Calls c = fake_calls_matching({"set_perspective_triangle"});
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.back(), "set_perspective_triangle(1,1,0.5,0.25)");
    uint64_t calls, applied;
    gpu_texture_correction_stats(&calls, &applied, nullptr, nullptr, nullptr);
    EXPECT_EQ(applied, 1u);
    gpu_texture_correction_stats(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A want of exactly one call is compared in full. For any other length only the number of draws is
// checked, so the strings in a two-entry list are never compared.
struct QuadCase {
    const char *name;
    std::vector<uint32_t> words;
    int precise_corners;
    Calls want;
};
class SpriteQuad : public DrawPath, public ::testing::WithParamInterface<QuadCase> {};

TEST_P(SpriteQuad, DrawsAsRectangleUnlessPreciseCornersWouldBeLost) {
    const QuadCase &c = GetParam();
    if (c.precise_corners) {
        g_pgxp_fake.geometry_correction = 1;
        // Registers all four corners of a textured quad, whose positions are words 1, 3, 5 and 7.
        for (int w = 1; w <= 7; w += 2) g_pgxp_fake.vertices.push_back({kPacket + 4u * w, 2, 0, 0, 1, 0, 0, 0});
    }
    packet(c.words);
    Calls d = draws();
    if (c.want.size() == 1) EXPECT_EQ(d, c.want);
    else EXPECT_EQ(d.size(), c.want.size()) << (d.empty() ? "" : d[0]);
}

const uint32_t kClut = 0, kPage = 0x00000000;
// Drawing a quad as one rectangle is a shortcut that holds whole pixels only. It is taken for
// plain and mirrored sprites and for the semi-transparent square, while four precise corners or an
// opaque flat square give two triangles.
INSTANTIATE_TEST_SUITE_P(
    Quads, SpriteQuad,
    ::testing::Values(
        QuadCase{"sprite", {0x2C808080, xy(10, 20), kClut | 0x0000, xy(42, 20), kPage | 0x0020, xy(10, 52), 0x2000, xy(42, 52), 0x2020},
                 0, {"draw_textured_rect(10,20,32,32,0,0,0,0,0)"}},
        QuadCase{"mirrored", {0x2C808080, xy(10, 20), kClut | 0x0020, xy(42, 20), kPage | 0x0000, xy(10, 52), 0x2020, xy(42, 52), 0x2000},
                 0, {"draw_textured_rect_scaled(10,20,32,32,32,0,0,32,0,0,0)"}},
        QuadCase{"precise_corners", {0x2C808080, xy(10, 20), kClut | 0x0000, xy(42, 20), kPage | 0x0020, xy(10, 52), 0x2000, xy(42, 52), 0x2020},
                 1, {"t", "t"}},
        QuadCase{"semi_flat_square", {0x2A0000FF, xy(0, 0), xy(16, 0), xy(0, 16), xy(16, 16)}, 0,
                 {"draw_flat_rect(0,0,16,16,31)"}},
        QuadCase{"opaque_flat_square", {0x280000FF, xy(0, 0), xy(16, 0), xy(0, 16), xy(16, 16)}, 0, {"t", "t"}},
        QuadCase{"textured_rect_width_1024", {0x64808080, xy(0, 0), 0, xy(1024, 8)}, 0, {}}),
    [](const auto &i) { return std::string(i.param.name); });

// With only one corner precise the rectangle is still chosen, and the dropped precision is
// recorded once.
TEST_F(DrawPath, PreciseCornersAreNotedAsRectBypass) {
    g_pgxp_fake.geometry_correction = 1;
    g_pgxp_fake.vertices.push_back({kPacket + 4, 2, 0, 0, 1, 0, 0, 0});
    packet({0x2C808080, xy(10, 20), 0, xy(42, 20), 0x0020, xy(10, 52), 0x2000, xy(42, 52), 0x2020});
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_EQ(g_pgxp_fake.rect_bypass, std::vector<int>{0});
}

TEST_F(DrawPath, NativeWideBoundsWidenByOffsetAndShift) {
    int l, r;
    area(0, 0, 319, 239);
    draw_area_host_x_bounds(&l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 319);
    native_wide_16_9();
    // The frame buffer must be registered at X 0 for its drawing area to widen. The bounds then
    // run from 0 - 53 to 319 + 53 = 372.
    ws_fb_base[0] = 0;
    ws_fb_n = 1;
    draw_area_host_x_bounds(&l, &r);
    EXPECT_EQ(l, -53);
    EXPECT_EQ(r, 372);
    // These points lie wholly left of the native area but inside the margin, so they must not be
    // rejected.
    const int xs[3] = {-50, -40, -45}, ys[3] = {0, 0, 10};
    EXPECT_EQ(draw_area_out_bbox(xs, ys, 3), 0);
    EXPECT_EQ(draw_area_out_rect(0, 0, 0, 10), 1);
    ws_fb_n = 0;
    draw_area_host_x_bounds(&l, &r);
    EXPECT_EQ(l, 0) << "not a wide framebuffer";
}

TEST_F(DrawPath, HudSpriteSqueezeAnchorsToTheLeftThird) {
    // A 3/4 squeeze turns the width 32 into 24 while the texture source stays 32 wide. The left
    // sprite keeps its left edge at 0, and the right one keeps its right edge at 320, so it starts
    // at 320 - 24 = 296.
    ws_xnum = 3;
    ws_xden = 4;
    ws_hud_sprt = 1;
    packet({0x64808080, xy(0, 0), 0, xy(32, 16)});
    packet({0x64808080, xy(288, 0), 0, xy(32, 16)});
    EXPECT_EQ(draws(), (Calls{"draw_textured_rect_scaled(0,0,24,16,0,0,32,16,0,0,0)",
                              "draw_textured_rect_scaled(296,0,24,16,0,0,32,16,0,0,0)"}));
}

// Copies step by 16 pixels from the screen edges outwards, leaving the native picture alone. On
// the left the outermost copy would start at -64, so it is clipped to -53 with 5 pixels left and
// its texture U moved on by 11. On the right the copy at 368 keeps 5 pixels, ending at 372.
TEST_F(DrawPath, RepeatTagFillsBothMarginsWithClippedCopies) {
    area(0, 0, 319, 239);
    native_wide_16_9();
    ws_fb_base[0] = 0;
    ws_fb_n = 1;
    const std::vector<uint32_t> words = {0x64808080, xy(0, 0), 0, xy(16, 16)};
    // The tag holds the packet's address, the frame and a hash of its words, so memory reused for
    // other content does not inherit the repeat.
    ws_repeat_rect_tags[(kPacket >> 2) % 256] =
        WsTag{kPacket, gpu_frame_number(), 16, 1, 4, gpu_packet_hash(words.data(), 4)};
    // Tells the engine that the table was written directly, before the packet looks it up.
    ws_tag_tables_rewritten();
    packet(words);
    EXPECT_EQ(draws(), (Calls{"draw_textured_rect(0,0,16,16,0,0,0,0,0)", "draw_textured_rect(-53,0,5,16,11,0,0,0,0)",
                              "draw_textured_rect(-48,0,16,16,0,0,0,0,0)", "draw_textured_rect(-32,0,16,16,0,0,0,0,0)",
                              "draw_textured_rect(-16,0,16,16,0,0,0,0,0)", "draw_textured_rect(320,0,16,16,0,0,0,0,0)",
                              "draw_textured_rect(336,0,16,16,0,0,0,0,0)", "draw_textured_rect(352,0,16,16,0,0,0,0,0)",
                              "draw_textured_rect(368,0,5,16,0,0,0,0,0)"}));
    g_fake_calls.clear();
    ws_repeat_rect_tags[(kPacket >> 2) % 256].hash ^= 1;
    packet(words);
    EXPECT_EQ(draws().size(), 1u) << "a tag for other content does not apply";
}

// Begin returns 1 when projective rendering was not requested, without opening anything, so 1 does
// not mean a scope is open. Calls do not nest: a second begin opens nothing new, and the first end
// closes the scope.
TEST_F(DrawPath, ProjectiveScopeOpensOnlyWhenRequestedAndOnce) {
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(g_pgxp_fake.scope_opens, 0);
    psx_mod_set_render_projective(1);
    EXPECT_EQ(g_pgxp_fake.tracking, 1);
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(g_pgxp_fake.scope_opens, 1);
    gpu_render_projective_end();
    gpu_render_projective_end();
    EXPECT_EQ(g_pgxp_fake.scope_closes, 1);
    // A begin that was requested but cannot open its scope is the case that returns 0.
    g_pgxp_fake.scope_fails = 1;
    EXPECT_EQ(gpu_render_projective_begin(), 0);
    psx_mod_set_render_projective(0);
    EXPECT_EQ(g_pgxp_fake.tracking, 0);
}

// A back end standing in for the OpenGL renderer with projected triangles: the fake table, and
// each projected triangle kept.
std::vector<std::vector<double>> s_projected;
const GpuBackend *s_fake_table;
// The lambdas capture nothing so that they convert to plain function pointers, which is why the
// table and the results live at namespace scope.
const GpuRendererHooks kProjectiveGl = {
    []() { return s_fake_table; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, []() { return 1; },
    [](const double v[3][8], int page, int clut_x, int clut_y, int raw, int blend, int correct) {
        // Flattens three vertices of eight values into indices 0 to 23. The six call parameters
        // follow at 24 to 29, which is the layout the test indexes.
        std::vector<double> t(v[0], v[0] + 24);
        t.insert(t.end(), {(double)page, (double)clut_x, (double)clut_y, (double)raw, (double)blend, (double)correct});
        s_projected.push_back(t);
    }};

// A render pass asking for projective rendering draws textured polygons from their vertices'
// projection data; one vertex without it leaves the polygon to the ordinary path.
TEST_F(DrawPath, RenderPassDrawsTexturedPolygonsFromTheirProjections) {
    // Palette word 0x0041 is X 1 * 16 = 16 and Y 1, and the page is 0x95. Command 0x25 asks for
    // the raw texture, without colour modulation.
    const std::vector<uint32_t> tri = {0x25808080, xy(0, 0), 0x00410000 | 0x0201, xy(100, 0), 0x00950000 | 0x0403,
                                       xy(0, 100), 0x0605};
    psx_mod_set_render_projective(1);
    ASSERT_EQ(gpu_render_projective_begin(), 1);
    g_psx_render_pass_active = 1;
    // Vertex k sits at word 1 + 2k, hence the step of 8 bytes.
    for (int k = 0; k < 3; k++)
        g_pgxp_fake.projections.push_back({kPacket + 4 + 8 * (uint32_t)k, {10.0f * k, 20.0f, 2.0f, 1.0f}});
    s_projected.clear();
    packet(tri);
    EXPECT_TRUE(s_projected.empty()) << "not on OpenGL";

    // The fake's table is saved before the switch, so ordinary draws through the new back end
    // still reach the call log.
    s_fake_table = gr_table();
    gr_set_renderer_hooks(1, &kProjectiveGl);
    gr_set_backend(1);
    gpu_write_gp0(0xE5000000 | 5u);   // draw offset X 5
    g_fake_calls.clear();
    packet(tri);
    ASSERT_EQ(s_projected.size(), 1u);
    const std::vector<double> &t = s_projected[0];
    EXPECT_DOUBLE_EQ(t[0], 0.0 + 5 * 2.0) << "x plus the offset scaled by w";
    EXPECT_DOUBLE_EQ(t[1], 20.0);
    EXPECT_DOUBLE_EQ(t[2], 2.0);
    EXPECT_DOUBLE_EQ(t[3], 1.0) << "u";
    EXPECT_DOUBLE_EQ(t[4], 2.0) << "v";
    EXPECT_DOUBLE_EQ(t[5], 128.0 / 255.0);
    // Index 8 begins the second vertex: X 10 plus offset 5 times w 2 makes 20.
    EXPECT_DOUBLE_EQ(t[8], 10.0 + 10.0);
    EXPECT_DOUBLE_EQ(t[24], 0x95) << "the page";
    EXPECT_DOUBLE_EQ(t[25], 16) << "palette X";
    EXPECT_DOUBLE_EQ(t[26], 1) << "palette Y";
    EXPECT_DOUBLE_EQ(t[27], 1) << "raw texture";
    EXPECT_DOUBLE_EQ(t[28], -1) << "opaque";
    EXPECT_DOUBLE_EQ(t[29], 1) << "forced: corrected";
    EXPECT_TRUE(draws().empty()) << "the ordinary path is skipped";

    // A textured quad whose fourth vertex has no projection data.
    const std::vector<uint32_t> quad = {0x2C808080, xy(0, 0), 0x00410000, xy(50, 0), 0x00950000, xy(0, 50), 0,
                                        xy(50, 50), 0};
    s_projected.clear();
    // The quad's first three vertices share their addresses with the triangle's, so their
    // projections are found. Only word 7, at kPacket + 28, has none, and that alone must rule out
    // the projected path for both halves.
    packet(quad);
    EXPECT_TRUE(s_projected.empty());
    EXPECT_FALSE(draws().empty()) << "the ordinary path draws it";
    g_pgxp_fake.projections.push_back({kPacket + 28, {0, 0, 1, 1}});
    packet(quad);
    EXPECT_EQ(s_projected.size(), 2u) << "a quad is two projected triangles";

    g_psx_render_pass_active = 0;
    s_projected.clear();
    packet(tri);
    EXPECT_TRUE(s_projected.empty()) << "outside a render pass, and without native-wide correction";
    // The offset, the scope and the hooks are undone here because the fixture's setup does not
    // reset them by name.
    gpu_write_gp0(0xE5000000);
    gpu_render_projective_end();
    psx_mod_set_render_projective(0);
    gr_set_renderer_hooks(1, nullptr);
}

// Vertex tracking has several users. Turning texture correction off must not disable it while the
// native-wide correction still needs it, only once the last user is gone.
TEST_F(DrawPath, PgxpStaysOnWhileNativeWideCorrectionNeedsIt) {
    psx_mod_set_native_wide_projection_correction(1);
    gpu_texture_correction_set(1);
    gpu_texture_correction_set(0);
    EXPECT_EQ(g_pgxp_fake.enabled, 1);
    psx_mod_set_native_wide_projection_correction(0);
    EXPECT_EQ(g_pgxp_fake.enabled, 0);
    // Written straight into the fake, so no setter runs and the enable state has to be derived
    // again by hand.
    g_pgxp_fake.geometry_correction = 1;
    gpu_pgxp_rederive_enable();
    EXPECT_EQ(g_pgxp_fake.enabled, 1);
}

}  // namespace
