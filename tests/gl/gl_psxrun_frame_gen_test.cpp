// psxrun with frame generation in lockstep on the frame-generation scene (EGL surfaceless, an
// offscreen window at the display's size): every flip after the first whole pair plans a run of
// four refresh slots with three generated frames, the fit's verdict holds, and a burst of the
// window's presents is written as PNG files that pngcheck passes. The burst stays in the build
// folder as the run's artefact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stb/stb_image.h>

#include "psx_test_psxrun.h"

namespace {

long long json_number(const std::string &text, const std::string &key) {
    const size_t at = text.rfind("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size() + 3);
}

TEST(GlPsxrunFrameGen, LockstepRunsGiveThreeGeneratedFramesAFlipAndABurstOfPictures) {
    namespace fs = std::filesystem;
    const fs::path state = fs::path(FG_ARTEFACT_DIR) / "fg_lockstep_state";
    fs::remove_all(state);
    fs::create_directories(state);
    setenv("PSX_STATE_DIR", state.c_str(), 1);
    const PsxRunOutput r = psx_test_psxrun(
        PSXRUN_BIN, {"--renderer", "opengl", "--render-thread", "2", "--frame-gen", "replay", "--refresh", "120",
                     "--fg-lockstep", "--fg-force", "--window", "320x240", "--present-burst", "fg:16", "--exe",
                     std::string(PSX_GUEST_DIR) + "/fg_scene.exe"});
    unsetenv("PSX_STATE_DIR");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(json_number(r.out, "slots"), 4);
    EXPECT_EQ(json_number(r.out, "last_n"), 3);
    EXPECT_EQ(json_number(r.out, "verdict_ok"), 1);
    EXPECT_EQ(json_number(r.out, "flip_vblanks"), 2);
    // The buffers are known after two flips and the third is the first whole pair; every flip
    // after it plans and draws its three frames, none flushed, none ended early.
    const long long flips = json_number(r.out, "flips");
    EXPECT_EQ(flips, 90);
    EXPECT_EQ(json_number(r.out, "generated"), 3 * (flips - 3));
    EXPECT_EQ(json_number(r.out, "flushed"), 0);
    EXPECT_EQ(json_number(r.out, "end_phase") + json_number(r.out, "end_ahead") + json_number(r.out, "end_bp"), 0);
    int pictures = 0;
    for (const auto &e : fs::directory_iterator(state / "shots")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("fg_", 0) != 0) continue;
        pictures++;
        int w = 0, h = 0, n = 0;
        ASSERT_TRUE(stbi_info(e.path().c_str(), &w, &h, &n)) << name;
        EXPECT_EQ(w, 320) << name;
        EXPECT_EQ(h, 240) << name;
    }
    EXPECT_EQ(pictures, 16);
    const std::string first = (state / "shots" / "fg_00_r_f0.png").string();
    EXPECT_EQ(std::system(("pngcheck -q '" + first + "' > /dev/null").c_str()), 0) << first;
}

}  // namespace
