// psxrun with frame generation by replay on the frame-generation scene (EGL surfaceless, an
// offscreen window at the display's size, scale 1, nearest filtering, no post effect).
// In lockstep every flip after the first whole pair plans a run of four refresh slots with three
// generated frames, and a burst of the window's presents is written as PNG files: each generated
// frame equals the scene drawn by the software rasteriser at its quarter phase, except beside
// the wall's triangle edges, and the HUD (a fixed rectangle, a bar sliding 4 px a frame) exactly.
// With the real clock and normal planning the frames that are generated each look more like one
// of the quarter phases than like either real frame around them. The lockstep burst stays in the
// build folder as the run's artefact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <stb/stb_image.h>

#include "psx_test_psxrun.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = 320, kH = 240;
constexpr int kDisplayX = 64;              // the scene's buffers start here in VRAM
constexpr uint16_t kHudRect = 0x7FFF;      // the scene's HUD colours, used by no wall triangle
constexpr uint16_t kHudBar = 0x7C1F;
constexpr int kBarRow = 216;               // a row through the bar

// A picture at the console's colour depth: the top five bits of each channel.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint16_t> px;
    uint16_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

Picture load(const fs::path &path) {
    Picture p;
    int n = 0;
    unsigned char *rgb = stbi_load(path.c_str(), &p.w, &p.h, &n, 3);
    if (!rgb) return Picture{};
    p.px.resize((size_t)p.w * p.h);
    for (size_t i = 0; i < p.px.size(); i++)
        p.px[i] = (uint16_t)(rgb[3 * i] >> 3 | (rgb[3 * i + 1] >> 3) << 5 | (rgb[3 * i + 2] >> 3) << 10);
    stbi_image_free(rgb);
    return p;
}

double mean_abs_error(const Picture &a, const Picture &b) {
    if (a.px.empty() || a.px.size() != b.px.size()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.px.size(); i++)
        for (int c = 0; c < 15; c += 5) sum += std::abs((a.px[i] >> c & 31) - (b.px[i] >> c & 31));
    return sum / (3.0 * (double)a.px.size());
}

bool is_hud(uint16_t c) { return c == kHudRect || c == kHudBar; }

// The bar's first column at quarter frame u: 1 px a quarter frame from column 16, turning at
// frame 60 (as the scene draws it).
int bar_at(int u) { return 16 + (u % 480 <= 240 ? u % 480 : 480 - u % 480); }

// The bar's first column in its row; -1 when it is not there.
int bar_left(const Picture &p) {
    for (int x = 0; x < p.w; x++)
        if (p.at(x, kBarRow) == kHudBar) return x;
    return -1;
}

long long json_number(const std::string &text, const std::string &key) {
    const size_t at = text.rfind("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size() + 3);
}

// A burst's pictures in present order: kind letter, flip number, file.
struct Shot {
    char kind;
    long flip;
    fs::path path;
};

std::vector<Shot> burst_of(const fs::path &shots, const std::string &prefix) {
    std::map<int, Shot> order;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(shots, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix + "_", 0) != 0) continue;
        const char *rest = name.c_str() + prefix.size() + 1;   // NN_K_fF.png
        order[std::atoi(rest)] = Shot{rest[3], std::atol(rest + 6), e.path()};
    }
    std::vector<Shot> out;
    for (auto &[n, s] : order) out.push_back(s);
    return out;
}

