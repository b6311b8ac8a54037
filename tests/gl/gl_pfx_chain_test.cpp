// The post-effect chain over presents into the off-screen window: FXAA touches only edges,
// bloom's composite only masked pixels, a destination under 8 pixels runs nothing, a generated
// frame runs only the bloom composite, and a user preset with history loads with its message.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gl_fixture.h"
#include "gl_pfx.h"
#include "gl_present_internal.h"

namespace {

// The window matches the 320 by 240 area that present() shows, and the picture buffers, the pixel
// loops and the clipping cases in the tests all rest on these two numbers.
constexpr int kW = 320, kH = 240;
using Picture = std::vector<uint8_t>;   // the window top-down, RGBA

// Each test calls open() first, then present() once for each setting it compares. The effect
// settings are changed through free functions and not held in the fixture, so TearDown() has to
// put them back.
class GlPfxChain : public GlTest {
protected:
    // Tests here leave bloom, anti-aliasing or the depth setting on. Without the resets a later
    // test would start with them, and its plain picture would no longer be plain. They run before
    // the base class tears down.
    void TearDown() override {
        gl_renderer_set_bloom(0.0f);
        gl_renderer_set_post_aa(0);
        gl_renderer_set_post_shader(nullptr);
        gl_renderer_set_pgxp_depth(0);
        GlTest::TearDown();
    }
    // The window is only asked for once start() has succeeded, and the depth setting is touched
    // only when both worked. A false result is meant to stop the test through ASSERT_TRUE.
    bool open(void) {
        if (!start() || gl_present_offscreen_window(kW, kH) != 1) return false;
        gl_renderer_set_pgxp_depth(1);   // 3D primitives glow
        return true;
    }
    // Additive semi-transparency and a 3D triangle (both marked for the mask) and a 2D triangle
    // over a dark fill.
    void draw_scene(void) {
        // The fill covers the whole area, so the additive triangle does not build up on what an
        // earlier present() drew. Two calls therefore start from the same scene.
        GL_BACKEND.fill_rect(0, 0, 320, 240, 0x0842);
        GL_BACKEND.set_semi_transparency(1, 1);
        GL_BACKEND.draw_flat_triangle(10, 10, 120, 20, 40, 110, 0x2108);
        // Blending goes off again here so that the next two triangles are drawn opaque.
        GL_BACKEND.set_semi_transparency(0, 0);
        // Whole pixels become 16.16 fixed point: 150 turns into 150 * 65536 = 9830400.
        auto fx = [](int v) { return v << 16; };
        // This call and the depth call come before the draw they describe, and carry the same
        // three corners as that draw. The last triangle has neither call before it, which is what
        // makes it the 2D one.
        GL_BACKEND.set_precise_triangle(1, fx(150), fx(30), fx(300), fx(60), fx(200), fx(200));
        GL_BACKEND.set_depth_triangle(1, 1500, 3000, 6000);
        GL_BACKEND.draw_flat_triangle(150, 30, 300, 60, 200, 200, 0x7FFF);
        GL_BACKEND.draw_flat_triangle(20, 150, 110, 160, 60, 230, 0x03E0);
    }
    // Invalidates the last present, redraws the scene, presents it and reads the window back. As
    // the scene is the same on every call, two pictures differ only through settings or through
    // state the chain keeps, such as history.
    Picture present(void) {
        gl_renderer_invalidate_present();
        draw_scene();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        return window();
    }
    // The buffer takes 320 * 240 * 4 = 307200 bytes. A failed read is recorded by EXPECT_EQ
    // without ending the test, so the caller still gets a picture of full size.
    static Picture window(void) {
        Picture px((size_t)kW * kH * 4);
        EXPECT_EQ(gl_present_read_window(px.data()), 1);
        return px;
    }
    // Pixel (2, 1) starts at byte (1 * 320 + 2) * 4 = 1288. Coordinates are not checked, so
    // callers keep them inside the window, and the pointer lasts only as long as the picture.
    static const uint8_t *at(const Picture &p, int x, int y) { return &p[((size_t)y * kW + x) * 4]; }
    // Three bytes are compared, so a difference in alpha alone does not count as a change.
    static bool same(const uint8_t *a, const uint8_t *b) { return std::memcmp(a, b, 3) == 0; }
};

TEST_F(GlPfxChain, FxaaChangesOnlyPixelsOnEdges) {
    ASSERT_TRUE(open());
    const Picture plain = present();
    gl_renderer_set_post_aa(1);
    // The counter keeps running between presents, so it is read just before the one under test and
    // compared as a difference.
    const uint64_t runs = gl_renderer_post_aa_passes();
    const Picture smoothed = present();
    EXPECT_EQ(gl_renderer_post_aa_passes(), runs + 1);
    int changed = 0, off_edge = 0;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            if (same(at(plain, x, y), at(smoothed, x, y))) continue;
            changed++;
            bool edge = false;
            // The edge is looked for in the plain picture, in the 3 by 3 block around the pixel.
            // The centre equals itself and adds nothing.
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    const int nx = x + dx, ny = y + dy;
                    // The bounds tests come first and keep at() from reading outside the picture.
                    // At corner (0, 0) four of the nine positions are compared.
                    if (nx >= 0 && ny >= 0 && nx < kW && ny < kH) edge |= !same(at(plain, nx, ny), at(plain, x, y));
                }
            off_edge += !edge;
        }
    // Without this lower bound, a pass that changed nothing would also satisfy the off_edge check.
    EXPECT_GT(changed, 50) << "the triangles' slanted edges are smoothed";
    EXPECT_EQ(off_edge, 0);
}

