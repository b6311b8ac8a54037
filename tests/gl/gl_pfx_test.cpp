// The post effects' inputs: preset and shader files (bounded, regular files only, relative names
// under the preset's folder, built-in names), the built-in shaders compiled as the chain
// assembles them, the rectangle mapping, and on a drawn scene the mask map against stencil bit 1
// and the depth map against the depth buffer.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gl_fixture.h"
#include "gl_pfx.h"
#include "gl_shader_sources.h"
#include "gpu_services.h"

namespace {

namespace fs = std::filesystem;

// Each test works in its own new folder, so the fixed file names used here cannot collide between
// tests or runs. Nothing in this fixture starts a renderer: the file and name rules are checked
// without a GL context.
class PfxFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/pfx_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string &name, size_t size, char c = 'x') {
        const std::string path = dir + "/" + name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned. A folder named in the argument must
        // already exist, since opening a stream creates none.
        std::ofstream(path, std::ios::binary) << std::string(size, c);
        return path;
    }
    // The text read, or "error: " and the message.
    static std::string got(char *text, const char *err) {
        // Takes ownership of the text and frees it below. Callers pass the loader's call and its
        // error buffer as two arguments of one call. That works in either evaluation order because
        // only the buffer's address is passed, and it is read here, after the loader has filled
        // it.
        if (!text) return std::string("error: ") + err;
        std::string s = text;
        std::free(text);
        return s;
    }
    std::string dir;
};

TEST_F(PfxFiles, AFileLoadsUpTo1MiBAndAnythingElseIsRefusedInOneLine) {
    char err[256];
    // Exactly 1024 * 1024 bytes, the largest size accepted; the refused file below has one byte
    // more.
    const std::string full = write("full.pfx", 1048576, 'a');
    char *text = pfx_read_file(full.c_str(), err, sizeof err);
    ASSERT_NE(text, nullptr) << err;
    // The file has no zero byte, so this length shows both that nothing was cut and that a
    // terminator follows the last byte.
    EXPECT_EQ(std::strlen(text), 1048576u);
    std::free(text);

    const std::string big = write("big.pfx", 1048577);
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path, message;
    } refused[] = {
        {big, "'" + big + "' too large"},
        {fifo, "'" + fifo + "' is not a regular file"},   // refused at once: nothing writes to it
        {dir, "'" + dir + "' is not a regular file"},
        {dir + "/none", "cannot open '" + dir + "/none'"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(got(pfx_read_file(r.path.c_str(), err, sizeof err), err), "error: " + r.message);
    }
    // An empty file is a success with an empty string, distinct from a null result, which would
    // come back with the "error: " prefix.
    EXPECT_EQ(got(pfx_read_file(write("empty", 0).c_str(), err, sizeof err), err), "");
}

TEST_F(PfxFiles, ShaderNamesResolveUnderThePresetFolderByPathOrBuiltIn) {
    char err[256];
    fs::create_directory(dir + "/sub");
    write("sub/glow.glsl", 3, 'r');   // relative to the preset's folder
    const std::string abs = write("abs.glsl", 2, 'a');
    EXPECT_EQ(got(pfx_file_loader("glow.glsl", (dir + "/sub").c_str(), err, sizeof err), err), "rrr");
    EXPECT_EQ(got(pfx_file_loader(abs.c_str(), (dir + "/sub").c_str(), err, sizeof err), err), "aa") << "absolute";
    EXPECT_EQ(got(pfx_file_loader("builtin:blur", dir.c_str(), err, sizeof err), err), pfx_builtin_shader("blur"));
    // The same name that loaded from the sub folder fails from its parent: subfolders are not
    // searched, and the message gives the joined path.
    EXPECT_EQ(got(pfx_file_loader("glow.glsl", dir.c_str(), err, sizeof err), err),
              "error: cannot open '" + dir + "/glow.glsl'");
    // The name alone has 1020 characters; with the 21 of the folder and a slash the joined path
    // has 1042.
    const std::string longname(1020, 'n');
    EXPECT_NE(got(pfx_file_loader(longname.c_str(), dir.c_str(), err, sizeof err), err).find("path too long"),
              std::string::npos)
        << "a cut path would name another file";

    for (const char *name : {"fxaa", "bloom_bright", "blur", "bloom_composite"}) {
        const std::string builtin = std::string("builtin:") + name;
        EXPECT_EQ(got(pfx_builtin_only(builtin.c_str(), nullptr, err, sizeof err), err), pfx_builtin_shader(name));
    }
    // This file exists and loaded through the other loader above, so the refusal concerns the kind
    // of name and not a missing file.
    EXPECT_EQ(got(pfx_builtin_only(abs.c_str(), nullptr, err, sizeof err), err),
              "error: built-in presets take built-in shaders only: '" + abs + "'");
    EXPECT_EQ(got(pfx_builtin_only("builtin:sepia", nullptr, err, sizeof err), err),
              "error: unknown built-in shader 'sepia'");

    EXPECT_EQ(pfx_fail(err, sizeof err, 7, "duplicate pass '%s'", "h1"), 0);
    EXPECT_STREQ(err, "line 7: duplicate pass 'h1'");
    // The prefix takes 9 characters, so the result has 208 and still fits the 256 of the buffer:
    // the cut from 240 to 199 comes from the message's own limit, not from the buffer's size.
    pfx_fail(err, sizeof err, 12, "%s", std::string(240, 'm').c_str());
    EXPECT_EQ(std::strlen(err), std::strlen("line 12: ") + 199) << "the message holds 199 characters";
}