PsxRunOutput run_frame_gen(const fs::path &state, const std::vector<std::string> &extra, const std::string &exe) {
    fs::remove_all(state);
    fs::create_directories(state);
    setenv("PSX_STATE_DIR", state.c_str(), 1);
    std::vector<std::string> args = {"--renderer", "opengl", "--render-thread", "2", "--window", "320x240"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--exe", std::string(PSX_GUEST_DIR) + "/" + exe + ".exe"});
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
    unsetenv("PSX_STATE_DIR");
    return r;
}

// The scene stopped at frame k, drawn at quarter phase q by the software rasteriser: its
// picture, and the edge mask of its wall (from the VRAM dump's hidden buffer, where the same
// frame's wall lies without the HUD and 64 px past the picture's sides): 1 for a pixel within
// one pixel of a place where the wall's colour changes.
struct Reference {
    Picture picture;
    std::vector<uint8_t> edge;
};

Reference reference(const fs::path &dir, int k, int q) {
    const std::string name = "fg_scene_f" + std::to_string(k) + "_q" + std::to_string(q);
    const fs::path png = dir / (name + ".png"), vram_png = dir / (name + "_vram.png");
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", std::string(PSX_GUEST_DIR) + "/" + name + ".exe",
                                                        "--png-display", png.string(), "--png-vram", vram_png.string()});
    EXPECT_EQ(r.status, 0) << name << r.out << r.err;
    Reference ref{load(png), std::vector<uint8_t>((size_t)kW * kH, 0)};
    const Picture vram = load(vram_png);
    EXPECT_EQ(ref.picture.w, kW) << name;
    EXPECT_EQ(vram.w, 1024) << name;
    if (ref.picture.w != kW || ref.picture.h != kH || vram.w != 1024 || vram.h != 512) return ref;
    const int y0 = (k & 1) ? 0 : 240;   // the hidden buffer
    int wall_differs = 0;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const uint16_t c = vram.at(kDisplayX + x, y0 + y);
            wall_differs += !is_hud(ref.picture.at(x, y)) && ref.picture.at(x, y) != c;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    if (y + dy >= 0 && y + dy < kH && vram.at(kDisplayX + x + dx, y0 + y + dy) != c)
                        ref.edge[(size_t)y * kW + x] = 1;
        }
    EXPECT_EQ(wall_differs, 0) << name << ": the hidden buffer's wall is not the picture's";
    return ref;
}

// Pixels of a generated picture that differ from the reference: on the HUD (either picture's
// HUD colours), and on the wall away from its edges.
struct Mismatch {
    int hud = 0, wall = 0, first_x = -1, first_y = -1;
};

Mismatch compare(const Picture &gen, const Reference &ref) {
    Mismatch m;
    if (gen.w != kW || gen.h != kH || ref.picture.w != kW) {
        m.hud = m.wall = kW * kH;
        return m;
    }
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const uint16_t g = gen.at(x, y), r = ref.picture.at(x, y);
            if (g == r) continue;
            const bool hud = is_hud(g) || is_hud(r);
            if (!hud && ref.edge[(size_t)y * kW + x]) continue;
            (hud ? m.hud : m.wall)++;
            if (m.first_x < 0) m.first_x = x, m.first_y = y;
        }
    return m;
}

