// Set-up and shutdown: the scale chosen against the GPU's limits and the budget (a table without
// GL), the driver failures injected through the entry-point table (each prints its line and
// leaves no context), the surface retried one scale lower, and set-up again after shutdown.
#include <EGL/egl.h>

#include "gl_fixture.h"
#include "gl_scale.h"

namespace {

// One row of the table: the inputs to the scale choice, then the scale and clamp reason expected.
// A null string stands for an unset variable, and reason 0 means the request was not clamped.
struct ScaleCase {
    const char *name;
    int requested;
    // The smallest positive entry decides. Zero and negative entries count as not reported, so {0,
    // -1, 0, 0} leaves a request of 12 alone.
    int limits[4];
    const char *max_dim_env;
    const char *budget_env;
    int scale;
    int reason;
};

class GlScaleChoice : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(GlScaleChoice, FollowsTheLimitsTheBudgetAndTheCeiling) {
    const ScaleCase &c = GetParam();
    // Each scale step needs 1024 pixels of width, so a limit of 8192 allows 8192 / 1024 = 8 and a
    // request of 16 comes back as 8.
    const int dim = gl_max_dim_choose(c.limits, 4, c.max_dim_env);
    // The leading :: names the global result type; without it the name would mean the fixture
    // class this test derives from.
    const ::GlScaleChoice got = gl_scale_choose(c.requested, dim, gl_vram_budget_choose(c.budget_env));
    EXPECT_EQ(got.scale, c.scale);
    EXPECT_EQ(got.clamp_reason, c.reason);
}

// 16384 allows scale 16, so the rows that ask for 8 can be lowered only by the budget. The rows
// copy it element by element because an array member cannot be initialised from another array.
constexpr int kBig[4] = {16384, 16384, 16384, 16384};
INSTANTIATE_TEST_SUITE_P(
    Cases, GlScaleChoice,
    ::testing::Values(ScaleCase{"one", 1, {8192, 8192, 8192, 8192}, nullptr, nullptr, 1, 0},
                      ScaleCase{"limit_8192", 16, {8192, 16384, 16384, 16384}, nullptr, nullptr, 8, GL_CLAMP_TEXTURE_LIMIT},
                      ScaleCase{"budget_64", 8, {kBig[0], kBig[1], kBig[2], kBig[3]}, nullptr, "64", 4,
                                GL_CLAMP_MEMORY_BUDGET},
                      ScaleCase{"budget_with_letters_ignored", 8, {kBig[0], kBig[1], kBig[2], kBig[3]}, nullptr, "64MB",
                                8, 0},
                      ScaleCase{"budget_zero_is_none", 16, {kBig[0], kBig[1], kBig[2], kBig[3]}, nullptr, "0", 16, 0},
                      ScaleCase{"max_dim_above_the_gpu", 16, {kBig[0], kBig[1], kBig[2], kBig[3]}, "32768", nullptr, 16,
                                0},
                      ScaleCase{"max_dim_lowers", 16, {kBig[0], kBig[1], kBig[2], kBig[3]}, " +4096x", nullptr, 4,
                                GL_CLAMP_TEXTURE_LIMIT},
                      ScaleCase{"ceiling", 40, {0, 0, 0, 0}, nullptr, "0", 32, GL_CLAMP_CEILING},
                      ScaleCase{"no_limit_reported", 12, {0, -1, 0, 0}, nullptr, "0", 12, 0}),
    [](const auto &i) { return std::string(i.param.name); });

// The table above registers as Cases/GlScaleChoice, so this plain suite can use the bare name with
// a different fixture.
TEST(GlScaleChoice, BudgetDigitsPastTheCapAreIgnored) {
    // 2^24 MiB is 2^44 bytes, so the product needs 64-bit operands.
    EXPECT_EQ(gl_vram_budget_choose("16777216"), 16777216ull * 1048576ull);
    // A number that is too large is not cut down to the largest accepted one: the answer is 2048
    // MiB.
    EXPECT_EQ(gl_vram_budget_choose("167772170"), 2048ull * 1048576ull);
    EXPECT_EQ(gl_vram_budget_choose(""), 2048ull * 1048576ull);
}

// Entry points the filter below fails or drops, by name.
std::string g_missing;
// The switches are globals because GL entry points are plain function pointers and carry no
// context.
bool g_broken_shader;
int g_refuse_width;
// The driver's own functions, stored when the filter meets their names; the wrappers call through
// them, so they must be filled first.
decltype(g_gl.RenderbufferStorage) g_real_storage;
decltype(g_gl.ShaderSource) g_real_source;
int g_storage_refusals;

// Passes a negative width on to the real driver, so the renderer meets a genuine GL error and not
// a simulated one. The match is exact, which lets a retry at another width through.
void refusing_storage(GLenum target, GLenum format, GLsizei w, GLsizei h) {
    if (w == g_refuse_width) {
        g_storage_refusals++;
        w = -1;   // the driver refuses it (GL_INVALID_VALUE)
    }
    g_real_storage(target, format, w, h);
}

void broken_source(GLuint shader, GLsizei n, const GLchar *const *text, const GLint *len) {
    static const char *const kBroken = "#version 330 core\nvoid main() { this is not GLSL }\n";
    if (g_broken_shader) {
        // The caller's count and lengths describe other text, so one string is passed with null
        // lengths, which makes GL read up to the terminator.
        g_real_source(shader, 1, &kBroken, nullptr);
        return;
    }
    g_real_source(shader, n, text, len);
}

// Decides what the entry-point table gets for each name, written without the gl prefix: null drops
// the entry, a wrapper replaces it, and anything else passes unchanged.
void *filter(const char *name, void *loaded) {
    const std::string n = name;
    if (n == g_missing) return nullptr;
    if (n == "RenderbufferStorage") {
        g_real_storage = reinterpret_cast<decltype(g_real_storage)>(loaded);
        return reinterpret_cast<void *>(&refusing_storage);
    }
    if (n == "ShaderSource") {
        g_real_source = reinterpret_cast<decltype(g_real_source)>(loaded);
        return reinterpret_cast<void *>(&broken_source);
    }
    return loaded;
}

class GlSetup : public GlTest {
protected:
    void SetUp() override {
        g_missing.clear();
        g_broken_shader = false;
        g_refuse_width = 0;
        g_storage_refusals = 0;
        // The filter reads the switches when it is called, so a test can still set them between
        // here and set_up.
        gl_api_set_filter(filter);
    }

