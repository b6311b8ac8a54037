// The widescreen engine on the kit's guest programs, through psxrun: each site kind of
// ws_sites with and without widening, ws_scene's pictures, culls and 4:3 frames, the backdrop
// coverage of ws_coverage's backgrounds and ws_dome's dome call site, as their build-written
// game.toml files name them.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "guest_paths.h"
#include "kit_abi.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace {

// Must equal the number of rows in kSites and of the values ws_sites reports. A missing row would
// be filled with zeros and a null name instead of failing to compile.
constexpr size_t kSiteResults = 46;

std::string guest(const std::string &name, const char *ext) { return std::string(PSX_GUEST_DIR "/") + name + ext; }

// The result block's values after a run of a guest program with a game.toml (its own unless
// named) and extra arguments.
std::vector<uint32_t> run_results(const std::string &name, std::vector<std::string> extra, size_t count,
                                  const std::string &toml = "") {
    // The dump covers three header words and then count results of four bytes each, so 46 results
    // ask for 12 + 184 = 196 bytes.
    std::vector<std::string> args = {"--exe", guest(name, ".exe"), "--game-toml", toml.empty() ? guest(name, ".toml") : toml,
                                     "--ram", psx_test_ram_arg(KIT_RESULT_ADDR, 12 + 4 * count)};
    args.insert(args.end(), extra.begin(), extra.end());
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> bytes = psx_test_ram_dump(r.out, KIT_RESULT_ADDR, 12 + 4 * count);
    std::vector<uint32_t> words(bytes.size() / 4);
    // The guard keeps memcpy away from the null data pointers an empty vector may have. The
    // division above drops a tail of fewer than four bytes, which the size check then reports.
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_EQ(words.size(), 3 + count) << r.out;
    // gtest's ASSERT macros need a void function, so the size is checked with EXPECT and an empty
    // vector is returned by hand. It also stops the reads of words[0] to words[2] below from
    // running off a short dump. Callers must check the size before they index.
    if (words.size() < 3 + count) return {};
    EXPECT_EQ(words[0], (uint32_t)KIT_RESULT_MAGIC);
    EXPECT_EQ(words[1], (uint32_t)KIT_RESULT_PASS);
    // The program's own count has to match the one asked for. Otherwise a guest with more or fewer
    // results would be compared against the wrong slots.
    EXPECT_EQ(words[2], count);
    return std::vector<uint32_t>(words.begin() + 3, words.end());
}

// Slot, what it is, the instruction's own result, the result at 16:9 on a 320-pixel display
// (margin 53 a side, no guard), and the projection result where it differs from native-wide.
struct SiteCase {
    // Shown in the failure message beside the slot number.
    const char *what;
    uint32_t plain, wide;
    // -1 means that projection mode gives the same result as wide. The type is wider than the
    // 32-bit results so that each of them, 0xFFFFFFFF included, stays distinct from the marker.
    int64_t projection = -1;
};
// The position of a row is its slot in the result block, so rows must follow the order in which
// the guest stores its results. The margin is (426 - 320) / 2 = 53: 350 < 320 becomes 350 < 373
// and turns true, and the bias gives 310 + 53 = 363. Scaled bounds take 426/320 instead: 100
// becomes 133.125, which is 0x00852000 in 16.16.
const SiteCase kSites[kSiteResults] = {
    {"slti 350 < 320", 0, 1},
    {"slti lower -40 < 0", 1, 0},
    {"bltz -40", 1, 0},
    {"bgez -40", 0, 1},
    {"screen-x bltz of X -40 in the high half", 1, 0},
    {"screen-x slti 0 of the same", 1, 0},
    {"screen-x sltiu -40 < 320", 0, 1},
    {"screen-x sltu band -40 < 320", 0, 1},
    {"screen-x lui 160", 0x00A00000, 0x00D50000},
    {"negsub 0 - 100", (uint32_t)-100, (uint32_t)-153},
    {"bias 300 + 10", 310, 363},
    {"bias lower 300 + 10", 310, 257},
    {"range 330 < 320", 0, 1},
    {"vxrange 340 < 320", 0, 1},
    {"depth slti 350 < 300 (bound 400)", 0, 1},
    {"depth sltiu 350 < 300", 0, 1},
    {"plane normal X 4096", 4096, 3072},
    {"X clip bound 320", 320, 0x7FFFFFFF},
    {"clip edge 0", 0, (uint32_t)-53},
    {"clip edge 320", 320, 373},
    {"kept bltz -1", 1, 0},
    {"kept bne 1", 1, 0},
    {"kept beq", 1, 0},
    {"kept blez 0", 1, 0},
    {"masked reject 0x10 & 0x01", 1, 0},
    {"cull keep slt 5 < 3 forced 1", 0, 1},
    {"cull keep slti 1 < 5 forced 0", 1, 0},
    {"cull scale 200 < 160 (bound 213)", 0, 1},
    {"packed X -40 < 320", 0, 1},
    {"signed bound li -160", (uint32_t)-160, (uint32_t)-213},
    {"signed bound ori 160", 160, 213},
    {"player bound lui 100", 0x00640000, 0x00852000},
    {"angle 512", 512, 604},
    {"sxy fold of three X -48", 0x8000, 0},
    {"sxy consumer: culled", 1, 0},
    {"aspect cone: X 1000, Z 1200 ahead", 1, 0},
    {"backdrop X 0", 0, (uint32_t)-53, 40},
    {"backdrop X 160", 160, 160},
    {"backdrop X 320", 320, 373, 280},
    // The program draws no split screen, so its local-viewport width loads stay as loaded.
    {"local viewport width 160", 160, 160},
    {"nclip blez: zero area on the saturated edge, positive unsaturated", 1, 0},
    {"nclip-zero blez: points on one line, a positive unrounded area", 1, 0},
    {"automatic slti 350 < 320", 0, 1},
    {"automatic bltz -40 (width compare in its slot)", 1, 0},
    // Adaptive margin: ceil(40 x 53 / 320) = 7 off the left edge and onto the right one, in
    // native-wide frames only.
    {"automatic backdrop left edge 40 + 100", 140, 133, 140},
    {"automatic backdrop right edge 40 + 140", 180, 187, 180},
};