class GlPfx : public GlTest {
protected:
    // These settings are global to the renderer and would carry over into the next test. The chain
    // notes are cleared before the update, so that it works from empty slots.
    void TearDown() override {
        gl_renderer_set_bloom(0.0f);
        gl_renderer_set_post_aa(0);
        gl_renderer_set_post_shader(nullptr);
        for (int slot = 0; slot < 4; slot++) pfx_chain_note(slot, 0, 0, 0);
        pfx_mask_wanted_update();
        gl_renderer_set_pgxp_depth(0);
        GlTest::TearDown();
    }
    // T must be the type of one whole pixel in the given format, as the buffer holds w * h of
    // them: uint8_t for one byte channel, float for one float channel.
    template <typename T>
    static std::vector<T> read(GLuint fbo, int w, int h, GLenum format, GLenum type) {
        std::vector<T> px((size_t)w * h);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        // With the default alignment of 4, rows of bytes are padded: a 5-pixel row would take 8
        // bytes and run past the buffer. The default is put back after the read.
        g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.ReadPixels(0, 0, w, h, format, type, px.data());
        g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return px;
    }
    template <typename T>
    static std::vector<T> read_tex(GLuint tex, int w, int h, GLenum format, GLenum type) {
        GLuint fbo = 0;
        g_gl.GenFramebuffers(1, &fbo);
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        std::vector<T> px = read<T>(fbo, w, h, format, type);
        // Deleting a bound framebuffer returns its binding to 0, so no binding to this temporary
        // one is left behind.
        g_gl.DeleteFramebuffers(1, &fbo);
        return px;
    }
    // Additive semi-transparency, a 3D (precise, depth-carrying) triangle and a plain 2D one over
    // a cleared 320 x 240 picture.
    void draw_scene(void) {
        GL_BACKEND.fill_rect(0, 0, 320, 240, 0x0842);
        GL_BACKEND.set_semi_transparency(1, 1);
        GL_BACKEND.draw_flat_triangle(10, 10, 120, 20, 40, 110, 0x2108);
        GL_BACKEND.set_semi_transparency(0, 0);
        // Precise coordinates are 16.16 fixed point: pixel 150 is passed as 150 * 65536.
        auto fx = [](int v) { return v << 16; };
        // The precise position and the depths have to be set before the draw they belong to, and
        // they repeat its integer corners. They do not reach the last triangle, which the depth
        // test expects to read as 0.
        GL_BACKEND.set_precise_triangle(1, fx(150), fx(30), fx(300), fx(60), fx(200), fx(200));
        GL_BACKEND.set_depth_triangle(1, 1500, 3000, 6000);
        GL_BACKEND.draw_flat_triangle(150, 30, 300, 60, 200, 200, 0x7FFF);
        GL_BACKEND.draw_flat_triangle(20, 150, 110, 160, 60, 230, 0x03E0);
        // Draws are batched; without this flush the surface could be read before they reach it.
        flush_batches(SITE_PRESENT);
    }
    // The scene presented from the scaled surface at scale 2: its mask source, map targets made.
    PfxMaskSource present_scene(void) {
        // The drawing comes first, then the source is noted, and only then is the mask source
        // asked for. The 640 x 480 targets are the 320 x 240 picture at scale 2, so the caller
        // must have used start(2).
        draw_scene();
        postfx_note_source(g_glr.hr_fbo, g_glr.hr_tex, 1024, 512, 0, 0, 320, 240);
        EXPECT_EQ(pfx_map_targets(640, 480), 1);
        return pfx_mask_source();
    }
};

