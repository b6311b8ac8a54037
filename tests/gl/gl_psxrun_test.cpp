// Guest programs built from source run by psxrun under the OpenGL renderer (EGL surfaceless, no
// X server) and under the software rasteriser: the VRAM they leave, dumped through the back end's
// read-back, is the same word for word (or within the comparison rule for the programs that
// draw shaded primitives) at internal scales 1, 2 and 4; the picture at 2x and 4x, averaged back
// to 1x, is the software picture wherever that is flat; and the lines a run prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"
#include "psx_vram_compare.h"

namespace {

std::string exe(const std::string &program) { return std::string(PSX_GUEST_DIR) + "/" + program + ".exe"; }

std::vector<uint16_t> read_dump(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint16_t> words(1024 * 512);
    std::vector<unsigned char> bytes(words.size() * 2);
    f.read(reinterpret_cast<char *>(bytes.data()), (std::streamsize)bytes.size());
    if (f.gcount() != (std::streamsize)bytes.size()) return {};
    for (size_t i = 0; i < words.size(); i++) words[i] = (uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return words;
}

// The program's VRAM under one renderer; empty when the run failed (with the test failed).
std::vector<uint16_t> vram_of(const std::string &program, int scale, bool opengl) {
    PsxTempDir dir;
    const std::string dump = (dir.path() / "vram.bin").string();
    std::vector<std::string> args = {"--exe", exe(program), "--dump-vram", dump};
    if (opengl) args.insert(args.end(), {"--renderer", "opengl", "--scale", std::to_string(scale)});
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
    EXPECT_EQ(r.status, 0) << program << (opengl ? " under OpenGL" : " in software") << "\n" << r.out << r.err;
    return r.status == 0 ? read_dump(dump) : std::vector<uint16_t>{};
}

struct DumpCase {
    const char *program;
    bool exact;   // else within the comparison rule
};

class GlGuestVram : public ::testing::TestWithParam<DumpCase> {};

TEST_P(GlGuestVram, EqualsTheSoftwareVramAtEveryScale) {
    const DumpCase &c = GetParam();
    const std::vector<uint16_t> ref = vram_of(c.program, 1, false);
    ASSERT_FALSE(ref.empty());
    for (int scale : {1, 2, 4}) {
        const std::vector<uint16_t> out = vram_of(c.program, scale, true);
        ASSERT_FALSE(out.empty());
        if (c.exact) {
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < out.size(); i++)
                if (out[i] != ref[i] && !differ++) first = i;
            EXPECT_EQ(differ, 0u) << c.program << " at " << scale << "x: first at (" << first % 1024 << ", "
                                  << first / 1024 << ")";
        } else {
            VramTally tally{};
            EXPECT_EQ(vram_check_dump(ref.data(), out.data(), &tally), "") << c.program << " at " << scale << "x";
            std::printf("%s at %dx: %s", c.program, scale, vram_tally_text(tally).c_str());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, GlGuestVram,
                         ::testing::Values(DumpCase{"gpu_transfers", true}, DumpCase{"gpu_random_exact", true},
                                           DumpCase{"gpu_unknown", true}, DumpCase{"frame_rect", true},
                                           DumpCase{"mdec_decode", true}, DumpCase{"pgxp_mesh", true},
                                           DumpCase{"gpu_draw", false}, DumpCase{"gpu_random_shaded", false}),
                         [](const auto &i) { return std::string(i.param.program); });

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    unsigned char at(int x, int y, int ch) const { return rgb[3 * ((size_t)y * w + x) + ch]; }
};

Picture load_png(const std::string &path) {
    Picture p;
    int n = 0;
    unsigned char *px = stbi_load(path.c_str(), &p.w, &p.h, &n, 3);
    if (px) p.rgb.assign(px, px + (size_t)p.w * p.h * 3);
    stbi_image_free(px);
    return p;
}

class GlHiresPicture : public ::testing::TestWithParam<int> {};

// Averaged over each scale x scale block, the hi-res picture is the software picture on at least
// 99.9 % of the pixels whose 3 x 3 neighbourhood is one colour there (a step allowed).
TEST_P(GlHiresPicture, AveragedBackIsTheSoftwarePicture) {
    const int s = GetParam();
    PsxTempDir dir;
    const std::string sw = (dir.path() / "sw.png").string(), hi = (dir.path() / "hi.png").string();
    PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", exe("gpu_draw"), "--png-display", sw});
    ASSERT_EQ(r.status, 0) << r.err;
    r = psx_test_psxrun(PSXRUN_BIN, {"--exe", exe("gpu_draw"), "--renderer", "opengl", "--scale", std::to_string(s),
                                     "--png-hires", hi});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Picture a = load_png(sw), b = load_png(hi);
    ASSERT_GT(a.w, 0);
    ASSERT_EQ(b.w, a.w * s);
    ASSERT_EQ(b.h, a.h * s);
    int flat = 0, equal = 0;
    for (int y = 1; y + 1 < a.h; y++)
        for (int x = 1; x + 1 < a.w; x++) {
            bool uniform = true;
            for (int dy = -1; dy <= 1 && uniform; dy++)
                for (int dx = -1; dx <= 1 && uniform; dx++)
                    for (int ch = 0; ch < 3; ch++) uniform &= a.at(x + dx, y + dy, ch) == a.at(x, y, ch);
            if (!uniform) continue;
            flat++;
            bool same = true;
            for (int ch = 0; ch < 3; ch++) {
                int sum = 0;
                for (int j = 0; j < s; j++)
                    for (int i = 0; i < s; i++) sum += b.at(x * s + i, y * s + j, ch);
                const int d = (sum + s * s / 2) / (s * s) - a.at(x, y, ch);
                same &= d >= -8 && d <= 8;
            }
            equal += same;
        }
    ASSERT_GT(flat, 10000);
    std::printf("%dx: %d of %d flat pixels equal (%.3f %%)\n", s, equal, flat, 100.0 * equal / flat);
    EXPECT_GE((double)equal, 0.999 * flat) << equal << " of " << flat << " flat pixels";
}

INSTANTIATE_TEST_SUITE_P(Scales, GlHiresPicture, ::testing::Values(2, 4),
                         [](const auto &i) { return "x" + std::to_string(i.param); });

// The run's lines: the context, the pipeline and the batching policy, then the guest's exit.
TEST(GlPsxrun, PrintsTheSetUpLinesAndRunsToTheGuestsExit) {
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--renderer", "opengl", "--exe", exe("gpu_draw")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    size_t at = 0;
    for (const char *line : {"psxzorvek: OpenGL context created (", "psxzorvek: GL GPU pipeline ready (internal scale 1x",
                             "psxzorvek: GL textured batching = HLE\n"}) {
        at = r.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.out;
    }
}

std::string file_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The VRAM picture and the displayed picture read through the back end: under OpenGL the same
// files as in software.
TEST(GlPsxrun, VramAndDisplayPicturesEqualTheSoftwareOnes) {
    PsxTempDir dir;
    const std::string base = dir.path().string();
    for (const char *r : {"software", "opengl"}) {
        const PsxRunOutput out = psx_test_psxrun(PSXRUN_BIN, {"--renderer", r, "--scale", "2", "--exe", exe("gpu_draw"),
                                                              "--png-vram", base + "/vram_" + r + ".png",
                                                              "--png-display", base + "/display_" + r + ".png"});
        ASSERT_EQ(out.status, 0) << r << "\n" << out.out << out.err;
    }
    const std::string vram_sw = file_bytes(base + "/vram_software.png"), display_sw = file_bytes(base + "/display_software.png");
    ASSERT_FALSE(vram_sw.empty());
    ASSERT_FALSE(display_sw.empty());
    EXPECT_TRUE(file_bytes(base + "/vram_opengl.png") == vram_sw);
    EXPECT_TRUE(file_bytes(base + "/display_opengl.png") == display_sw);
}

// The native-wide picture of the widescreen guests (the margins showing what 4:3 culls, and a
// backdrop stretched across them): under OpenGL the same file as in software.
TEST(GlPsxrun, NativeWidePicturesEqualTheSoftwareOnes) {
    PsxTempDir dir;
    for (const char *program : {"ws_scene", "ws_backdrop"}) {
        std::string files[2];
        for (int gl = 0; gl < 2; gl++) {
            files[gl] = (dir.path() / (std::string(program) + (gl ? "_gl.png" : "_sw.png"))).string();
            const PsxRunOutput out = psx_test_psxrun(
                PSXRUN_BIN, {"--renderer", gl ? "opengl" : "software", "--exe", exe(program), "--game-toml",
                             std::string(PSX_GUEST_DIR) + "/" + program + ".toml", "--frames", "30", "--widescreen",
                             "16:9", "--png-wide", files[gl]});
            ASSERT_EQ(out.status, 0) << program << "\n" << out.out << out.err;
        }
        const std::string sw = file_bytes(files[0]);
        ASSERT_FALSE(sw.empty()) << program;
        EXPECT_TRUE(file_bytes(files[1]) == sw) << program;
    }
}

// Every present to the window composes the video telemetry before its swap, directly and when
// the render thread replays it: psxrun's statistics show the OpenGL back end, the scale and the
// window's size.
TEST(GlPsxrun, WindowPresentsComposeTheTelemetryWithTheWindowSize) {
    for (const char *frames_behind : {"0", "2"}) {
        std::vector<std::string> args = {"--renderer", "opengl", "--scale", "2", "--exe", exe("fg_scene"), "--window",
                                         "640x480", "--frames", "20", "--stats"};
        if (std::string(frames_behind) != "0") args.insert(args.end(), {"--render-thread", frames_behind});
        const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const size_t at = r.err.find("psxrun: stats: presents ");
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_GT(std::stoi(line.substr(std::string("psxrun: stats: presents ").size())), 0) << line;
        EXPECT_NE(line.find(", failed 0, composition 1: backend 2, scale 2, "), std::string::npos) << line;
        EXPECT_NE(line.find(", output 640x480, "), std::string::npos) << line;
    }
}

// A driver without an OpenGL 3.3 core context: the Part's line, then one line of psxrun's and
// status 1; the software rasteriser never takes over.
TEST(GlPsxrun, NoContextEndsTheRunWithStatusOne) {
    setenv("MESA_GL_VERSION_OVERRIDE", "3.1", 1);
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--renderer", "opengl", "--exe", exe("gpu_draw")});
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("psxzorvek: GL context creation failed ("), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("--renderer opengl: no OpenGL context here"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("GL GPU pipeline ready"), std::string::npos) << r.out;
}

// Live scale through the run, 4x at set-up then 1 -> 2 -> 4 -> 3 -> 1 while the program draws:
// the VRAM it leaves is the software's word for word.
TEST(GlPsxrun, ScaleStepsKeepTheSoftwareVram) {
    const std::vector<uint16_t> ref = vram_of("gpu_random_exact", 1, false);
    ASSERT_FALSE(ref.empty());
    PsxTempDir dir;
    const std::string dump = (dir.path() / "vram.bin").string();
    const PsxRunOutput r =
        psx_test_psxrun(PSXRUN_BIN, {"--exe", exe("gpu_random_exact"), "--renderer", "opengl", "--scale", "4",
                                     "--scale-step", "1:1", "--scale-step", "4:2", "--scale-step", "8:4",
                                     "--scale-step", "12:3", "--scale-step", "16:1", "--dump-vram", dump});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("psxzorvek: GL dynamic resolution: levels 1x..4x"), std::string::npos) << r.out;
    EXPECT_TRUE(read_dump(dump) == ref);
}

// The OpenGL run replayed on the render thread, 1, 2 and 8 frames ahead, leaves the direct run's
// VRAM byte for byte: the guest GPU programs and the seeded streams.
class GlRenderThreadRun : public ::testing::TestWithParam<const char *> {};

TEST_P(GlRenderThreadRun, LeavesTheDirectRunsVram) {
    const char *program = GetParam();
    PsxTempDir dir;
    const auto dump_of = [&](const std::vector<std::string> &extra) {
        const std::string dump = (dir.path() / "vram.bin").string();
        std::vector<std::string> args = {"--exe", exe(program), "--renderer", "opengl", "--scale", "2",
                                         "--dump-vram", dump};
        args.insert(args.end(), extra.begin(), extra.end());
        const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
        EXPECT_EQ(r.status, 0) << program << "\n" << r.out << r.err;
        return read_dump(dump);
    };
    const std::vector<uint16_t> direct = dump_of({});
    ASSERT_FALSE(direct.empty());
    for (const char *frames : {"1", "2", "8"})
        EXPECT_TRUE(dump_of({"--render-thread", frames}) == direct) << frames << " frames";
}

INSTANTIATE_TEST_SUITE_P(Programs, GlRenderThreadRun,
                         ::testing::Values("gpu_draw", "gpu_transfers", "gpu_random_exact", "gpu_random_shaded",
                                           "gpu_unknown", "frame_rect", "mdec_decode", "pgxp_mesh"),
                         [](const auto &i) { return std::string(i.param); });

// One line says why (the usage follows, as for every option), status 1.
TEST(GlPsxrun, RenderThreadFramesOutsideOneToEightAreRefused) {
    for (const char *frames : {"0", "9", "x", "-1"}) {
        const PsxRunOutput r =
            psx_test_psxrun(PSXRUN_BIN, {"--renderer", "opengl", "--render-thread", frames, "--exe", exe("gpu_draw")});
        EXPECT_EQ(r.status, 1) << frames;
        EXPECT_EQ(r.err.rfind(std::string("psxrun: ERROR: --render-thread: want 1..8 frames in flight: ") + frames + "\n",
                              0),
                  0u)
            << r.err;
    }
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--render-thread", "2", "--exe", exe("gpu_draw")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("psxrun: ERROR: --render-thread needs --renderer opengl\n", 0), 0u) << r.err;
}

TEST(GlPsxrun, ScaleStepsOutsideTheCeilingAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--renderer", "opengl", "--scale", "2", "--scale-step", "3:4"},
        {"--scale", "4", "--scale-step", "3:2"},   // no OpenGL renderer
        {"--renderer", "opengl", "--scale", "4", "--scale-step", "0:2"},
        {"--renderer", "opengl", "--scale", "4", "--scale-step", "5:0"},
        {"--renderer", "opengl", "--scale", "4", "--scale-step", "5"},
    };
    for (std::vector<std::string> args : cases) {
        args.insert(args.end(), {"--exe", exe("gpu_draw")});
        const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
        EXPECT_EQ(r.status, 1) << args[args.size() - 3];
        EXPECT_NE(r.err.find("psxrun: ERROR: --scale-step: "), std::string::npos) << r.err;
    }
}

}  // namespace