// Chooses which column of kSites a run is held against.
enum class Run { plain, native, projection };

void expect_sites(const std::vector<uint32_t> &got, Run run, const char *what) {
    // Fatal, because the loop below indexes got without a check and run_results returns an empty
    // vector after a bad run. It leaves this function alone, so the calling test goes on to its
    // other runs.
    ASSERT_EQ(got.size(), kSiteResults) << what;
    for (size_t i = 0; i < kSiteResults; i++) {
        const SiteCase &c = kSites[i];
        // The projection value is taken just when the row has one. Backdrop X 0 expects 0 plain,
        // -53 in native-wide and 160 - 160 x 3/4 = 40 in projection, while backdrop X 160 has no
        // such value and falls back to wide.
        const uint32_t want = run == Run::plain ? c.plain
                              : run == Run::projection && c.projection >= 0 ? (uint32_t)c.projection
                                                                            : c.wide;
        EXPECT_EQ(got[i], want) << what << ": slot " << i << ", " << c.what;
    }
}

// An NCLIP site ADDR:WORD of a kind (nclip_site, nclip_zero_site), which a title's mod declares:
// the build writes them into comments of ws_sites.toml.
std::string nclip_site(const std::string &kind) {
    std::ifstream in(guest("ws_sites", ".toml"));
    // The line must begin with this text in its first column. The closing space is part of the
    // key, so what is returned starts at the address and can be passed on as an argument
    // unchanged.
    const std::string key = "# " + kind + " ";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    // Not fatal: the test is marked as failed and goes on with an empty site argument.
    ADD_FAILURE() << "ws_sites.toml names no " << kind;
    return "";
}

// The guest program, its game.toml and the frame count are the same in the three runs, so a
// difference between their results comes from the widescreen arguments.
TEST(PsxRunWidescreenSites, EverySiteKindGivesItsOwnResultUnwidenedAndTheEvaluatorsAt16By9) {
    // The settings a title's mod makes, which need widescreen, are added to the widened runs.
    const std::vector<std::string> mod = {"--ws-adaptive-backdrop", "--ws-nclip-site", nclip_site("nclip_site"),
                                          "--ws-nclip-zero-site", nclip_site("nclip_zero_site")};
    auto with = [&](std::vector<std::string> a) {
        // An empty list stands for the run without widescreen, which must not get the mod's
        // options. The frame count is added after this test, since adding it first would make each
        // list non-empty.
        if (!a.empty()) a.insert(a.end(), mod.begin(), mod.end());
        a.insert(a.end(), {"--frames", "120"});
        return a;
    };
    expect_sites(run_results("ws_sites", with({}), kSiteResults), Run::plain, "without widescreen");
    expect_sites(run_results("ws_sites", with({"--widescreen", "16:9"}), kSiteResults), Run::native, "16:9 native");
    expect_sites(run_results("ws_sites", with({"--widescreen", "16:9", "--ws-mode", "projection"}), kSiteResults),
                 Run::projection, "16:9 projection");
}

// ws_scene's block: frame, objects drawn, objects culled, gameplay word.
struct Scene {
    uint32_t frame, drawn, culled, state;
};
Scene scene(std::vector<std::string> extra) {
    const std::vector<uint32_t> v = run_results("ws_scene", std::move(extra), 4);
    // After a failed run each field is zero, so a caller's expectation of 8 or 11 drawn objects
    // fails as well instead of reading past the vector.
    if (v.size() != 4) return {};
    return {v[0], v[1], v[2], v[3]};
}

// Rows follow each other without padding, three bytes a pixel in the order red, green, blue.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Picture read_png(const std::string &path) {
    Picture p;
    int w = 0, h = 0, n = 0;
    // The last argument makes stb convert to three channels whatever the file holds. n receives
    // the file's own channel count and is not used.
    unsigned char *px = stbi_load(path.c_str(), &w, &h, &n, 3);
    EXPECT_NE(px, nullptr) << path;
    // The cast comes first so that the whole product is computed in size_t and not in int. The
    // pixels are copied, which lets stb's buffer be freed straight away; freeing a null pointer
    // after a failed load does nothing.
    if (px) p.rgb.assign(px, px + (size_t)w * h * 3);
    stbi_image_free(px);
    p.width = (uint32_t)w;
    p.height = (uint32_t)h;
    return p;
}