TEST_F(GlPfxChain, BloomCompositesOnlyWhereMasked) {
    ASSERT_TRUE(open());
    const Picture plain = present();
    EXPECT_EQ(gl_renderer_set_bloom(2.0f), 1) << "bloom marks primitives for its mask";
    const uint64_t runs = pfx_counters().bloom_runs;
    const Picture glowing = present();
    GlBloomDebug dbg{};
    // The strength of -1 leaves the setting alone: the 2.0 set above is read back. The call
    // follows the present so that its run is already counted.
    gl_renderer_bloom_debug(-1.0f, 0.0f, 0.0f, &dbg);
    EXPECT_EQ(dbg.strength, 2.0f);
    EXPECT_EQ(dbg.threshold, 0.55f);
    EXPECT_EQ(dbg.runs, runs + 1);
    // The mask map of the present, upside down (its row 0 is the window's bottom).
    std::vector<uint8_t> mask((size_t)kW * kH);
    GLuint fbo = 0;
    // The mask texture is read by attaching it to a temporary framebuffer, which is unbound and
    // deleted after the read.
    g_gl.GenFramebuffers(1, &fbo);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pfx_map_texture(0), 0);
    // The mask vector holds one byte per pixel with no row padding, so rows are packed to 1 byte.
    // The GL default of 4 is put back after the read.
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.ReadPixels(0, 0, kW, kH, GL_RED, GL_UNSIGNED_BYTE, mask.data());
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.DeleteFramebuffers(1, &fbo);
    int changed = 0, unmasked = 0, marked = 0;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            // Window row 0 is looked up in mask row 239. A value of 128 or more, the upper half of
            // the byte range, counts as marked.
            const bool m = mask[(size_t)(kH - 1 - y) * kW + x] >= 128;
            marked += m;
            if (same(at(plain, x, y), at(glowing, x, y))) continue;
            changed++;
            unmasked += !m;
        }
    EXPECT_GT(marked, 1000);
    EXPECT_GT(changed, 500) << "the white 3D triangle glows";
    EXPECT_EQ(unmasked, 0);
}