TEST(GlPsxrunFrameGen, LockstepRunsGiveThreeGeneratedFramesAFlipEqualToTheQuarterPhases) {
    const fs::path state = fs::path(FG_ARTEFACT_DIR) / "fg_lockstep_state";
    const PsxRunOutput r = run_frame_gen(state,
                                         {"--frame-gen", "replay", "--refresh", "120", "--fg-lockstep", "--fg-force",
                                          "--present-burst", "fg:16"},
                                         "fg_scene_short");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(json_number(r.out, "slots"), 4);
    EXPECT_EQ(json_number(r.out, "last_n"), 3);
    EXPECT_EQ(json_number(r.out, "verdict_ok"), 1);
    EXPECT_EQ(json_number(r.out, "flip_vblanks"), 2);
    // The buffers are known after two flips and the third is the first whole pair; every flip
    // after it plans and draws its three frames, none flushed, none ended early.
    const long long flips = json_number(r.out, "flips");
    EXPECT_EQ(flips, 10);
    EXPECT_EQ(json_number(r.out, "generated"), 3 * (flips - 3));
    EXPECT_EQ(json_number(r.out, "flushed"), 0);
    EXPECT_EQ(json_number(r.out, "end_phase") + json_number(r.out, "end_ahead") + json_number(r.out, "end_bp"), 0);

    const std::vector<Shot> burst = burst_of(state / "shots", "fg");
    ASSERT_EQ(burst.size(), 16u);
    std::vector<Picture> pic;
    for (const Shot &s : burst) {
        pic.push_back(load(s.path));
        EXPECT_EQ(pic.back().w, kW) << s.path;
        EXPECT_EQ(pic.back().h, kH) << s.path;
    }
    // Flip f shows guest frame f - 1; the three generated after it lie between frames f - 2 and
    // f - 1, at a quarter, a half and three quarters of the way.
    const fs::path refs = state / "references";
    fs::create_directories(refs);
    std::map<int, std::vector<Reference>> ref;   // by frame, phases 0..3
    for (int k = 2; k <= 4; k++)
        for (int q = 0; q < 4; q++) ref[k].push_back(reference(refs, k, q));
    size_t g = 0;
    while (g < burst.size() && burst[g].kind != 'g') g++;
    ASSERT_GT(g, 0u);
    ASSERT_LE(g + 11, burst.size());   // three whole flips with their generated frames
    int checked = 0;
    for (size_t i = g - 1; i + 4 <= burst.size(); i += 4) {
        const std::string group{burst[i].kind, burst[i + 1].kind, burst[i + 2].kind, burst[i + 3].kind};
        const long f = burst[i].flip;
        EXPECT_EQ(group, "rggg") << burst[i].path;
        for (int k = 1; k < 4; k++) EXPECT_EQ(burst[i + k].flip, f) << burst[i + k].path;
        // The real picture before: the previous group's, or the last one before generation began.
        const size_t before = i > g - 1 ? i - 4 : g - 2;
        ASSERT_EQ(burst[before].kind, 'r');
        ASSERT_EQ(burst[before].flip + 1, f) << burst[before].path;
        if (ref.count((int)f - 1)) {
            const Mismatch m = compare(pic[i], ref[(int)f - 1][0]);
            EXPECT_EQ(m.hud + m.wall, 0) << burst[i].path << ": the real frame at " << m.first_x << "," << m.first_y;
        }
        if (!ref.count((int)f - 2)) continue;
        const int older_bar = bar_left(pic[before]);
        ASSERT_GE(older_bar, 0) << burst[before].path;
        for (int q = 1; q < 4; q++) {
            const Picture &gen = pic[i + q];
            const Mismatch m = compare(gen, ref[(int)f - 2][q]);
            EXPECT_EQ(m.hud, 0) << burst[i + q].path << ": the HUD differs first at " << m.first_x << "," << m.first_y;
            EXPECT_EQ(m.wall, 0) << burst[i + q].path << ": the wall differs first at " << m.first_x << "," << m.first_y;
            EXPECT_EQ(bar_left(gen), older_bar + q) << burst[i + q].path;
            checked++;
        }
    }
    EXPECT_EQ(checked, 9);
    EXPECT_EQ(std::system(("pngcheck -q '" + burst[g].path.string() + "' > /dev/null").c_str()), 0) << burst[g].path;
}