// The colour at (x, y) as 0xRRGGBB; all ones outside the picture.
uint32_t pixel(const Picture &d, uint32_t x, uint32_t y) {
    // The coordinates are unsigned, so a negative one converted by the caller becomes huge and
    // ends here. A real colour has 24 bits and can't equal the marker.
    if (x >= d.width || y >= d.height) return 0xFFFFFFFFu;
    const size_t at = 3 * ((size_t)y * d.width + x);
    return (uint32_t)d.rgb[at] << 16 | (uint32_t)d.rgb[at + 1] << 8 | d.rgb[at + 2];
}

TEST(PsxRunWidescreenScene, NativeWidePictureHoldsThe43PictureBetweenMarginsThatShowTheCulledObjects) {
    PsxTempDir dir;
    const std::string narrow = (dir.path() / "narrow.png").string(), wide = (dir.path() / "wide.png").string();
    // The baseline: 8 objects drawn and 3 culled make the 11 that the widened run has to draw.
    const Scene plain = scene({"--frames", "30", "--png-display", narrow});
    EXPECT_EQ(plain.drawn, 8u);
    EXPECT_EQ(plain.culled, 3u) << "X -40, 320 and 360 are off the 4:3 screen";
    const Scene widened = scene({"--frames", "30", "--widescreen", "16:9", "--png-wide", wide});
    // Both runs must stop at the same guest frame, or the pixel comparison below would set two
    // different moments against each other.
    EXPECT_EQ(widened.frame, plain.frame);
    EXPECT_EQ(widened.drawn, 11u);
    EXPECT_EQ(widened.culled, 0u) << "the margin of 53 takes X -40 to 372";
    EXPECT_EQ(widened.state, 1u);

    const Picture n = read_png(narrow), w = read_png(wide);
    // The sizes are fatal checks because the comparison relies on them: a display column x lies at
    // x + 53 in the wide picture, and 53 + 320 + 53 = 426.
    ASSERT_EQ(n.width, 320u);
    ASSERT_EQ(n.height, 240u);
    ASSERT_EQ(w.width, 426u);
    ASSERT_EQ(w.height, 240u);
    // Differences are counted and checked once, so a shifted picture gives one failure and not up
    // to 76,800 of them.
    int differ = 0;
    for (uint32_t y = 0; y < 240; y++)
        for (uint32_t x = 0; x < 320; x++) differ += pixel(w, x + 53, y) != pixel(n, x, y);
    EXPECT_EQ(differ, 0) << "columns 53..372 of the wide picture against the 4:3 one";
    // The objects the 4:3 run culled: X -40 (row 112), 320 (row 136) and 360 (row 112).
    const uint32_t background = pixel(w, 200, 200);
    EXPECT_EQ(background, pixel(n, 200, 200));
    // The sample lies 4 pixels inside the object's corner. The sum is done in int before the cast,
    // so X -40 gives column 17; 320 gives 377 and 360 gives 417, each of them in a margin.
    for (const auto &[x, y] : {std::pair{-40, 112}, std::pair{320, 136}, std::pair{360, 112}})
        EXPECT_NE(pixel(w, (uint32_t)(x + 53 + 4), (uint32_t)y + 4), background) << "object at X " << x;
    // Column 20 is in the left margin (0 to 52) and column 410 in the right one (373 to 425), on a
    // row away from the three objects sampled above.
    EXPECT_EQ(pixel(w, 20, 60), background) << "the margins hold the background fill";
    EXPECT_EQ(pixel(w, 410, 60), background);
}

// 21:9 is 1.75 times as wide as 4:3, and 320 x 1.75 = 560 exactly, a margin of 120 a side. At 16:9
// the same sum gives 426.67, which is presented as 426.
TEST(PsxRunWidescreenScene, UltrawideIs560Wide) {
    PsxTempDir dir;
    const std::string wide = (dir.path() / "wide.png").string();
    const Scene s = scene({"--frames", "30", "--widescreen", "21:9", "--png-wide", wide});
    EXPECT_EQ(s.culled, 0u);
    const Picture w = read_png(wide);
    EXPECT_EQ(w.width, 560u);
    EXPECT_EQ(w.height, 240u);
}

