// Render passes played by psxrun's test plug-in on the OpenGL renderer (EGL surfaceless): the
// plug-in switches presentation to pass frames, psxrun presents every VBlank through the blender
// into an off-screen window, and each guest frame's passes redraw the scene at their phases.
// The guest must see nothing of them; their pictures are the scene at those angles, shown
// between real frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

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
    }
    PsxRunOutput opengl(std::vector<std::string> more) {
        std::vector<std::string> args = {"--exe", kScene, "--frames", "400", "--renderer", "opengl"};
        args.insert(args.end(), more.begin(), more.end());
        return psx_test_psxrun(PSXRUN_BIN, args);
    }
};

// The scene's 300 frames with passes in every frame, each restore checked: the surfaces, the CPU
// copy of VRAM and the machine are as before every pass, and the run prints what a run without
// passes prints. The count of passes a frame follows the host's speed; every frame has some.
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
    EXPECT_GE(stat(r.err, "plans"), 250u) << r.err;
    EXPECT_GE(passes, stat(r.err, "plans"));
    EXPECT_EQ(stat(r.err, "verify_checks"), passes);
    EXPECT_EQ(stat(r.err, "verify_mismatch"), 0u);
    EXPECT_EQ(stat(r.err, "spans"), passes);
    EXPECT_EQ(stat(r.err, "aborted"), 0u);
    EXPECT_EQ(stat(r.err, "vram_leaks"), 0u);
}
}  // namespace