// Normal planning on psxrun's own clock, the scene at 10 frames a second (so that a loaded
// machine still has room for generated frames): how many are generated, and when, depends on
// the load; at least one is. Each is drawn at the fraction t of the interval at which
// it will be seen, which a loaded machine may push near a real frame; the HUD bar, moved by the
// same fraction and drawn from the first whole pixel at or after its place, tells which quarter
// of the interval t lies in: a bar a px along means t in ((a - 1) / 4, a / 4] while it slides
// right, and in [a / 4, (a + 1) / 4) while it slides back (from frame 60 on, which a burst
// reaches when a loaded machine generates few frames a flip). Of the interval's five pictures
// (the older real frame, the three quarter phases, the newer real frame) the nearest, in mean
// absolute error, is one of the two around that quarter; so a frame in the middle half is
// nearer one of the quarter phases than either real frame. The quarter phases are the phase
// variants' frames shown through the same renderer and window (without generation, a present a
// flip; of a frame's two presents the render thread drops at most one as stale): their
// distinct pictures in order are frames 0, 1, 2..., as their bars show.
TEST(GlPsxrunFrameGen, OnTheRealClockEachGeneratedFrameLooksLikeAQuarterPhase) {
    const fs::path dir = fs::temp_directory_path() / ("psx_fg_real_clock_" + std::to_string(getpid()));
    struct Removed {
        fs::path dir;
        ~Removed() { fs::remove_all(dir); }
    } removed{dir};   // whatever the test's end
    std::vector<Picture> phase[4];   // by guest frame
    for (int q = 1; q < 4; q++) {
        const PsxRunOutput r = run_frame_gen(dir / "phases", {"--present-burst", "p:88"}, "fg_scene_q" + std::to_string(q));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        for (const Shot &s : burst_of(dir / "phases" / "shots", "p")) {
            Picture p = load(s.path);
            if (phase[q].empty() || phase[q].back().px != p.px) phase[q].push_back(std::move(p));
        }
        ASSERT_GE(phase[q].size(), 80u) << "phase " << q;
        for (size_t k = 0; k < phase[q].size(); k++)
            ASSERT_EQ(bar_left(phase[q][k]), bar_at(4 * (int)k + q))
                << "phase " << q << ": picture " << k << " is not frame " << k;
    }
    // A machine loaded enough to hold every generated frame back may have none in one run: a few
    // runs, until one has some.
    PsxRunOutput r{};
    std::map<long, Picture> real;
    std::vector<Shot> generated;
    for (int run = 0; run < 5 && generated.empty(); run++) {
        r = run_frame_gen(dir / "run", {"--frame-gen", "replay", "--refresh", "120", "--present-burst", "fg:88"},
                          "fg_scene_slow");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(json_number(r.out, "flips"), 90);
        real.clear();
        for (const Shot &s : burst_of(dir / "run" / "shots", "fg")) {
            if (s.kind == 'g') generated.push_back(s);
            if (s.kind == 'r' && !real.count(s.flip)) real[s.flip] = load(s.path);
        }
    }
    EXPECT_GE(json_number(r.out, "generated"), 1);
    ASSERT_GE(generated.size(), 1u) << r.out;
    int between = 0;
    for (const Shot &s : generated) {
        // Generated after flip f: between the frames of flips f - 1 and f.
        ASSERT_TRUE(real.count(s.flip - 1) && real.count(s.flip)) << s.path;
        const Picture gen = load(s.path);
        const Picture *five[5] = {&real[s.flip - 1], nullptr, nullptr, nullptr, &real[s.flip]};
        for (int q = 1; q < 4; q++) {
            ASSERT_LT((size_t)s.flip - 2, phase[q].size()) << s.path << " phase " << q;
            five[q] = &phase[q][(size_t)s.flip - 2];
        }
        const int from = bar_left(*five[0]), to = bar_left(*five[4]);
        ASSERT_EQ(std::abs(to - from), 4) << s.path;
        const int along = (bar_left(gen) - from) * (to - from) / 4;
        // The quarter t lies in, [lo / 4, (lo + 1) / 4], from the bar's first whole pixel: a bar
        // sliding right by a px lies in ((a - 1) / 4, a / 4], one sliding left (past frame 60)
        // in [a / 4, (a + 1) / 4).
        const int lo = to > from ? along - 1 : along;
        ASSERT_GE(lo, 0) << s.path << ": the bar is " << along << " px along";
        ASSERT_LE(lo, 3) << s.path << ": the bar is " << along << " px along";
        int nearest = 0;
        double error[5];
        for (int i = 0; i < 5; i++) {
            error[i] = mean_abs_error(gen, *five[i]);
            if (error[i] < error[nearest]) nearest = i;
        }
        // The wall's nearest picture is one of the two around that quarter: a frame in the
        // middle half is nearer a quarter phase than either real frame.
        EXPECT_TRUE(nearest == lo || nearest == lo + 1)
            << s.path << ": the bar is " << along << " px along (" << (to > from ? "right" : "left")
            << "), the nearest picture " << nearest << " of 0..4 (" << error[0] << " " << error[1] << " " << error[2]
            << " " << error[3] << " " << error[4] << ")";
        between += lo == 1 || lo == 2;
    }
    std::printf("%zu generated frames in the burst, %d of them in the middle half of their interval\n", generated.size(), between);
}