TEST(PsxRunWidescreenScene, AFrameOutsideGameplayIsPresentedAt43) {
    // In frames 64..127 the gameplay word holds 0, which game.toml does not list.
    PsxTempDir dir;
    const std::string png = (dir.path() / "menu.png").string();
    // Run directly and not through scene(), because the messages on the error stream are checked
    // too. The 28 bytes are the three header words and ws_scene's four values.
    const std::vector<std::string> base = {"--exe", guest("ws_scene", ".exe"), "--game-toml", guest("ws_scene", ".toml"),
                                           "--frames", "80", "--widescreen", "16:9", "--ram",
                                           psx_test_ram_arg(KIT_RESULT_ADDR, 28)};
    std::vector<std::string> native = base;
    native.insert(native.end(), {"--png-wide", png});
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, native);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("presented at 4:3"), std::string::npos) << r.err;
    // The margin is still 53 although the presented width is 320: the frame is shown at 4:3
    // without the engine giving up its margin, which is why the cull count below stays 0.
    EXPECT_NE(r.err.find("widescreen mode=2 native43=1 margin=53 present_width=320"), std::string::npos) << r.err;
    EXPECT_EQ(read_png(png).width, 320u);
    const Scene kept = scene({"--frames", "80", "--widescreen", "16:9"});
    EXPECT_EQ(kept.state, 0u);
    EXPECT_EQ(kept.culled, 0u) << "native-wide keeps its margin in a 4:3 frame";

    // The same frame in the other mode: the cull margin goes away together with the widening, so
    // the counts are those of a run without widescreen.
    const Scene projection = scene({"--frames", "80", "--widescreen", "16:9", "--ws-mode", "projection"});
    EXPECT_EQ(projection.state, 0u);
    EXPECT_EQ(projection.drawn, 8u);
    EXPECT_EQ(projection.culled, 3u) << "projection culls at 4:3 in a 4:3 frame";
    // The counterpart at frame 30, inside gameplay. It shows that the 3 culls above come from the
    // gameplay word and not from projection mode as such.
    const Scene playing = scene({"--frames", "30", "--widescreen", "16:9", "--ws-mode", "projection"});
    EXPECT_EQ(playing.state, 1u);
    EXPECT_EQ(playing.culled, 0u);
}


// The columns [first, end) of row y that hold colour c, from its first to its last such pixel.
std::pair<uint32_t, uint32_t> span(const Picture &p, uint32_t y, uint32_t c) {
    // first starts at the width to mean that nothing was found yet, so a row without the colour
    // gives {width, 0}. Pixels of other colours between the first and last match count as inside,
    // which lets a row be measured even where something is drawn over the backdrop.
    uint32_t first = p.width, end = 0;
    for (uint32_t x = 0; x < p.width; x++)
        if (pixel(p, x, y) == c) {
            if (first == p.width) first = x;
            end = x + 1;
        }
    return {first, end};
}

TEST(PsxRunWidescreenBackdrop, PhaseBackdropIsStretchedAboutTheCentreWhileTheWorldKeepsItsPlace) {
    PsxTempDir dir;
    const std::string narrow = (dir.path() / "narrow.png").string(), wide = (dir.path() / "wide.png").string(),
                      flat = (dir.path() / "flat.png").string(), toml = (dir.path() / "flat.toml").string();
    // Takes the game.toml as an argument so that the edited copy goes through the same run. It
    // reads no result block, as this test judges pictures alone.
    auto run = [](const std::string &game_toml, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--exe", guest("ws_backdrop", ".exe"), "--game-toml", game_toml,
                                         "--frames", "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    run(guest("ws_backdrop", ".toml"), {"--png-display", narrow});
    run(guest("ws_backdrop", ".toml"), {"--widescreen", "16:9", "--png-wide", wide});
    {   // the same game without the phase backdrop
        std::ifstream in(guest("ws_backdrop", ".toml"));
        std::stringstream text;
        text << in.rdbuf();
        std::string t = text.str();
        const size_t at = t.find("nw_phase_backdrop = true");
        // Without this check a changed spelling in the generated file would leave nothing to
        // replace, and the run meant to lack the option would have it.
        ASSERT_NE(at, std::string::npos);
        // 24 is the length of the text searched for: 17 for the key, 3 for the equals sign and its
        // spaces, 4 for the value. It must change along with that text.
        t.replace(at, 24, "nw_phase_backdrop = false");
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before psxrun opens it.
        std::ofstream(toml) << t;
    }
    run(toml, {"--widescreen", "16:9", "--png-wide", flat});
    const Picture n = read_png(narrow), w = read_png(wide), f = read_png(flat);
    ASSERT_EQ(w.width, 426u);
    ASSERT_EQ(f.width, 426u);
    const uint32_t orange = pixel(n, 160, 120);
    for (uint32_t y : {60u, 120u, 179u}) {
        EXPECT_EQ(span(n, y, orange), std::make_pair(100u, 220u)) << "row " << y;
        // The left edge is 160 - 60 x 426/320 = 80.1 and the right edge 160 + 60 x 426/320 =
        // 239.9; with 53 added they land on columns 133 and 293. Unstretched, the edges would be
        // 153 and 273, as the flat picture shows.
        EXPECT_EQ(span(w, y, orange), std::make_pair(133u, 293u)) << "row " << y << ": X 100..220 stretched by 426/320 "
                                                                         "about the centre 160, 53 to the right";
        EXPECT_EQ(span(f, y, orange), std::make_pair(153u, 273u)) << "row " << y << ": without the option";
    }
    EXPECT_EQ(pixel(w, 20, 120), pixel(n, 20, 120)) << "the fill reaches the margins";
    int moved = 0;
    // Samples a group of columns on each side of the centre. If the stretch caught the world too,
    // these would move outwards from their plain offset of 53.
    for (uint32_t y = 100; y < 116; y++)
        for (uint32_t x : {20u, 27u, 35u, 260u, 267u, 275u}) moved += pixel(w, x + 53, y) != pixel(n, x, y);
    EXPECT_EQ(moved, 0) << "the world quads keep their place";
    // Shows that the sampled place holds something other than what is above it. If both were one
    // colour, the count of 0 would prove nothing.
    EXPECT_NE(pixel(n, 27, 108), pixel(n, 27, 90));
}

}  // namespace

