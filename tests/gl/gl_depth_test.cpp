// PGXP depth: the clears and their reasons (a pending switch, a jump in average depth, a fill,
// an area change, a present), a clear that leaves the colours alone, and the triangle log that
// follows its ".on" file and refuses a path it would have to cut.
#include <unistd.h>

#include <filesystem>

#include "gl_fixture.h"

namespace {

class GlDepth : public GlTest {
protected:
    void TearDown() override {
        gl_renderer_set_pgxp_depth(0);
        pgxp_tri_log_set_path(nullptr);
        GlTest::TearDown();
    }

    std::vector<uint64_t> reasons(void) {
        std::vector<uint64_t> out(GL_DEPTH_CLEAR_REASONS);
        gl_renderer_pgxp_depth_clear_reasons(out.data());
        return out;
    }

    // One depth-tested triangle's pre-step at the three depths.
    void triangle_at(float z0, float z1, float z2) {
        GL_BACKEND.set_precise_triangle(1, 0, 0, 10, 0, 0, 10);
        GL_BACKEND.set_depth_triangle(1, z0, z1, z2);
        ASSERT_EQ(pgxp_tri_depth_mode(-1), 1);
        depth_before_tri();
    }
};

TEST_F(GlDepth, ClearsCountTheirReasons) {
    ASSERT_TRUE(start(2));
    gl_renderer_set_pgxp_depth(1);
    const std::vector<uint64_t> before = reasons();
    auto added = [&](int reason) { return reasons()[reason] - before[reason]; };

    triangle_at(2000, 2000, 2000);   // the switch's pending clear
    EXPECT_EQ(added(GL_DEPTH_CLEAR_SETTING), 1u);
    triangle_at(7000, 7000, 7000);   // 5000 deeper than the last, beyond 4096
    EXPECT_EQ(added(GL_DEPTH_CLEAR_JUMP), 1u);
    triangle_at(2000, 2000, 2000);   // nearer again: no clear
    EXPECT_EQ(added(GL_DEPTH_CLEAR_JUMP), 1u);

    GL_BACKEND.fill_rect(0, 0, 16, 16, 0x001F);
    triangle_at(2000, 2000, 2000);
    EXPECT_EQ(added(GL_DEPTH_CLEAR_FILL), 1u);
    GL_BACKEND.set_draw_area(0, 0, 511, 255);
    triangle_at(2000, 2000, 2000);
    EXPECT_EQ(added(GL_DEPTH_CLEAR_AREA), 1u);
    depth_schedule_clear(GL_DEPTH_CLEAR_FRAME);
    depth_schedule_clear(GL_DEPTH_CLEAR_REASONS);   // no such reason: the frame's stays
    triangle_at(2000, 2000, 2000);
    EXPECT_EQ(added(GL_DEPTH_CLEAR_FRAME), 1u);
    triangle_at(2000, 2000, 2000);   // nothing pending
    uint64_t total = 0;
    for (int i = 0; i < GL_DEPTH_CLEAR_REASONS; i++) total += added(i);
    EXPECT_EQ(total, 5u);
}

TEST_F(GlDepth, TrianglesBelowTheNearDepthOrSemiTransparentAreNotTested) {
    ASSERT_TRUE(start(1));
    gl_renderer_set_pgxp_depth(1);
    GL_BACKEND.set_precise_triangle(1, 0, 0, 10, 0, 0, 10);
    GL_BACKEND.set_depth_triangle(1, 1000, 4000, 4000);
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 0);
    GL_BACKEND.set_depth_triangle(1, 4000, 4000, 4000);
    EXPECT_EQ(pgxp_tri_depth_mode(0), 0);
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 1);
}

// The clear writes depth only: what was drawn stays, on the surface and in VRAM.
TEST_F(GlDepth, AClearLeavesTheColoursAlone) {
    ASSERT_TRUE(start(2));
    std::vector<uint16_t> ref(kVramWords, 0);
    GpuOp rect{};
    rect.kind = GOP_FLAT_RECT;
    rect.cls = GCLASS_EXACT;
    rect.a[0] = 4, rect.a[1] = 4, rect.a[2] = 40, rect.a[3] = 30, rect.a[4] = 0x7C1F;
    gl_apply_both(rect, ref, vram);
    gl_renderer_set_pgxp_depth(1);
    triangle_at(3000, 3000, 3000);
    EXPECT_EQ(vram_first_difference(ref, read_vram()), "");
}

TEST_F(GlDepth, TheLogFollowsItsOnFile) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("psx_tri_log_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "tri.log").string();
    pgxp_tri_log_set_path(path.c_str());
    EXPECT_EQ(pgxp_tri_log(), nullptr);
    std::fclose(std::fopen((path + ".on").c_str(), "w"));
    FILE *log = pgxp_tri_log();
    ASSERT_NE(log, nullptr);
    std::fputs("C\n", log);
    std::filesystem::remove(path + ".on");
    EXPECT_EQ(pgxp_tri_log(), nullptr);   // closed, so the line is in the file
    EXPECT_EQ(std::filesystem::file_size(path), 2u);
    std::filesystem::remove_all(dir);
}

// A cut path would name another file: one of 400 characters is refused with one line, even
// when the file its first 399 characters name is switched on.
TEST_F(GlDepth, ALogPathOf400CharactersIsRefused) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("psx_tri_cut_" + std::to_string(getpid()));
    std::string parent = dir.string();
    while (parent.size() < 330) parent += "/" + std::string(48, 'd');
    std::filesystem::create_directories(parent);
    const std::string long_path = parent + "/" + std::string(400 - parent.size() - 1, 'a');
    ASSERT_EQ(long_path.size(), 400u);
    const std::string cut = long_path.substr(0, 399);
    std::fclose(std::fopen((cut + ".on").c_str(), "w"));
    ::testing::internal::CaptureStdout();
    pgxp_tri_log_set_path(long_path.c_str());
    EXPECT_EQ(pgxp_tri_log(), nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PSX_PGXP_TRI_LOG path of 400 characters refused"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(cut));
    pgxp_tri_log_set_path(cut.c_str());   // 399 characters are kept
    EXPECT_NE(pgxp_tri_log(), nullptr);
    pgxp_tri_log_set_path(nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