TEST_F(GlPfxChain, SmallDestinationsRunNothingAndGeneratedFramesOnlyTheComposite) {
    ASSERT_TRUE(open());
    gl_renderer_set_bloom(1.0f);
    gl_renderer_set_post_aa(2);
    // The picture is not needed. This real frame fills the outputs that the generated frame below
    // reuses.
    present();
    const PfxCounters real = pfx_counters();
    const uint64_t aa = gl_renderer_post_aa_passes();
    // A generated frame at the real frame's size: the bright and blur passes keep their outputs.
    postfx_present(0, 0, 0, 0, kW, kH);
    const PfxCounters after = pfx_counters();
    EXPECT_EQ(after.bloom_runs, real.bloom_runs + 1);
    // The bloom chain has eight passes and the first seven are marked for reuse, so 8 - 1 = 7 are
    // skipped and the composite alone runs.
    EXPECT_EQ(after.reused, real.reused + 7);
    EXPECT_EQ(after.builds, real.builds);
    EXPECT_EQ(gl_renderer_post_aa_passes(), aa) << "no anti-aliasing on generated frames";
    // Under 8 pixels wide or high once clipped to the window: nothing runs.
    postfx_present(1, 1, 0, 0, 7, 200);
    // Clipping to the window leaves 320 - 313 = 7 columns here, and 240 - 233 = 7 rows in the next
    // call.
    postfx_present(1, 1, 313, 0, 40, 200);
    postfx_present(1, 1, 0, 233, 320, 40);
    EXPECT_EQ(pfx_counters().bloom_runs, after.bloom_runs);
    // Here 320 - 312 = 8 columns remain, which is just enough. The count of aa + 1 below also
    // shows that the three smaller calls ran no anti-aliasing.
    postfx_present(1, 1, 312, 0, 40, 200);
    EXPECT_EQ(gl_renderer_post_aa_passes(), aa + 1) << "8 pixels left inside the window";
}

TEST_F(GlPfxChain, AUserPresetWithHistoryLoadsRunsAndReports) {
    ASSERT_TRUE(open());
    // mkdtemp writes the final name into this array, so it must be writable, and dir is copied
    // from it only afterwards.
    char tmpl[] = "/tmp/pfx_chain_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, preset = dir + "/trail.pfx";
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // preset is loaded.
    std::ofstream(dir + "/fade.glsl") << "void main() { o = mix(texture(u_src, v_uv), texture(u_old, v_uv), 0.5); }\n";
    std::ofstream(preset) << "pfx 1\n# a trail\npass grey\nshader builtin:blur\ninput u_tex source\n"
                             "uniform u_dir 1 0\nscale 0.5\npass fade\nshader fade.glsl\ninput u_src grey\n"
                             "input u_old history\n";
    testing::internal::CaptureStdout();
    gl_renderer_set_post_shader(preset.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxzorvek: post shader '" + preset + "' (2 passes)\n");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    char json[512];
    ASSERT_GT(gl_renderer_post_shader_debug(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"status\":\"parsed: 2 passes\""), std::string::npos) << json;
    // Both presents draw the same scene, so only history can make them differ. With a half and
    // half mix, a channel of 200 gives 100 over black history, then 100 + 50 = 150.
    const Picture first = present();
    const Picture second = present();
    int differ = 0;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) differ += !same(at(first, x, y), at(second, x, y));
    EXPECT_GT(differ, 1000) << "the first frame fades from black history, the second from the first";

    std::ofstream(dir + "/bad.pfx") << "pfx 1\npass x\nshader bad.glsl\n";
    std::ofstream(dir + "/bad.glsl") << "void main() { o = nope; }\n";
    // This preset parses, so setting it is not where it fails. The shader is compiled at the next
    // present, which prints the message and turns the effect off.
    gl_renderer_set_post_shader((dir + "/bad.pfx").c_str());
    testing::internal::CaptureStdout();
    present();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("psxzorvek: post effect '" + dir +
                                                           "/bad.pfx' pass 'x' did not compile; effect off\n"),
              std::string::npos);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    testing::internal::CaptureStdout();
    // A preset that cannot be opened is reported by the setter itself, with no present needed.
    gl_renderer_set_post_shader((dir + "/none.pfx").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "psxzorvek: post effect '" + dir + "/none.pfx' not loaded: cannot open '" + dir + "/none.pfx'\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