namespace {

TEST(PsxRunWidescreenSplit, LocalViewIsTheLocalPlayersHalfWidenedOnItsOwn) {
    PsxTempDir dir;
    // Each pass overwrites the pictures of the one before, so they are read within the same pass.
    for (const int slot : {1, 0}) {
        const std::string narrow = (dir.path() / "narrow.png").string(), wide = (dir.path() / "wide.png").string();
        const PsxRunOutput r = psx_test_psxrun(
            PSXRUN_BIN, {"--exe", guest("ws_split", ".exe"), "--frames", "30", "--widescreen", "16:9",
                         "--ws-local-view", std::to_string(slot), "--png-display", narrow, "--png-wide", wide});
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture n = read_png(narrow), w = read_png(wide);
        ASSERT_EQ(n.width, 320u);
        ASSERT_EQ(w.width, 426u) << "slot " << slot << ": 160 + 2 x 133";
        ASSERT_EQ(w.height, n.height);
        // Slot 1 is the half that starts at display column 160, slot 0 the one at column 0. The
        // chosen half is expected at column 133 of the wide picture in both cases, since (426 -
        // 160) / 2 = 133.
        const uint32_t half = slot == 1 ? 160 : 0;
        int differ = 0;
        for (uint32_t y = 0; y < n.height; y++)
            for (uint32_t x = 0; x < 160; x++) differ += pixel(w, x + 133, y) != pixel(n, x + half, y);
        EXPECT_EQ(differ, 0) << "slot " << slot << ": columns 133..292 against the display's half at X " << half;
        // If the halves were alike, a view of the wrong player would pass the comparison above.
        EXPECT_NE(pixel(n, 20, 200), pixel(n, 180, 200)) << "the halves differ";
    }
}

}  // namespace

