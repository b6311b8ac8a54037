// A guest program built from source uploads textures once and draws them every frame; a
// name-keyed pack written here (names from xxhsum -H3 over the generator's words, 2x images
// drawn here, a config.yaml with one bad line) replaces them in psxrun's reference view
// (--png-hd at scale 2), block by block against the console's picture (--png-display): a
// texupload key whose image has texels below alpha 128, a texpage key, a sprite over two page
// regions and one half over a region (both composed, once each, then served from the cache),
// and a 15-bit texture without a key. A link out of the pack is skipped with its note.
// The same program dumps its textures under the names predicted from the generator, once per
// config.yaml variant; the dumps, scaled and negated by ImageMagick, then replace what they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "duckstation_texture_pack.h"
#include "hd_name_keyed_textures.h"
#include "hd_test_images.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;

using Rgb = HdTestRgb;

Rgb load(const fs::path &p) { return hd_test_load_rgb(p); }

// The hash xxhsum -H3 gives for the words' little-endian bytes.
uint64_t xxh3(const fs::path &scratch, const std::vector<uint16_t> &words) {
    std::string bytes;
    for (uint16_t w : words) bytes += {(char)(w & 0xFF), (char)(w >> 8)};
    hd_test_write_file(scratch, bytes);
    std::string out;
    if (!hd_test_run_tool("xxhsum", {"-H3", scratch.string()}, &out)) return 0;
    return std::stoull(out.substr(out.rfind('=') + 1), nullptr, 16);
}

HdTestImage opaque(uint32_t w, uint32_t h, uint32_t seed) {
    HdTestImage img = hd_test_pattern(w, h, seed);
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
}

// Texels of the 4-bit image in this block show what lies beneath.
bool see_through(uint32_t x, uint32_t y) { return x >= 40 && x < 72 && y >= 16 && y < 40; }

uint8_t widen_console(unsigned c) { return (uint8_t)((c * 255 + 15) / 31); }

struct Region {
    uint16_t x, y;   // page texels; 32 x 32 each
    HdTestImage image;
};

class HdNameKeyedGuest : public ::testing::Test {
protected:
    PsxTempDir dir;
    HdTestImage image4 = opaque(128, 64, 2);
    Region regions[4] = {{0, 0, opaque(64, 64, 3)}, {64, 0, opaque(64, 64, 4)}, {96, 0, opaque(64, 64, 5)},
                         {0, 32, opaque(64, 64, 6)}};

    void SetUp() override {
        for (uint32_t y = 0; y < 64; y++)
            for (uint32_t x = 0; x < 128; x++)
                if (see_through(x, y)) image4.rgba[(y * 128 + x) * 4 + 3] = 100;
    }

    std::string name_of(const DuckTextureKey &k) {
        char name[192];
        EXPECT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
        return std::string(name) + ".png";
    }

    void write_pack(const fs::path &root) {
        const fs::path scratch = dir.path() / "words.bin";
        std::vector<uint16_t> words, clut4, clut8;
        for (unsigned y = 0; y < 32; y++)
            for (unsigned x = 0; x < 16; x++) words.push_back(hdn_tex4_word(x, y));
        for (unsigned i = 0; i < 16; i++) clut4.push_back(hdn_clut4(i));
        for (unsigned i = 0; i < 256; i++) clut8.push_back(hdn_clut8(i));
        DuckTextureKey k4{xxh3(scratch, words), xxh3(scratch, clut4), 16, 32, 0, 0, 64, 32, 0, 0, 0, 0, 15};
        hd_test_write_file(root / "replacements" / name_of(k4), hd_test_png(image4));
        const uint64_t palette8 = xxh3(scratch, clut8);
        for (const Region &r : regions) {
            std::vector<uint16_t> page;
            for (unsigned y = r.y; y < r.y + 32u; y++)
                for (unsigned x = r.x / 2; x < r.x / 2 + 16u; x++) page.push_back(hdn_tex8_word(x, y));
            DuckTextureKey k{xxh3(scratch, page), palette8, 128, 256, r.x, r.y, 32, 32, 1, 1, 0, 0, 255};
            hd_test_write_file(root / "replacements" / "page" / name_of(k), hd_test_png(r.image));
        }
        hd_test_write_file(root / "config.yaml", "# made by the test\nReducePaletteRange: true\nDumpC16Textures: maybe\n");
    }

    PsxRunOutput run(const fs::path &pack, int frames, const fs::path &hd, const fs::path &sw) {
        return psx_test_psxrun(PSXRUN_BIN, {"--exe", PSX_GUEST_DIR "/hd_name_keyed.exe", "--frames", std::to_string(frames),
                                            "--hd-pack", pack.string(), "--png-hd", hd.string(), "--hd-scale", "2",
                                            "--png-display", sw.string(), "--hd-diag"});
    }

