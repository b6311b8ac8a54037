// psxrun with frame generation in lockstep on the frame-generation scene (EGL surfaceless, an
// offscreen window at the display's size): every flip after the first whole pair plans a run of
// four refresh slots with three generated frames, the fit's verdict holds, and a burst of the
// window's presents is written as PNG files that pngcheck passes. The burst stays in the build
// folder as the run's artefact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "psx_test_psxrun.h"

namespace {

std::vector<unsigned char> rgb_of(const std::string &path) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(path.c_str(), &w, &h, &n, 3);
    std::vector<unsigned char> out;
    if (px) out.assign(px, px + (size_t)w * h * 3);
    stbi_image_free(px);
    return out;
}

double mean_abs_error(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
    if (a.empty() || a.size() != b.size()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++) sum += std::abs((int)a[i] - (int)b[i]);
    return sum / (double)a.size();
}

long long json_number(const std::string &text, const std::string &key) {
    const size_t at = text.rfind("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size() + 3);
}

// A lockstep run of the scene by the method, its burst in the state folder; its output.
PsxRunOutput lockstep_run(const std::string &method, const std::filesystem::path &state) {
    namespace fs = std::filesystem;
    fs::remove_all(state);
    fs::create_directories(state);
    setenv("PSX_STATE_DIR", state.c_str(), 1);
    const PsxRunOutput r = psx_test_psxrun(
        PSXRUN_BIN, {"--renderer", "opengl", "--render-thread", "2", "--frame-gen", method, "--refresh", "120",
                     "--fg-lockstep", "--fg-force", "--window", "320x240", "--present-burst", "fg:16", "--exe",
                     std::string(PSX_GUEST_DIR) + "/fg_scene.exe"});
    unsetenv("PSX_STATE_DIR");
    return r;
}

// Every flip after the first whole pair plans and draws three frames, each between the flip's
// two real pictures and moving from the older toward the newer; the burst is valid PNG.
void expect_lockstep(const PsxRunOutput &r, const std::filesystem::path &state) {
    namespace fs = std::filesystem;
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
    // The burst in present order: its kind letters and flip numbers, and its pictures.
    std::map<int, std::string> burst;
    for (const auto &e : fs::directory_iterator(state / "shots")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("fg_", 0) != 0) continue;
        burst[std::atoi(name.c_str() + 3)] = name;
        int w = 0, h = 0, n = 0;
        ASSERT_TRUE(stbi_info(e.path().c_str(), &w, &h, &n)) << name;
        EXPECT_EQ(w, 320) << name;
        EXPECT_EQ(h, 240) << name;
    }
    ASSERT_EQ(burst.size(), 16u);
    std::vector<char> kind;
    std::vector<long> flip;
    std::vector<std::vector<unsigned char>> pic;
    for (const auto &[t, name] : burst) {
        kind.push_back(name[6]);
        flip.push_back(std::atol(name.c_str() + 9));
        pic.push_back(rgb_of((state / "shots" / name).string()));
    }
    // Once generation runs, every flip shows its real frame and then three generated ones, all
    // with its flip number (an offscreen window cannot hold the real frame back), each
    // generated picture a picture of its own.
    size_t g = 0;
    while (g < kind.size() && kind[g] != 'g') g++;
    ASSERT_GT(g, 0u);
    ASSERT_LE(g + 7, kind.size());
    for (size_t i = g - 1; i + 4 <= kind.size(); i += 4) {
        const std::string group{kind[i], kind[i + 1], kind[i + 2], kind[i + 3]};
        EXPECT_EQ(group, "rggg") << burst[(int)i];
        for (int k = 1; k < 4; k++) EXPECT_EQ(flip[i + k], flip[i]) << burst[(int)i + k];
        if (i > g - 1) {
            EXPECT_EQ(flip[i], flip[i - 4] + 1) << burst[(int)i];
        }
        for (int k = 1; k < 4; k++) EXPECT_GT(mean_abs_error(pic[i + k], pic[i + k - 1]), 0.0) << burst[(int)i + k];
        // The three lie between the flip's pair of real frames, the previous one (the real
        // picture before) and this one, each closer to both than they are to each other, and
        // they move from the previous toward this one.
        const size_t before = i > g - 1 ? i - 4 : g - 2;
        ASSERT_EQ(kind[before], 'r');
        EXPECT_EQ(flip[before] + 1, flip[i]) << burst[(int)before];
        const double apart = mean_abs_error(pic[before], pic[i]);
        for (int k = 1; k < 4; k++) {
            EXPECT_LT(mean_abs_error(pic[i + k], pic[before]), apart) << burst[(int)i + k];
            EXPECT_LT(mean_abs_error(pic[i + k], pic[i]), apart) << burst[(int)i + k];
            if (k > 1) {
                EXPECT_LT(mean_abs_error(pic[i + k], pic[i]), mean_abs_error(pic[i + k - 1], pic[i])) << burst[(int)i + k];
            }
        }
    }
    const std::string first = (state / "shots" / burst[(int)g]).string();
    EXPECT_EQ(std::system(("pngcheck -q '" + first + "' > /dev/null").c_str()), 0) << first;
}

TEST(GlPsxrunFrameGen, LockstepRunsGiveThreeGeneratedFramesAFlipAndABurstOfPictures) {
    const std::filesystem::path state = std::filesystem::path(FG_ARTEFACT_DIR) / "fg_lockstep_state";
    const PsxRunOutput r = lockstep_run("replay", state);
    expect_lockstep(r, state);
    EXPECT_EQ(json_number(r.out, "reprojected"), 0);
}

// By reprojection every generated frame is a warp of a saved real frame (none fell back to the
// replay), the z pass of each real frame drawn with its other frame's.
TEST(GlPsxrunFrameGen, LockstepRunsByReprojectionWarpEveryGeneratedFrame) {
    const std::filesystem::path state = std::filesystem::path(FG_ARTEFACT_DIR) / "fg_lockstep_rp_state";
    const PsxRunOutput r = lockstep_run("reprojection", state);
    expect_lockstep(r, state);
    EXPECT_EQ(json_number(r.out, "reproject"), 1);
    EXPECT_EQ(json_number(r.out, "reprojected"), json_number(r.out, "generated"));
    EXPECT_GT(json_number(r.out, "reprojected"), 0);
    EXPECT_EQ(json_number(r.out, "reproject_fallback"), 0);
    EXPECT_GT(json_number(r.out, "rp_older"), 0);
    EXPECT_GT(json_number(r.out, "rp_zn"), 0);
}

}  // namespace