namespace {

// A strict reader of one JSON value at p (objects, arrays, strings without escapes, numbers):
// false at the first fault.
bool json_value(const char *&p);
bool json_string(const char *&p) {
    // The pointer moves on even when the test fails, so after a false result p is of no further
    // use and callers must stop.
    if (*p++ != '"') return false;
    while (*p && *p != '"' && *p != '\\') p++;
    // The loop also stops at a backslash or at the end of the text, and both then fail this test,
    // so an escape or an unclosed string is refused.
    return *p++ == '"';
}
bool json_value(const char *&p) {
    if (*p == '{' || *p == '[') {
        const char close = *p == '{' ? '}' : ']';
        const bool object = *p++ == '{';
        // An empty object or array is accepted here, before the loop. After a comma the loop
        // demands another value, so [] passes and [1,] fails.
        if (*p == close) return ++p, true;
        for (;;) {
            // In an object each value must follow a quoted key and a colon. The calls work left to
            // right on the shared pointer, so the order of the conditions is the grammar itself.
            if (object && (!json_string(p) || *p++ != ':')) return false;
            if (!json_value(p)) return false;
            if (*p == close) return ++p, true;
            if (*p++ != ',') return false;
        }
    }
    if (*p == '"') return json_string(p);
    char *end = nullptr;
    std::strtod(p, &end);
    // strtod leaves end at p when it could read no number. The words true, false and null end here
    // as well and are refused.
    if (end == p) return false;
    p = end;
    return true;
}

// The number after "key": at its first appearance.
long long json_number(const std::string &json, const std::string &key) {
    const size_t at = json.find("\"" + key + "\":");
    // The 3 skips the two quotes and the colon around the key. A missing key gives -999999, a
    // value that none of the tests expects, -1 being a real one. As the first appearance counts, a
    // key inside a nested object should be looked up in a cut-out of that object.
    return at == std::string::npos ? -999999 : std::strtoll(json.c_str() + at + key.size() + 3, nullptr, 10);
}

TEST(PsxRunWidescreenState, StateRecordIsOneJsonObjectThatAgreesWithTheRun) {
    const PsxRunOutput r =
        psx_test_psxrun(PSXRUN_BIN, {"--exe", guest("ws_scene", ".exe"), "--game-toml", guest("ws_scene", ".toml"),
                                     "--frames", "30", "--widescreen", "16:9", "--ws-state"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.err.find("{\"configured\"");
    ASSERT_NE(at, std::string::npos) << r.err;
    // Cuts the record off at the end of its line. Without a newline the length becomes larger than
    // what is left, and substr then takes the rest of the text.
    const std::string json = r.err.substr(at, r.err.find('\n', at) - at);
    const char *p = json.c_str();
    // The reader has to succeed first, as it is what moves p. Standing at the terminator
    // afterwards means that nothing follows the object on its line.
    EXPECT_TRUE(json_value(p) && *p == 0) << "not one JSON object: " << json;
    EXPECT_EQ(json_number(json, "mode"), 2);
    EXPECT_EQ(json_number(json, "x_margin"), 53);
    // Both margins together, 2 x 53.
    EXPECT_EQ(json_number(json, "nw_extra"), 106);
    EXPECT_EQ(json_number(json, "present_native_43"), 0);
    EXPECT_EQ(json_number(json, "cur_frame"), 30);
    EXPECT_EQ(json_number(json, "ot_rank"), -1) << "no auto-UI prepass ran";
    // The same option without a widescreen mode must be refused with a message and a failing
    // status, not ignored.
    const PsxRunOutput bad = psx_test_psxrun(PSXRUN_BIN, {"--exe", guest("ws_scene", ".exe"), "--ws-state"});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("--ws-state needs --widescreen"), std::string::npos) << bad.err;
}

// The front end's backdrop coverage run of each native-wide frame: a background of sprites that
// fills the revealed margins lets the overhanging world show wide; one that stops at the 4:3
// edges is incomplete frame after frame, and the repeated signal makes the frames 4:3.
TEST(PsxRunWidescreenCoverage, ABackgroundThatStopsAtThe43EdgesMakesTheFrames43) {
    struct Case {
        const char *guest;
        int native_43, veto, rects, left_pct, short_frames;
    };
    // The two programs are expected to differ in the sprites drawn before the world: 28 x 15 = 420
    // against 20 x 15 = 300. Both cover the 4:3 area in full, so the left margin, covered 100 or 0
    // per cent, accounts for the veto.
    for (const Case &c : {Case{"ws_coverage", 0, 0, 28 * 15, 100, 0}, Case{"ws_coverage_43", 1, 1, 20 * 15, 0, 30}}) {
        const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", guest(c.guest, ".exe"), "--game-toml",
                                                            guest(c.guest, ".toml"), "--frames", "30", "--widescreen",
                                                            "16:9", "--ws-state"});
        ASSERT_EQ(r.status, 0) << r.err;
        const size_t at = r.err.find("{\"configured\"");
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::string json = r.err.substr(at, r.err.find('\n', at) - at);
        const size_t b = json.find("\"backdrop\":{");
        ASSERT_NE(b, std::string::npos) << json;
        // Ends at the first closing brace, which holds as long as the backdrop object has no
        // object inside it. The cut keeps json_number from finding a key of the same name
        // elsewhere in the record.
        const std::string backdrop = json.substr(b, json.find('}', b) - b);
        EXPECT_EQ(json_number(json, "present_native_43"), c.native_43) << c.guest;
        EXPECT_EQ(json_number(backdrop, "veto"), c.veto) << c.guest << ": " << backdrop;
        EXPECT_EQ(json_number(backdrop, "rects"), c.rects) << c.guest << ": the sprites before the first triangle";
        EXPECT_EQ(json_number(backdrop, "canon_pct"), 100) << c.guest;
        EXPECT_EQ(json_number(backdrop, "left_pct"), c.left_pct) << c.guest;
        EXPECT_EQ(json_number(backdrop, "evaluations"), 30) << c.guest << ": one run a frame";
        // The complete background counts no short frame, while the one that stops at the edges is
        // short in each of the 30 evaluated.
        EXPECT_EQ(json_number(backdrop, "short_frames"), c.short_frames) << c.guest;
    }
}

}  // namespace

namespace {

TEST(PsxRunWidescreenCensus, CensusFileHoldsOneRowPerDrawingCommand) {
    PsxTempDir dir;
    const std::string csv = (dir.path() / "census.csv").string();
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", guest("ws_split", ".exe"), "--frames", "10",
                                                        "--widescreen", "16:9", "--ws-census", csv});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(csv);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << r.err;
    // The header is compared word for word because the rows below are read by position. A new or
    // moved column must be followed in the sscanf format.
    EXPECT_EQ(line, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    // Each half of each frame: two rectangles, a flat quad and a shaded triangle, written to GP0
    // by the CPU, the triangle's X from 20 to 140 in its half.
    int rows = 0, triangles = 0;
    while (std::getline(in, line)) {
        unsigned frame, opcode, tagged;
        int cam_x, cam_y, x, y, xmin, xmax, base_x;
        char src[16];
        // The width of 10 keeps the address and its terminator within src. The set holds capital
        // hex digits alone, so a lower-case digit ends the field early, the comma after it no
        // longer matches and fewer than 11 fields are counted.
        ASSERT_EQ(std::sscanf(line.c_str(), "%u,%10[0-9A-Fx],%d,%d,%d,%d,%d,%d,%d,0x%x,%u", &frame, src, &cam_x, &cam_y,
                              &x, &y, &xmin, &xmax, &base_x, &opcode, &tagged),
                  11)
            << line;
        EXPECT_EQ(std::strlen(src), 10u) << line;
        EXPECT_TRUE(base_x == 0 || base_x == 160) << line;
        // In GP0 terms 0x60 is the rectangle, 0x28 the flat quad and 0x30 the shaded triangle.
        EXPECT_TRUE(opcode == 0x60 || opcode == 0x28 || opcode == 0x30) << line;
        if (opcode == 0x30) {
            triangles++;
            // The extent is measured from the start of the half: it is 20 to 140 for the right
            // half too, where base_x is 160.
            EXPECT_EQ(xmin, 20) << line;
            EXPECT_EQ(xmax, 140) << line;
        }
        rows++;
    }
    // Needed for the next check, which an empty census would pass as 0 = 4 x 0. The triangle is
    // drawn once per half, so it serves as the unit: four commands to a half, eight to a frame.
    EXPECT_GT(triangles, 0);
    EXPECT_EQ(rows, 4 * triangles);
    EXPECT_EQ(rows % 8, 0) << "whole frames of both halves";
    EXPECT_NE(r.err.find(std::to_string(rows) + " drawing commands"), std::string::npos) << r.err;
}