// The high-resolution window forced under a 2048-pixel limit: the window line and the display's
// tile, VRAM equal to the software's, and where no copy reads columns outside the tile (gpu_draw)
// the 4x picture equal to the full surface's pixel for pixel.
TEST(GlPsxrun, WindowModeKeepsTheVramAndThePictureOfTheFullSurface) {
    const std::vector<uint16_t> ref = vram_of("gpu_random_exact", 1, false);
    ASSERT_FALSE(ref.empty());
    PsxTempDir dir;
    const std::string dump = (dir.path() / "vram.bin").string(), win = (dir.path() / "win.png").string(),
                      full = (dir.path() / "full.png").string();
    setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    setenv("PSX_GL_MAX_DIM", "2048", 1);
    PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", exe("gpu_random_exact"), "--renderer", "opengl", "--scale",
                                                  "4", "--dump-vram", dump});
    const PsxRunOutput w = psx_test_psxrun(PSXRUN_BIN, {"--exe", exe("gpu_draw"), "--renderer", "opengl", "--scale",
                                                        "4", "--png-hires", win});
    unsetenv("PSX_GL_HIRES_WINDOW");
    unsetenv("PSX_GL_MAX_DIM");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("psxzorvek: GL internal scale 4x: the full-VRAM surface stops at 2x here (GPU max texture "
                         "2048, budget 2048 MiB); keeping VRAM at 1x and the displayed area at 4x (high-resolution "
                         "window)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("psxzorvek: GL high-resolution window x=[0,256) at 4x: 1024x2048 (16 MiB; 1 tile)\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(read_dump(dump) == ref);
    ASSERT_EQ(w.status, 0) << w.out << w.err;
    r = psx_test_psxrun(PSXRUN_BIN, {"--exe", exe("gpu_draw"), "--renderer", "opengl", "--scale", "4", "--png-hires", full});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Picture a = load_png(win), b = load_png(full);
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    EXPECT_TRUE(a.rgb == b.rgb);
}