    // The 2x image pixel of region r at page texel (u, v) and sub-pixel (i, j).
    const uint8_t *region_pixel(const Region &r, int u, int v, int i, int j) const {
        return &r.image.rgba[((size_t)(2 * (v - r.y) + j) * 64 + 2 * (u - r.x) + i) * 4];
    }

    void check_picture(const Rgb &hd, const Rgb &sw) {
        ASSERT_EQ(sw.w, 320);
        ASSERT_EQ(sw.h, 240);
        ASSERT_EQ(hd.w, 640);
        ASSERT_EQ(hd.h, 480);
        const uint8_t *beneath = sw.at(0, 0);   // the background fill
        int wrong = 0;
        for (int y = 0; y < 240 && wrong < 5; y++)
            for (int x = 0; x < 320 && wrong < 5; x++)
                for (int j = 0; j < 2; j++)
                    for (int i = 0; i < 2; i++) {
                        const uint8_t *want = sw.at(x, y);
                        uint8_t composed[3];
                        const int l1 = y - HDN_ROW1_Y, l2 = y - HDN_ROW2_Y;
                        const int k4 = x - HDN_SPRITE4_X, kp = x - HDN_SPRITE_PAGE_X, kt = x - HDN_SPRITE_TWO_X,
                                  kh = x - HDN_SPRITE_HALF_X;
                        if (l1 >= 0 && l1 < 32 && k4 >= 0 && k4 < 64) {
                            const uint32_t ix = 2 * k4 + i, iy = 2 * l1 + j;
                            want = see_through(ix, iy) ? beneath : &image4.rgba[(iy * 128 + ix) * 4];
                        } else if (l1 >= 0 && l1 < 32 && kp >= 0 && kp < 32) {
                            want = region_pixel(regions[0], kp, l1, i, j);
                        } else if (l1 >= 0 && l1 < 32 && kt >= 0 && kt < 64) {
                            want = region_pixel(regions[kt < 32 ? 1 : 2], 64 + kt, l1, i, j);
                        } else if (l2 >= 0 && l2 < 32 && kh >= 0 && kh < 32) {
                            const int u = 16 + kh, v = 32 + l2;
                            if (u < 32) {
                                want = region_pixel(regions[3], u, v, i, j);
                            } else {   // the composition's own console texel
                                const unsigned word = hdn_tex8_word((unsigned)u / 2, (unsigned)v);
                                const unsigned short c = hdn_clut8((word >> (8 * (u & 1))) & 255);
                                composed[0] = widen_console(c & 31), composed[1] = widen_console(c >> 5 & 31),
                                composed[2] = widen_console(c >> 10 & 31);
                                want = composed;
                            }
                        }
                        const uint8_t *got = hd.at(2 * x + i, 2 * y + j);
                        if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
                            ADD_FAILURE() << "view (" << 2 * x + i << ", " << 2 * y + j << ") is " << (int)got[0] << ","
                                          << (int)got[1] << "," << (int)got[2] << ", want " << (int)want[0] << ","
                                          << (int)want[1] << "," << (int)want[2];
                            wrong++;
                        }
                    }
    }
};

uint64_t diag_number(const std::string &out, const std::string &field) {
    const size_t at = out.rfind("\"" + field + "\":");
    return at == std::string::npos ? ~0ull : std::stoull(out.substr(at + field.size() + 3));
}

TEST_F(HdNameKeyedGuest, ThePictureTableAndTheCompositionCache) {
    const fs::path pack = dir.path() / "pack", hd = dir.path() / "hd.png", sw = dir.path() / "sw.png";
    write_pack(pack);
    PsxRunOutput r = run(pack, 4, hd, sw);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("psxzorvek: texture pack '" + pack.string() + "': 5 replacements, 0 ambiguous, 1 ignored\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("psxzorvek: texture pack: invalid config.yaml boolean: DumpC16Textures\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"format\":2,"), std::string::npos) << r.out;
    EXPECT_EQ(diag_number(r.out, "composition_builds"), 2u) << r.out;
    const uint64_t hits = diag_number(r.out, "composition_hits");
    const Rgb picture = load(hd);
    check_picture(picture, load(sw));

    r = run(pack, 6, dir.path() / "later.png", sw);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(diag_number(r.out, "composition_builds"), 2u) << r.out;
    EXPECT_GT(diag_number(r.out, "composition_hits"), hits) << r.out;

    // A replacement that is a link to a file outside the pack is skipped, with its note.
    hd_test_write_file(dir.path() / "outside.png", hd_test_png(opaque(128, 64, 9)));
    fs::create_symlink(dir.path() / "outside.png",
                       pack / "replacements" / name_of(DuckTextureKey{0x1234, 0, 16, 16, 0, 0, 16, 16, 0, 2, 0, 0, 0}));
    r = run(pack, 4, dir.path() / "linked.png", sw);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("': 5 replacements, 0 ambiguous, 2 ignored\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("replacement link leaves the pack"), std::string::npos) << r.err;
    EXPECT_EQ(load(dir.path() / "linked.png").px, picture.px);
}