TEST(PsxRunWidescreenCensus, NothingDrawnWritesNoFile) {
    PsxTempDir dir;
    const std::string csv = (dir.path() / "census.csv").string();
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", guest("checksum", ".exe"), "--frames", "3",
                                                        "--widescreen", "16:9", "--ws-census", csv});
    ASSERT_EQ(r.status, 0) << r.err;
    // The stream fails to open when there is no file, so not even one with just the header may be
    // left behind. The run itself still counts as a success.
    EXPECT_FALSE(std::ifstream(csv).good());
    EXPECT_NE(r.err.find("no drawing command was recorded"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// ws_hud, 30 frames, with its game.toml (or another) and extra arguments.
void run_hud(const std::string &game_toml, std::vector<std::string> extra) {
    // The 16:9 setting is part of each call, so a run without widescreen can't go through here.
    std::vector<std::string> args = {"--exe", guest("ws_hud", ".exe"), "--game-toml", game_toml, "--frames", "30",
                                     "--widescreen", "16:9"};
    args.insert(args.end(), extra.begin(), extra.end());
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
    EXPECT_EQ(r.status, 0) << r.err;
}

// The first run of colour in row y: [begin, end), or (0, 0) when there is none.
std::pair<uint32_t, uint32_t> run_of(const Picture &p, uint32_t y, uint32_t colour) {
    uint32_t x = 0;
    while (x < p.width && pixel(p, x, y) != colour) x++;
    const uint32_t begin = x;
    while (x < p.width && pixel(p, x, y) == colour) x++;
    // Unlike span, the run ends at the first pixel of another colour. That makes a piece which is
    // split or partly covered show up as too short.
    return begin < p.width ? std::make_pair(begin, x) : std::make_pair(0u, 0u);
}

struct Box {
    uint32_t x, y, w, h;
    // The right and bottom edges are outside, as in run_of, so a box at 20 of width 40 holds
    // columns 20 to 59.
    bool holds(uint32_t px, uint32_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Native-wide with the HUD buffer as the left-HUD packet range: the corner rule moves each piece
// by its third of the screen, in columns of the 426-wide picture: left x, centre x + 53, right
// x + 106. Everything else is the picture the run without the range draws.
TEST(PsxRunWidescreenHud, LeftHudRangeMovesEachPieceByItsThird) {
    PsxTempDir dir;
    const std::string moved = (dir.path() / "moved.png").string(), kept = (dir.path() / "kept.png").string(),
                      toml = (dir.path() / "plain.toml").string();
    run_hud(guest("ws_hud", ".toml"), {"--png-wide", moved});
    {   // the same game without the range
        std::ifstream in(guest("ws_hud", ".toml"));
        std::string line, text;
        // Drops the lines that begin with this prefix and copies the others, so the two runs
        // differ in the packet range alone.
        while (std::getline(in, line))
            if (line.rfind("nw_left_hud_packet_", 0) != 0) text += line + "\n";
        std::ofstream(toml) << text;
    }
    run_hud(toml, {"--png-wide", kept});
    const Picture m = read_png(moved), k = read_png(kept);
    ASSERT_EQ(m.width, 426u);
    ASSERT_EQ(k.width, 426u);
    ASSERT_EQ(m.height, k.height);
    // Pieces at 4:3 X: the left bar 20, the right bar 260, the centre piece 150, the sprite 24.
    const struct Piece {
        const char *name;
        Box at43;
        uint32_t shift;
    } pieces[] = {{"left bar", {20, 12, 40, 10}, 0},
                  {"right bar", {260, 12, 40, 10}, 106},
                  {"centre piece", {150, 220, 20, 8}, 53},
                  {"sprite", {24, 196, 16, 16}, 0}};
    std::vector<Box> changed;
    for (const Piece &p : pieces) {
        const uint32_t y = p.at43.y + p.at43.h / 2;
        // The colour comes from the run without the range, one column inside the piece and half
        // way down, so the test needs no knowledge of the guest's palette.
        const uint32_t colour = pixel(k, p.at43.x + 53 + 1, y);
        EXPECT_EQ(pixel(m, p.at43.x + p.shift + 1, y), colour) << p.name;
        // For the sprite the one sampled pixel is compared; the width of its colour run is not
        // measured.
        if (std::string(p.name) != "sprite") {
            EXPECT_EQ(run_of(k, y, colour), std::make_pair(p.at43.x + 53, p.at43.x + 53 + p.at43.w)) << p.name;
            EXPECT_EQ(run_of(m, y, colour), std::make_pair(p.at43.x + p.shift, p.at43.x + p.shift + p.at43.w))
                << p.name;
        }
        // Both places are left out of the comparison, since the old one now shows what was behind
        // the piece and the new one hides it. For the centre piece the two are the same box.
        changed.push_back({p.at43.x + 53, p.at43.y, p.at43.w, p.at43.h});
        changed.push_back({p.at43.x + p.shift, p.at43.y, p.at43.w, p.at43.h});
    }
    int differ = 0;
    for (uint32_t y = 0; y < m.height; y++)
        for (uint32_t x = 0; x < m.width; x++) {
            bool inside = false;
            for (const Box &b : changed) inside = inside || b.holds(x, y);
            if (!inside) differ += pixel(m, x, y) != pixel(k, x, y);
        }
    EXPECT_EQ(differ, 0) << "outside the pieces' old and new places";
}

// Projection mode with the auto-UI: the prepass finds the HUD at the table's last entry and
// narrows it by 3/4 about the edges, while the GTE squeezes the world by 3/4 about the centre.
TEST(PsxRunWidescreenHud, ProjectionModeNarrowsTheHudAboutItsEdges) {
    PsxTempDir dir;
    const std::string plain = (dir.path() / "plain.png").string(), squeezed = (dir.path() / "squeezed.png").string();
    // The reference run has no widescreen and no game.toml, so it shows the HUD and the world at
    // their unsqueezed places.
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", guest("ws_hud", ".exe"), "--frames", "30",
                                                        "--png-display", plain});
    ASSERT_EQ(r.status, 0) << r.err;
    run_hud(guest("ws_hud", ".toml"), {"--ws-mode", "projection", "--png-display", squeezed});
    const Picture p = read_png(plain), s = read_png(squeezed);
    ASSERT_EQ(s.width, 320u);
    const uint32_t left = pixel(p, 30, 16), right = pixel(p, 280, 16), green = pixel(p, 160, 120);
    EXPECT_EQ(run_of(p, 16, left), std::make_pair(20u, 60u));
    // 20 x 3/4 = 15 and 60 x 3/4 = 45. Squeezed about the centre like the world, the bar would be
    // at 55 to 85, so this tells the two treatments apart.
    EXPECT_EQ(run_of(s, 16, left), std::make_pair(15u, 45u)) << "x 20, w 40 anchored at 0";
    EXPECT_EQ(run_of(p, 16, right), std::make_pair(260u, 300u));
    // Measured from the right edge: 320 - 60 x 3/4 = 275 and 320 - 20 x 3/4 = 305.
    EXPECT_EQ(run_of(s, 16, right), std::make_pair(275u, 305u)) << "x 260, w 40 anchored at 320";
    EXPECT_EQ(run_of(p, 120, green), std::make_pair(140u, 180u));
    EXPECT_EQ(run_of(s, 120, green), std::make_pair(145u, 175u)) << "the world: 3/4 about 160";
    const uint32_t red = pixel(p, 60, 120);
    EXPECT_EQ(run_of(p, 120, red), std::make_pair(40u, 80u));
    // A second world object, off the centre, shows that places shrink along with widths: 160 - 120
    // x 3/4 = 70 and 160 - 80 x 3/4 = 100.
    EXPECT_EQ(run_of(s, 120, red), std::make_pair(70u, 100u));
}

// The title's dome call sites reach the GTE: squeezed for 16:9, the point projected from the
// named call keeps its width while the one from the other call moves in by 3/4; without the
// sites both move in.
TEST(PsxRunWidescreenDome, TheTitlesDomeCallSitesKeepTheirProjectionWidth) {
    PsxTempDir dir;
    std::ifstream in(guest("ws_dome", ".toml"));
    std::ostringstream without;
    // The heading and its key must go together. With the heading alone removed, call_sites would
    // fall into whichever table stands before it.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[widescreen.dome]", 0) != 0 && line.rfind("call_sites", 0) != 0) without << line << "\n";
    const std::string bare = (dir.path() / "no_dome.toml").string();
    std::ofstream(bare) << without.str();
    const std::vector<std::string> squeezed = {"--frames", "5", "--widescreen", "16:9", "--ws-mode", "projection"};
    // A projected point is packed with Y in the high half and X in the low one. The squeezed X is
    // 160 + 37.5, of which the fraction is dropped, giving 197.
    const uint32_t wide = 120u << 16 | 210, narrow = 120u << 16 | 197;   // X 160 + 50, and 160 + 50 x 3/4
    EXPECT_EQ(run_results("ws_dome", {"--frames", "5"}, 2), (std::vector<uint32_t>{wide, wide})) << "no widescreen";
    EXPECT_EQ(run_results("ws_dome", squeezed, 2, bare), (std::vector<uint32_t>{narrow, narrow})) << "no dome sites";
    // The first word belongs to the named call site and the second to the other call. The two runs
    // above give equal words, so the difference here comes from the dome table.
    EXPECT_EQ(run_results("ws_dome", squeezed, 2), (std::vector<uint32_t>{wide, narrow})) << "the dome's call site";
}

}  // namespace