TEST_F(GlPfx, TheBuiltInShadersCompileAsTheChainAssemblesThem) {
    ASSERT_TRUE(start());
    // The shader bodies rely on these declarations, so a uniform renamed on one side only fails
    // here. The prologue goes first because #version must precede all other code.
    const char *prologue =
        "#version 330\nin vec2 v_uv; out vec4 o;\nuniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n"
        "uniform float u_time; uniform vec4 u_proj;\n";
    const struct {
        const char *name, *decls;
    } shaders[] = {
        {"fxaa", "uniform sampler2D u_tex;\nuniform float u_quality;\n"},
        {"bloom_bright", "uniform sampler2D u_tex;\nuniform sampler2D u_mask;\nuniform float u_thr;\n"},
        {"blur", "uniform sampler2D u_tex;\nuniform vec2 u_dir;\n"},
        {"bloom_composite", "uniform sampler2D u_bloom;\nuniform sampler2D u_mask;\nuniform float u_strength;\n"},
    };
    for (const auto &s : shaders) {
        SCOPED_TRACE(s.name);
        const std::string fs = std::string(prologue) + s.decls + pfx_builtin_shader(s.name);
        const GLuint prog = build_program_ex(glsl_present_vert, fs.c_str(), 0);
        // Not an ASSERT, so one shader that fails to build does not hide the results of the
        // others.
        EXPECT_NE(prog, 0u);
        if (prog) g_gl.DeleteProgram(prog);
    }
}

TEST_F(GlPfx, RectanglesMapToTexturePixelsRoundingTiesToEven) {
    ASSERT_TRUE(start());
    GLuint tex = 0;
    pfx_tex_alloc(&tex, 1024, 8, 0, 0);
    PfxRect r{};
    int W = 0, H = 0;
    // Two texels a unit across and one down: x runs from 3 * 2 = 6 to (3 + 100) * 2 = 206, y from
    // 1 to 1 + 5 = 6.
    pfx_rect_px(tex, 512, 8, 3, 1, 100, 5, &r, &W, &H);
    EXPECT_EQ(W, 1024);
    EXPECT_EQ(H, 8);
    EXPECT_EQ(r.x0, 6);
    EXPECT_EQ(r.x1, 206);
    EXPECT_EQ(r.y0, 1);
    EXPECT_EQ(r.y1, 6);
    pfx_tex_alloc(&tex, 5, 5, -1, 1);   // 2.5 texels a unit
    // x0 is 1 * 2.5 = 2.5, x1 is 3 * 2.5 = 7.5 and y1 is 1 * 2.5 = 2.5. Rounding halves up would
    // also give 8 for 7.5, so the two 2.5 cases are what tell the rules apart.
    pfx_rect_px(tex, 2, 2, 1, 0, 2, 1, &r, &W, &H);
    EXPECT_EQ(r.x0, 2) << "2.5 to even";
    EXPECT_EQ(r.x1, 8) << "7.5 to even";
    EXPECT_EQ(r.y1, 2);
    g_gl.DeleteTextures(1, &tex);
}