    // Set-up through the filter at scale; what it printed.
    std::string set_up(int scale, int *made) {
        GL_BACKEND.set_scale(scale);
        ::testing::internal::CaptureStdout();
        *made = gl_renderer_init_surfaceless();
        // Ends the capture started above; GoogleTest allows only one stdout capture at a time.
        return ::testing::internal::GetCapturedStdout();
    }

    void expect_no_context(void) {
        EXPECT_EQ(gl_renderer_ready(), 0);
        EXPECT_EQ(g_glr.have_ctx, 0);
        // Asks EGL itself, which catches a context left current even when the renderer's own flags
        // are cleared.
        EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    }
};

struct FailureCase {
    const char *name;
    const char *missing;
    bool broken_shader;
    const char *line;
};

// GlSetup already brings the test base class, so only the parameter interface is added.
class GlSetupFailure : public GlSetup, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GlSetupFailure, PrintsItsLineAndLeavesNoContext) {
    const FailureCase &c = GetParam();
    // A std::string must not be built from null; the empty name matches no entry point.
    g_missing = c.missing ? c.missing : "";
    g_broken_shader = c.broken_shader;
    // Starts at the opposite of the expected result, so the check passes only if set-up wrote its
    // answer.
    int made = 1;
    const std::string out = set_up(1, &made);
    EXPECT_EQ(made, 0);
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    // The escapes are the UTF-8 bytes of a dash; the space after them ends the last hex escape
    // before the "f".
    EXPECT_NE(out.find("psxzorvek: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("GL GPU pipeline ready"), std::string::npos) << out;
    expect_no_context();
}

INSTANTIATE_TEST_SUITE_P(Cases, GlSetupFailure,
                         ::testing::Values(FailureCase{"missing_required_entry", "BlitFramebuffer", false,
                                                       "psxzorvek: OpenGL context created ("},
                                           FailureCase{"shader_that_does_not_compile", nullptr, true,
                                                       "psxzorvek: GL shader compile failed: "}),
                         [](const auto &i) { return std::string(i.param.name); });

// A missing optional entry point is stored as null and set-up goes on.
TEST_F(GlSetup, MissingOptionalEntryPointIsNotAFailure) {
    g_missing = "FenceSync";
    int made = 0;
    set_up(1, &made);
    EXPECT_EQ(made, 1);
    // Proves the filter really dropped the entry, and that set-up did not pass with it loaded.
    EXPECT_EQ(g_gl.FenceSync, nullptr);
}

TEST_F(GlSetup, SurfaceRefusedAt3xRetriesOnceAt2x) {
    // 3 x 1024: only the 3x surface has this width, so the retry at 2048 succeeds.
    g_refuse_width = 3072;
    int made = 0;
    const std::string out = set_up(3, &made);
    ASSERT_EQ(made, 1) << out;
    EXPECT_EQ(g_storage_refusals, 1);
    EXPECT_EQ(g_glr.scale_alloc_retries, 1);
    EXPECT_EQ(GL_BACKEND.scale(), 2);
    const std::string retry = "psxzorvek: GL hr surface 3072x1536 (3x) failed to allocate; retrying at 2x\n";
    EXPECT_NE(out.find(retry), std::string::npos) << out;
    // Equal first and last positions mean the line occurs once; the check before rules out both
    // being npos.
    EXPECT_EQ(out.find(retry), out.rfind(retry)) << "one retry line";
    EXPECT_NE(out.find("psxzorvek: GL GPU pipeline ready (internal scale 2x, "), std::string::npos) << out;
}

TEST_F(GlSetup, SurfaceRefusedAt1xFailsSetUp) {
    // The width at 1x. There is no lower scale to retry, so set-up as a whole fails.
    g_refuse_width = 1024;
    int made = 1;
    const std::string out = set_up(1, &made);
    EXPECT_EQ(made, 0);
    EXPECT_NE(out.find("GL pipeline init failed"), std::string::npos) << out;
    expect_no_context();
}

// Shutdown gives the VRAM back (what GL drew is in the console copy), and a second set-up in the
// same process makes everything anew and draws again.
TEST_F(GlSetup, SetsUpAgainAfterShutdown) {
    ASSERT_TRUE(start(2));
    GL_BACKEND.fill_rect(16, 16, 32, 8, 0x7C1F);
    gl_renderer_shutdown();
    expect_no_context();
    // Pixel (20, 20) lies inside the filled rectangle, x 16..47 and y 16..23. It is read straight
    // from the array because no context is left to read back through.
    EXPECT_EQ(vram[20 * 1024 + 20], 0x7C1F);
    gl_renderer_shutdown();   // without a context: nothing to release, nothing fails
    ASSERT_TRUE(start(2));
    GL_BACKEND.fill_rect(0, 0, 8, 8, 0x03E0);
    EXPECT_EQ(read_vram()[4 * 1024 + 4], 0x03E0);
    EXPECT_EQ(g_gl.BindFramebuffer, &gl_bind_fb_redirect);
}

// A precise, perspective or depth triangle staged before shutdown (its primitive never drawn)
// belongs to that session: the software rasteriser's 2x surface drawn afterwards takes the
// plain vertices, not the staged ones.
TEST_F(GlSetup, ShutdownDropsAStagedPreciseTriangle) {
    // Draws at 2x, so the 64 x 64 display area fills 128 x 128 pixels with a row pitch of 128 * 4
    // bytes. VRAM is cleared each time so that both runs start equal, and the scale goes back to 1
    // afterwards.
    auto draw = [this](std::vector<uint32_t> &px) {
        sw_renderer_set_scale(2);
        sw_renderer_init(vram);
        std::memset(vram, 0, kVramWords * 2);
        SW_BACKEND.draw_flat_triangle(10, 10, 40, 10, 10, 40, 0x7FFF);
        SW_BACKEND.render_display_hires(px.data(), 128 * 4, 0, 0, 64, 64);
        sw_renderer_set_scale(1);
    };
    std::vector<uint32_t> plain(128 * 128), after(128 * 128);
    ASSERT_TRUE(start(1));
    // The reference picture, taken before anything is staged.
    draw(plain);
    // These vertices lie 20 pixels right of and below the ones draw() passes, (30, 30) against
    // (10, 10) in 16.16 fixed point, so a leftover would visibly move the triangle.
    GL_BACKEND.set_precise_triangle(1, 30 << 16, 30 << 16, 60 << 16, 30 << 16, 30 << 16, 60 << 16);
    GL_BACKEND.set_perspective_triangle(1, 0.5f, 0.5f, 0.5f);
    GL_BACKEND.set_depth_triangle(1, 1.0f, 2.0f, 3.0f);
    gl_renderer_shutdown();
    // The OR is zero only when all three flags are clear.
    EXPECT_EQ(g_glr.pc_valid | g_glr.pq_valid | g_glr.pz_valid, 0);
    draw(after);
    EXPECT_TRUE(plain == after);
}

}  // namespace