// By reprojection every generated frame is a warp of a saved real frame (none fell back to the
// replay, the z pass drawn once a real frame with its other frame's): each is nearer its
// quarter-phase picture than either real frame around it, the HUD is exact and the bar, a
// needle drawn again over the warp, lies 1, 2 and 3 px along.
TEST(GlPsxrunFrameGen, LockstepRunsByReprojectionWarpEachFrameTowardItsQuarterPhase) {
    const fs::path state = fs::path(FG_ARTEFACT_DIR) / "fg_lockstep_rp_state";
    const PsxRunOutput r = run_frame_gen(state,
                                         {"--frame-gen", "reprojection", "--refresh", "120", "--fg-lockstep",
                                          "--fg-force", "--present-burst", "fg:16"},
                                         "fg_scene_short");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(json_number(r.out, "slots"), 4);
    EXPECT_EQ(json_number(r.out, "last_n"), 3);
    EXPECT_EQ(json_number(r.out, "verdict_ok"), 1);
    EXPECT_EQ(json_number(r.out, "reproject"), 1);
    EXPECT_GT(json_number(r.out, "reprojected"), 0);
    EXPECT_EQ(json_number(r.out, "reprojected"), json_number(r.out, "generated"));
    EXPECT_EQ(json_number(r.out, "reproject_fallback"), 0);
    EXPECT_GT(json_number(r.out, "rp_older"), 0);
    EXPECT_GT(json_number(r.out, "rp_zn"), 0);
    const std::vector<Shot> burst = burst_of(state / "shots", "fg");
    ASSERT_EQ(burst.size(), 16u);
    std::vector<Picture> pic;
    for (const Shot &s : burst) pic.push_back(load(s.path));
    const fs::path refs = state / "references";
    fs::create_directories(refs);
    std::map<int, std::vector<Reference>> ref;
    for (int k = 2; k <= 4; k++)
        for (int q = 0; q < 4; q++) ref[k].push_back(reference(refs, k, q));
    size_t g = 0;
    while (g < burst.size() && burst[g].kind != 'g') g++;
    ASSERT_GT(g, 0u);
    int checked = 0;
    for (size_t i = g - 1; i + 4 <= burst.size(); i += 4) {
        const long f = burst[i].flip;
        const size_t before = i > g - 1 ? i - 4 : g - 2;
        ASSERT_EQ(burst[before].kind, 'r');
        if (!ref.count((int)f - 2)) continue;
        const int older_bar = bar_left(pic[before]);
        ASSERT_GE(older_bar, 0) << burst[before].path;
        for (int q = 1; q < 4; q++) {
            const Picture &gen = pic[i + q], &want = ref[(int)f - 2][q].picture;
            const double own = mean_abs_error(gen, want);
            EXPECT_LT(own, mean_abs_error(pic[before], want)) << burst[i + q].path;
            EXPECT_LT(own, mean_abs_error(pic[i], want)) << burst[i + q].path;
            const Mismatch m = compare(gen, ref[(int)f - 2][q]);
            EXPECT_EQ(m.hud, 0) << burst[i + q].path << ": the HUD differs first at " << m.first_x << "," << m.first_y;
            EXPECT_EQ(bar_left(gen), older_bar + q) << burst[i + q].path;
            checked++;
        }
    }
    EXPECT_EQ(checked, 9);
}

}  // namespace