// The names the program's textures are dumped under, predicted from the generator's words.
struct Predicted {
    std::vector<uint16_t> tex4, clut4, tex8, clut8, texs, cluts;
    Predicted() {
        for (unsigned y = 0; y < 32; y++)
            for (unsigned x = 0; x < 16; x++) tex4.push_back(hdn_tex4_word(x, y)), texs.push_back(hdn_texs_word(x, y));
        for (unsigned y = 0; y < 64; y++)
            for (unsigned x = 0; x < 64; x++) tex8.push_back(hdn_tex8_word(x, y));
        for (unsigned i = 0; i < 16; i++) clut4.push_back(hdn_clut4(i)), cluts.push_back(hdn_cluts(i));
        for (unsigned i = 0; i < 256; i++) clut8.push_back(hdn_clut8(i));
    }
    // kind 0 texupload, 1 texpage; the palette range of the indices the words hold, or the full one.
    static std::string name(const std::vector<uint16_t> &words, uint16_t w, uint16_t h, const std::vector<uint16_t> &clut,
                            uint8_t format, uint8_t kind, bool reduce, bool semi) {
        const unsigned t = format == 0 ? 4 : 2, bits = 16 / t;
        unsigned lo = (1u << bits) - 1, hi = 0;
        for (uint16_t word : words)
            for (unsigned j = 0; j < t; j++) {
                const unsigned i = word >> (bits * j) & ((1u << bits) - 1);
                lo = std::min(lo, i), hi = std::max(hi, i);
            }
        if (!reduce) lo = 0, hi = (unsigned)clut.size() - 1;
        DuckTextureKey k{duck_texture_hash_words_le(words.data(), words.size()), duck_texture_hash_words_le(clut.data(), hi - lo + 1),
                         kind ? (uint16_t)(256 / t) : w, kind ? (uint16_t)256 : h, 0, 0, (uint16_t)(w * t), h, kind, format,
                         (uint8_t)semi, (uint8_t)lo, (uint8_t)hi};
        char out[192];
        EXPECT_EQ(duck_texture_format_name(&k, out, sizeof out), 1);
        return std::string(out) + ".png";
    }
    std::vector<std::string> names(uint8_t kind, bool reduce, bool semi_marked) const {
        std::vector<std::string> v = {name(tex4, 16, 32, clut4, 0, kind, reduce, false),
                                      name(tex8, 64, 64, clut8, 1, kind, reduce, false),
                                      name(texs, 16, 32, cluts, 0, kind, reduce, semi_marked)};
        std::sort(v.begin(), v.end());
        return v;
    }
};

std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Where the program draws its dumped textures, and the console colour of each sprite texel.
struct DumpedSprite {
    int x, y, w, h, u, v;
    unsigned short (*texel)(int u, int v);
};

unsigned short texel4(int u, int v) { return hdn_clut4(hdn_tex4_word((unsigned)u / 4, (unsigned)v) >> (4 * (u & 3)) & 15); }
unsigned short texel8(int u, int v) { return hdn_clut8(hdn_tex8_word((unsigned)u / 2, (unsigned)v) >> (8 * (u & 1)) & 255); }
unsigned short texels(int u, int v) { return hdn_cluts(hdn_texs_word((unsigned)u / 4, (unsigned)v) >> (4 * (u & 3)) & 15); }

const DumpedSprite kDumpedSprites[] = {
    {HDN_SPRITE4_X, HDN_ROW1_Y, 64, 32, 0, 0, texel4},      {HDN_SPRITE_PAGE_X, HDN_ROW1_Y, 32, 32, 0, 0, texel8},
    {HDN_SPRITE_TWO_X, HDN_ROW1_Y, 64, 32, 64, 0, texel8},  {HDN_SPRITE_HALF_X, HDN_ROW2_Y, 32, 32, 16, 32, texel8},
    {HDN_SPRITE_SEMI_X, HDN_ROW2_Y, 64, 32, 0, 0, texels},
};

