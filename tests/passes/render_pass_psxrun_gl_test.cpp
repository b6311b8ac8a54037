// Render passes played by psxrun's test plug-in on the OpenGL renderer (EGL surfaceless): the
// plug-in switches presentation to pass frames, psxrun presents every VBlank through the blender
// into an off-screen window, and each guest frame's passes redraw the scene at their phases.
// The guest must see nothing of them; their pictures are the scene at those angles, shown
// between real frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include <stb/stb_image.h>

#include "guest_paths.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace {
const std::string kScene = std::string(PSX_GUEST_DIR) + "/pass_scene.exe";

uint64_t stat(const std::string &err, const std::string &key) {
    std::smatch m;
    const std::regex field("\"" + key + "\":([0-9]+)");
    if (!std::regex_search(err, m, field)) return ~0ull;
    return std::stoull(m[1].str());
}

// What the guest printed and psxrun dumped: every line but the runtime's own.
std::string guest_lines(const std::string &out) {
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind("psxzorvek: ", 0) != 0) kept += line + "\n";
    return kept;
}

class RenderPassPsxrunGl : public ::testing::Test {
protected:
    PsxTempDir state;
    std::string span;   // START:STOP:WORD of the scene's drawing span
    void SetUp() override {
        setenv("PSX_STATE_DIR", state.path().c_str(), 1);
        // llvmpipe draws on the calling thread: a pass waits for no rasteriser threads, which a
        // suite running many GL programs at once would keep waiting.
        setenv("LP_NUM_THREADS", "0", 1);
        const PsxRunOutput plain = psx_test_psxrun(PSXRUN_BIN, {"--exe", kScene, "--frames", "2"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        std::smatch word, scene;
        ASSERT_TRUE(std::regex_search(plain.out, word, std::regex("word ([0-9a-f]{8})")));
        ASSERT_TRUE(std::regex_search(plain.out, scene, std::regex("scene ([0-9a-f]{8}) ([0-9a-f]{8})")));
        span = "0x" + scene[1].str() + ":0x" + scene[2].str() + ":0x" + word[1].str();
    }
    void TearDown() override {
        unsetenv("PSX_STATE_DIR");
        unsetenv("PSX_RENDER_PASS_VERIFY");
        unsetenv("LP_NUM_THREADS");
        unsetenv("PSX_RENDER_PASS_BUDGET");
    }
    PsxRunOutput opengl(std::vector<std::string> more, const char *frames = "400") {
        std::vector<std::string> args = {"--exe", kScene, "--frames", frames, "--renderer", "opengl"};
        args.insert(args.end(), more.begin(), more.end());
        return psx_test_psxrun(PSXRUN_BIN, args);
    }
};

// The scene's 300 frames with passes in every frame, each restore checked: the surfaces, the CPU
// copy of VRAM and the machine are as before every pass, and the run prints what a run without
// passes prints. The count of passes a frame follows the host's speed; however slow the host,
// the cost model lets one pass through every 30 frames.
TEST_F(RenderPassPsxrunGl, VerifiedPassesEveryFrameChangeNothingTheGuestSees) {
    const std::string ram = "0x80010000:0x8000";
    const PsxRunOutput base = opengl({"--ram", ram});
    ASSERT_EQ(base.status, 0) << base.err;
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    const PsxRunOutput r = opengl({"--pass-span", span, "--ram", ram});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(guest_lines(r.out), guest_lines(base.out));   // TTY, result block and the RAM dump
    EXPECT_NE(guest_lines(r.out).find("80010000:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("GL temporal frame blending enabled: 120.0 presents/s from 60.000 guest frames/s"),
              std::string::npos)
        << r.out;
    const uint64_t passes = stat(r.err, "passes");
    EXPECT_GE(passes, 9u) << r.err;
    EXPECT_GE(passes, stat(r.err, "plans"));
    EXPECT_EQ(stat(r.err, "verify_checks"), passes);
    EXPECT_EQ(stat(r.err, "verify_mismatch"), 0u);
    EXPECT_EQ(stat(r.err, "spans"), passes);
    EXPECT_EQ(stat(r.err, "aborted"), 0u);
    EXPECT_EQ(stat(r.err, "vram_leaks"), 0u);
}

// With the render thread presenting, each pass borrows the context and hands it back: the same
// verified passes, no generation promoted twice and none late.
TEST_F(RenderPassPsxrunGl, PassesBorrowTheRenderThreadsContext) {
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    const PsxRunOutput r = opengl({"--render-thread", "2", "--pass-span", span}, "120");
    ASSERT_EQ(r.status, 0) << r.err;
    const uint64_t passes = stat(r.err, "passes"), plans = stat(r.err, "plans");
    EXPECT_GE(passes, 4u) << r.err;
    EXPECT_GE(passes, plans);
    EXPECT_EQ(stat(r.err, "verify_checks"), passes);
    EXPECT_EQ(stat(r.err, "verify_mismatch"), 0u);
    EXPECT_LE(stat(r.err, "promotions"), plans);
    EXPECT_EQ(stat(r.err, "late_presents"), 0u);
}

// A PNG's pixels as RGB rows; empty when it cannot be read.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};
Picture load(const std::filesystem::path &file) {
    Picture p;
    int n = 0;
    unsigned char *px = stbi_load(file.string().c_str(), &p.w, &p.h, &n, 3);
    if (!px) return Picture{};
    p.rgb.assign(px, px + (size_t)p.w * (size_t)p.h * 3);
    stbi_image_free(px);
    return p;
}

// Pixels whose 5-bit channels differ (the console's colour depth: both writers widen 5 bits).
size_t differing(const Picture &a, const Picture &b) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
        n += (a.rgb[i] >> 3) != (b.rgb[i] >> 3) || (a.rgb[i + 1] >> 3) != (b.rgb[i + 1] >> 3) ||
             (a.rgb[i + 2] >> 3) != (b.rgb[i + 2] >> 3);
    return n;
}

// Each flip promotes the generation its passes made: its images are dumped then, and shown in
// hold mode at the phase's two presents, none late. The passes run at a quarter, a half and three
// quarters of the frame: a frame with one pass takes the half (the first frames, before the cost
// is known, always), one with two the quarters. Each image is the scene at its phase's angle, as
// the software rasteriser draws a still of the scene.
TEST_F(RenderPassPsxrunGl, GenerationsAreTheSceneAtTheirPhasesShownInHoldMode) {
    setenv("PSX_RENDER_PASS_BUDGET", "100", 1);   // two passes fit while one takes up to half a frame
    const PsxRunOutput r = opengl({"--pass-span", span, "--pass-dump", "passes/gl"});
    ASSERT_EQ(r.status, 0) << r.err;
    const uint64_t plans = stat(r.err, "plans"), promotions = stat(r.err, "promotions");
    const bool quarters = stat(r.err, "planned") > plans;   // a frame had two passes or more
    EXPECT_GE(plans, 9u) << r.err;
    EXPECT_LE(promotions, plans);
    EXPECT_GE(promotions + 1, plans) << "only the last frame's generation may wait for a flip";
    EXPECT_EQ(stat(r.err, "pass_presents"), 2 * promotions);
    EXPECT_EQ(stat(r.err, "blended_presents"), 0u);
    EXPECT_EQ(stat(r.err, "late_presents"), 0u);
    EXPECT_EQ(stat(r.err, "expired"), 0u);

    const std::filesystem::path dir = state.path() / "shots" / "passes" / "gl";
    for (const uint32_t angle : {16384u, 32768u, 49152u}) {
        const std::filesystem::path ref_file = state.path() / ("still_" + std::to_string(angle) + ".png");
        const std::string still = std::string(PSX_GUEST_DIR) + "/pass_scene_still_" + std::to_string(angle) + ".exe";
        const PsxRunOutput s = psx_test_psxrun(PSXRUN_BIN, {"--exe", still, "--frames", "20", "--png-display", ref_file.string()});
        ASSERT_EQ(s.status, 0) << s.err;
        const Picture ref = load(ref_file);
        ASSERT_EQ(ref.w, 320) << angle;
        ASSERT_EQ(ref.h, 240) << angle;
        char tail[16];
        std::snprintf(tail, sizeof tail, "_a%05u.png", angle);
        size_t images = 0;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
            if (!e.path().filename().string().ends_with(tail)) continue;
            const Picture pass = load(e.path());
            ASSERT_EQ(pass.w, ref.w) << e.path();
            ASSERT_EQ(pass.h, ref.h) << e.path();
            EXPECT_EQ(differing(pass, ref), 0u) << e.path();
            images++;
        }
        if (angle == 32768 || quarters) {
            EXPECT_GT(images, 0u) << "no pass ran at phase " << angle << "\n" << r.err;
        }
    }
}
}  // namespace