TEST_F(GlPfx, BloomMarksAreWantedAndTheMaskMapIsStencilBit1UpsideDown) {
    ASSERT_TRUE(start(2));
    gl_renderer_set_pgxp_depth(1);
    EXPECT_EQ(g_glr.bcls_on, 0);
    gl_renderer_set_post_shader("/nowhere/user.pfx");
    EXPECT_EQ(g_glr.bcls_on, 0) << "a user preset that is not ready reads no mask";
    pfx_chain_note(1, 1, 1, 0);
    pfx_mask_wanted_update();
    EXPECT_EQ(g_glr.bcls_on, 1) << "a ready user preset that reads the mask";
    gl_renderer_set_post_shader(nullptr);
    EXPECT_EQ(g_glr.bcls_on, 0);
    gl_renderer_set_bloom(1.0f);
    // The marks are written while the scene is drawn, so they must be on before present_scene.
    ASSERT_EQ(g_glr.bcls_on, 1);
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
    const PfxMaskSource src = present_scene();
    ASSERT_EQ(src.valid, 1);
    EXPECT_EQ(src.rb, g_glr.hr_rb);
    EXPECT_EQ(src.rect.x1, 640);
    EXPECT_EQ(src.rect.y1, 480);
    pfx_surf_mask(0, src.rb, src.tex_w, src.tex_h, src.rect);
    pfx_mask_map(0, src.rect, 0, 640, 480);
    const std::vector<uint8_t> map = read_tex<uint8_t>(pfx_map_texture(0), 640, 480, GL_RED, GL_UNSIGNED_BYTE);
    const std::vector<uint8_t> stencil = read<uint8_t>(g_glr.hr_fbo, 640, 480, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE);
    int marked = 0, wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            // Map row 0 is compared with stencil row 479. Only the bit of value 2 counts: a
            // stencil of 1 wants 0, a stencil of 3 wants 255.
            const int want = stencil[(size_t)(479 - y) * 640 + x] & 2 ? 255 : 0;
            marked += want != 0;
            wrong += map[(size_t)y * 640 + x] != want;
        }
    // Two empty maps would also agree, hence the bounds. The two marked triangles cover about 5350
    // + 12000 native pixels, times 4 at scale 2 some 69,400, while a marked fill would cover all
    // 307,200.
    EXPECT_GT(marked, 1000) << "the additive and the 3D triangle are marked";
    EXPECT_LT(marked, 640 * 480 / 2) << "the fill and the 2D triangle are not";
    EXPECT_EQ(wrong, 0);
    // Neither the scaled surface nor a tile: no mask source.
    postfx_note_source(g_glr.raw_fbo, g_glr.raw_tex, 1024, 512, 0, 0, 320, 240);
    EXPECT_EQ(pfx_mask_source().valid, 0);
}

TEST_F(GlPfx, TheDepthMapIsEyeDistanceAndZeroWhereNothing3DWasDrawn) {
    ASSERT_TRUE(start(2));
    gl_renderer_set_pgxp_depth(1);
    // Bloom's own note has to say that its chain reads depth; the check at the end shows that the
    // note counts only while bloom is on.
    pfx_chain_note(0, 1, 1, 1);
    gl_renderer_set_bloom(1.0f);
    ASSERT_EQ(pfx_depth_wanted(), 1);
    const PfxMaskSource src = present_scene();
    ASSERT_EQ(src.valid, 1);
    pfx_surf_depth(0, g_glr.hr_fbo, src.rb, src.tex_w, src.tex_h);
    pfx_depth_map(0, src.rect, 0, 640, 480);
    const std::vector<float> map = read_tex<float>(pfx_map_texture(1), 640, 480, GL_RED, GL_FLOAT);
    const std::vector<float> depth = read<float>(g_glr.hr_fbo, 640, 480, GL_DEPTH_COMPONENT, GL_FLOAT);
    int near = 0, wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const float d = depth[(size_t)(479 - y) * 640 + x];
            // Two depths mean no 3D pixel: the far end, and exactly 0.5, where flat drawing lies.
            const bool flat = d >= 0.999999f || std::fabs(d - 0.5f) < 1e-6f;
            // Inverts d = z / (z + 256): the nearest corner's 1500 is stored as about 0.854, and
            // 256 / 0.146 - 256 gives about 1500 again.
            const float want = flat ? 0.0f : 256.0f / std::fmax(1.0f - d, 1e-6f) - 256.0f;
            near += !flat;
            // The tolerance grows with the distance, about 6 at 6000, because 1 - d keeps fewer
            // exact digits as d nears 1.
            wrong += std::fabs(map[(size_t)y * 640 + x] - want) > 1e-3f * (1.0f + want);
        }
    EXPECT_GT(near, 1000) << "the 3D triangle's pixels";
    EXPECT_EQ(wrong, 0);
    // The 2D triangle and the cleared corner (picture rows from the top; the map upside down).
    EXPECT_EQ(map[(size_t)(479 - 2 * 190) * 640 + 2 * 60], 0.0f);
    // Column 636, row 2 from the top is native pixel (318, 1), which no triangle covers.
    EXPECT_EQ(map[(size_t)(479 - 2) * 640 + 636], 0.0f);
    gl_renderer_set_bloom(0.0f);
    EXPECT_EQ(pfx_depth_wanted(), 0);
}

}  // namespace