// Every sprite of a dumped texture shows, in each 2 x 2 view pixel of a texel, that texel's
// colour as the dump has it (5 to 8 bits rounded) negated; texels with bit 15 of the
// semi-transparent sprite are that averaged with the background beneath.
void expect_negated_sprites(const Rgb &view) {
    ASSERT_EQ(view.w, 640);
    const uint8_t *beneath = view.at(0, 0);
    int wrong = 0;
    for (const DumpedSprite &s : kDumpedSprites)
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w && wrong < 5; x++) {
                const unsigned short c = s.texel(s.u + x, s.v + y);
                uint8_t want[3] = {(uint8_t)(255 - widen_console(c & 31)), (uint8_t)(255 - widen_console(c >> 5 & 31)),
                                   (uint8_t)(255 - widen_console(c >> 10 & 31))};
                if (c & 0x8000)
                    for (int k = 0; k < 3; k++) want[k] = (uint8_t)((beneath[k] + want[k]) / 2);
                for (int j = 0; j < 2; j++)
                    for (int i = 0; i < 2; i++) {
                        const uint8_t *g = view.at(2 * (s.x + x) + i, 2 * (s.y + y) + j);
                        if (g[0] != want[0] || g[1] != want[1] || g[2] != want[2]) {
                            ADD_FAILURE() << "sprite at (" << s.x << ", " << s.y << "): texel (" << x << ", " << y << ") is "
                                          << (int)g[0] << "," << (int)g[1] << "," << (int)g[2] << ", want " << (int)want[0]
                                          << "," << (int)want[1] << "," << (int)want[2];
                            wrong++;
                        }
                    }
            }
}

TEST_F(HdNameKeyedGuest, DumpsRoundTripThroughTheirPredictedNames) {
    if (hd_test_find_tool("convert").empty()) GTEST_SKIP() << "ImageMagick is not installed (tools/setup.sh)";
    const Predicted p;
    // Forced alpha (no mark, alpha 255) is the dump writer's own test; here the marked draw.
    struct Variant {
        const char *config;
        std::vector<std::string> names;
    } variants[] = {{"", p.names(0, true, true)},
                    {"DumpTexturePages: true\n", p.names(1, true, true)},
                    {"ReducePaletteRange: false\n", p.names(0, false, true)},
                    {"DumpTextureForceAlphaChannel: false\n", p.names(0, true, true)}};
    int n = 0;
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.config);
        const fs::path pack = dir.path() / ("pack" + std::to_string(n++));
        hd_test_write_file(pack / "config.yaml", v.config);
        PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", PSX_GUEST_DIR "/hd_name_keyed.exe", "--frames", "4",
                                                      "--hd-pack", pack.string(), "--hd-dump", "--hd-no-replace"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> dumped = names_in(pack / "dumps");
        EXPECT_EQ(dumped, v.names);

        if (&v == &variants[3]) {
            // The semi-transparent texture's texels with bit 15 dump with alpha 143, the others 255.
            const HdTestImage semi_image = hd_test_load_rgba(pack / "dumps" / p.name(p.texs, 16, 32, p.cluts, 0, 0, true, true));
            ASSERT_EQ(semi_image.width, 64u);
            for (uint32_t x = 0; x < 64; x++)
                EXPECT_EQ(semi_image.rgba[x * 4 + 3], texels((int)x, 0) & 0x8000 ? 143 : 255) << x;
        }

        // Scaled and negated, the dumps replace what they show.
        for (const std::string &name : dumped)
            ASSERT_TRUE(hd_test_run_tool("convert", {(pack / "dumps" / name).string(), "-scale", "200%", "-negate",
                                                     (pack / "replacements" / name).string()}));
        const fs::path hd = dir.path() / "negated.png", sw = dir.path() / "sw.png";
        r = run(pack, 4, hd, sw);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("': 3 replacements, 0 ambiguous, 0 ignored\n"), std::string::npos) << r.out;
        expect_negated_sprites(load(hd));
    }
}

// A run after one that ended mid-dump (a kill, a file-size limit) writes every dump all the same:
// the temporaries that run left are removed, and the diagnostics count the dumps on disk.
TEST_F(HdNameKeyedGuest, TemporariesARunLeftNeverStopTheNextRunsDumps) {
    const Predicted p;
    const std::vector<std::string> names = p.names(0, true, true);
    const fs::path pack = dir.path() / "pack";
    for (const std::string &name : names)
        for (const char *left : {".partial-1", ".partial-2", ".partial-3"}) hd_test_write_file(pack / "dumps" / (name + left), "cut");
    PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", PSX_GUEST_DIR "/hd_name_keyed.exe", "--frames", "4", "--hd-pack",
                                                  pack.string(), "--hd-dump", "--hd-no-replace", "--hd-diag"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(pack / "dumps"), names);
    EXPECT_NE(r.out.find("psxzorvek: texture pack: removed 9 temporary dump file(s) that runs which ended left in "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"dump\":1,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"dumped_textures\":" + std::to_string(names.size()) + ","), std::string::npos) << r.out;
}

}  // namespace
