// A guest program built from source uploads textures once and draws them every frame; packs
// built here from the same texture generator (zlib CRC names, 2x PNGs; once with the PNGs in
// the root, once with "Hashes.ini" and one "*-texture-replacements" folder) replace some of
// them in psxrun's reference view (--png-hd at scale 2), block by block against the console's
// picture (--png-display): the keyed 4-bit palette, the 8-bit "index" key resolved through the
// palette, a 15-bit texture with a transparent hole and transparent console texels, and the
// three that must stay the console's (an "index" key on a 15-bit draw, a half-overwritten
// upload, an ambiguous key). The tracking survives a save slot through its residency file (only
// with the same pack), and a state load restages the uploads the run itself remembers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hd_pack_fixture.h"
#include "hd_test_images.h"
#include "hd_texture_pack.h"
#include "hd_upload_hash_textures.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;

using Rgb = HdTestRgb;

Rgb load(const fs::path &p) { return hd_test_load_rgb(p); }

// Copies the top three of five bits into the low three, so the ends of the range stay exact: 0
// gives 0, 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. The picture check compares without
// tolerance, so this rounding has to equal the view's.
uint8_t widen(unsigned c) { return (uint8_t)(c << 3 | c >> 2); }

// The 16-bit words of one upload and the CRC over all of them, which becomes the first half of a
// replacement's file name.
struct Texture {
    std::vector<uint16_t> words;
    uint32_t hash = 0;
};

// w counts VRAM words, not texels. Words are appended row by row because the CRC depends on their
// order; swapping the loops would give keys that no upload matches.
Texture make(unsigned w, unsigned h, unsigned short (*word)(unsigned, unsigned)) {
    Texture t;
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++) t.words.push_back(word(x, y));
    t.hash = hd_texture_crc32_words_le(t.words.data(), t.words.size());
    return t;
}

// make takes a plain function of x and y, which has no room for a texture number, so each of the
// four numbers gets its own function.
unsigned short tex15_0(unsigned x, unsigned y) { return hdu_tex15_word(0, x, y); }
unsigned short tex15_1(unsigned x, unsigned y) { return hdu_tex15_word(1, x, y); }
unsigned short tex15_2(unsigned x, unsigned y) { return hdu_tex15_word(2, x, y); }
unsigned short tex15_3(unsigned x, unsigned y) { return hdu_tex15_word(3, x, y); }

// The replacement images, twice the textures' resolution.
HdTestImage opaque(uint32_t w, uint32_t h, uint32_t seed) {
    // The pattern's own alpha is overwritten (byte 3 of each RGBA pixel), so every pixel replaces
    // the console's and the expected colour is simply the image's.
    HdTestImage img = hd_test_pattern(w, h, seed);
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
}

// The sum wraps at 256 to stay a palette index: (100, 0) gives 500 + 0 + 6 = 506, stored as 250.
// Both the image and the expected picture come from this function, so they cannot drift apart.
uint8_t index_at(uint32_t x, uint32_t y) { return (uint8_t)(x * 5 + y * 3 + (x >> 4)); }

// The palette index goes into red alone. Green and blue keep the pattern's values, and the picture
// check expects them to have no effect on the colour shown.
HdTestImage indices(void) {
    HdTestImage img = opaque(128, 128, 4);
    for (uint32_t y = 0; y < 128; y++)
        for (uint32_t x = 0; x < 128; x++) img.rgba[(y * 128 + x) * 4] = index_at(x, y);
    return img;
}

// Bounds are in image pixels, at twice the texture's resolution: x 16..31 and y 24..39 cover
// console texels 8..15 and 12..19. Even bounds keep the hole's edge from splitting a texel.
bool in_hole(uint32_t x, uint32_t y) { return x >= 16 && x < 32 && y >= 24 && y < 40; }

// Only alpha is cleared; the hidden colour stays in the image, so a view that ignored alpha would
// show the pattern instead of the background.
HdTestImage with_hole(void) {
    HdTestImage img = opaque(64, 64, 1);
    for (uint32_t y = 0; y < 64; y++)
        for (uint32_t x = 0; x < 64; x++)
            if (in_hole(x, y)) img.rgba[(y * 64 + x) * 4 + 3] = 0;
    return img;
}

// Holds the textures, their keys and the replacement images together, so that the pixels
// write_pack encodes are the very ones check_picture later expects. A test writes a pack, runs the
// guest program, then checks the pictures; googletest builds a new fixture, with its own
// directory, for each test.
class HdUploadHashGuest : public ::testing::Test {
protected:
    PsxTempDir dir;
    // Widths are in words: 16 words of four 4-bit texels and 32 words of two 8-bit texels both
    // make 64 texels, hence the 128x128 replacements.
    Texture tex4 = make(16, 64, hdu_tex4_word), tex8 = make(32, 64, hdu_tex8_word);
    Texture tex15[4] = {make(32, 32, tex15_0), make(32, 32, tex15_1), make(32, 32, tex15_2), make(32, 32, tex15_3)};
    uint32_t clut_a_hash = 0;
    HdTestImage image4 = opaque(128, 128, 2), image8 = indices(), image15 = with_hole();

    // The palette half of the 4-bit key is the CRC of its 16 colours. It must be known before
    // write_pack names the files.
    void SetUp() override {
        std::vector<uint16_t> clut;
        for (unsigned i = 0; i < 16; i++) clut.push_back(hdu_clut_a(i));
        clut_a_hash = hd_texture_crc32_words_le(clut.data(), clut.size());
    }

    // The pack's files in folder (every key of the picture table).
    void write_pack(const fs::path &folder) {
        hd_test_write_file(folder / hd_test_key_name(tex4.hash, clut_a_hash), hd_test_png(image4));
        hd_test_write_file(folder / hd_test_key_name(tex8.hash, 0xFFFFFFFF), hd_test_png(image8));
        hd_test_write_file(folder / hd_test_key_name(tex15[0].hash, 0), hd_test_png(image15));
        // This image and the three after it appear in no expected picture. Their seeds differ from
        // the others', so drawing one by mistake shows up as a mismatch against the console's
        // block.
        hd_test_write_file(folder / hd_test_key_name(tex15[1].hash, 0xFFFFFFFF), hd_test_png(opaque(64, 64, 5)));
        hd_test_write_file(folder / hd_test_key_name(tex15[2].hash, 0), hd_test_png(opaque(64, 64, 6)));
        hd_test_write_file(folder / hd_test_key_name(tex15[3].hash, 0), hd_test_png(opaque(64, 64, 7)));
        // The palette is spelt "0" rather than with eight digits, so the two files can lie side by
        // side in one folder and still name the same key.
        char twice[32];
        std::snprintf(twice, sizeof twice, "%x-0.png", tex15[3].hash);
        hd_test_write_file(folder / twice, hd_test_png(opaque(64, 64, 8)));
    }

    PsxRunOutput run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--exe", PSX_GUEST_DIR "/hd_upload_hash.exe"});
        return psx_test_psxrun(PSXRUN_BIN, args);
    }

    // Checks hd (scale 2) block by block against sw; replaced: the rows of the table that show
    // replacements are expected (else every block must be the console's).
    void check_picture(const Rgb &hd, const Rgb &sw, bool replaced) {
        ASSERT_EQ(sw.w, 320);
        ASSERT_EQ(sw.h, 240);
        ASSERT_EQ(hd.w, 640);
        ASSERT_EQ(hd.h, 480);
        // The background passes through five bits as the console's colours do: a component of 100
        // becomes 12, which widens to 99.
        const uint8_t bg[3] = {widen(HDU_BACKGROUND_R >> 3), widen(HDU_BACKGROUND_G >> 3), widen(HDU_BACKGROUND_B >> 3)};
        int wrong = 0;
        // The limit is tested once per console pixel, not per view pixel, so a badly broken
        // picture reports at most eight failures: four from one block, then up to four from the
        // next.
        for (int y = 0; y < 240 && wrong < 5; y++)
            for (int x = 0; x < 320 && wrong < 5; x++)
                for (int j = 0; j < 2; j++)
                    for (int i = 0; i < 2; i++) {
                        uint8_t want[3];
                        const uint8_t *console = sw.at(x, y);
                        // The console's pixel is the default for all four view pixels of its
                        // block; the branches below override it only inside a replaced sprite.
                        for (int c = 0; c < 3; c++) want[c] = console[c];
                        const int sx = 2 * x + i, sy = 2 * y + j;
                        // Positions relative to each sprite's corner; negative or too large means
                        // outside. Only the first 15-bit sprite is listed, so the other three fall
                        // through to the console's colour.
                        const int k4 = x - HDU_SPRITE4A_X, k8 = x - HDU_SPRITE8_X, k15 = x - HDU_SPRITE15_X(0);
                        const int l = y - HDU_SPRITES_TOP_Y, l15 = y - HDU_SPRITE15_Y;
                        if (replaced && k4 >= 0 && k4 < 64 && l >= 0 && l < 64) {
                            // Each console texel maps to a 2x2 block of the image: k4 = 3, l = 1,
                            // i = 1, j = 0 reads row 2, column 7, at byte (2 * 128 + 7) * 4 =
                            // 1052.
                            const uint8_t *p = &image4.rgba[((size_t)(2 * l + j) * 128 + 2 * k4 + i) * 4];
                            for (int c = 0; c < 3; c++) want[c] = p[c];
                        } else if (replaced && k8 >= 0 && k8 < 64 && l >= 0 && l < 64) {
                            // The index is looked up in the guest's palette, then split with red
                            // in the low five bits. For k8 = 10, l = 4, i = j = 1 the index is
                            // index_at(21, 9) = 105 + 27 + 1 = 133.
                            const unsigned short colour = hdu_clut8(index_at(2 * k8 + i, 2 * l + j));
                            want[0] = widen(colour & 31), want[1] = widen(colour >> 5 & 31), want[2] = widen(colour >> 10 & 31);
                        } else if (replaced && k15 >= 0 && k15 < 32 && l15 >= 0 && l15 < 32) {
                            const uint32_t ix = 2 * k15 + i, iy = 2 * l15 + j;
                            // Two kinds of transparency meet here: a zero word hides the whole 2x2
                            // block whatever the image holds, while the hole is tested per image
                            // pixel. Both let the background through.
                            if (hdu_tex15_word(0, k15, l15) == 0 || in_hole(ix, iy)) {
                                for (int c = 0; c < 3; c++) want[c] = bg[c];
                            } else {
                                const uint8_t *p = &image15.rgba[((size_t)iy * 64 + ix) * 4];
                                for (int c = 0; c < 3; c++) want[c] = p[c];
                            }
                        }
                        const uint8_t *got = hd.at(sx, sy);
                        if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
                            ADD_FAILURE() << "view (" << sx << ", " << sy << ") is " << (int)got[0] << "," << (int)got[1] << ","
                                          << (int)got[2] << ", want " << (int)want[0] << "," << (int)want[1] << ","
                                          << (int)want[2];
                            wrong++;
                        }
                    }
    }
};

TEST_F(HdUploadHashGuest, ThePictureTableInBothLayouts) {
    write_pack(dir.path() / "flat");
    write_pack(dir.path() / "tree" / "game-texture-replacements");
    // The first 17 characters are the eight hash digits, the dash and the eight palette digits;
    // the cut drops the extension.
    hd_test_write_file(dir.path() / "tree" / "Hashes.ini", "[Textures]\n" + std::string(hd_test_key_name(tex4.hash, clut_a_hash)).substr(0, 17) + " = title logo\n");
    for (const fs::path &root : {dir.path() / "flat", dir.path() / "tree"}) {
        SCOPED_TRACE(root.filename().string());
        const fs::path hd = dir.path() / "hd.png", sw = dir.path() / "sw.png";
        const PsxRunOutput r = run({"--frames", "3", "--hd-pack", root.string(), "--png-hd", hd.string(), "--hd-scale", "2",
                                    "--png-display", sw.string(), "--hd-diag"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Five keys have one file each: the 4-bit, the 8-bit and the first three 15-bit textures.
        // The second and third of those count although the picture never shows them; the fourth,
        // named twice, is the ambiguous one.
        EXPECT_NE(r.out.find("psxzorvek: texture pack '" + root.string() + "': 5 replacements, 1 ambiguous, 0 ignored\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("psxzorvek: texture pack: preloaded 5/5 images ("), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"format\":1,"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"replacement_count\":5,"), std::string::npos) << r.out;
        check_picture(load(hd), load(sw), true);
    }
}

TEST_F(HdUploadHashGuest, WithoutAPackTheViewIsTheConsolePictureAtItsScale) {
    const fs::path hd = dir.path() / "hd.png", sw = dir.path() / "sw.png";
    const PsxRunOutput r = run({"--frames", "3", "--png-hd", hd.string(), "--hd-scale", "2", "--png-display", sw.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    check_picture(load(hd), load(sw), false);
}

TEST_F(HdUploadHashGuest, TheTrackingComesBackWithItsSaveSlotAndThatPack) {
    write_pack(dir.path() / "pack");
    const fs::path states = dir.path() / "states";
    const fs::path want_hd = dir.path() / "want.png", sw = dir.path() / "sw.png";
    PsxRunOutput r = run({"--frames", "31", "--hd-pack", (dir.path() / "pack").string(), "--state-dir", states.string(),
                          "--save-slot", "0@30", "--png-hd", want_hd.string(), "--hd-scale", "2", "--png-display", sw.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("savestate: SAVED slot 0"), std::string::npos) << r.out;
    fs::path record;
    // The search is recursive and goes by extension, so the test does not depend on how the state
    // directory is laid out.
    for (const auto &e : fs::recursive_directory_iterator(states))
        if (e.path().extension() == ".hdres") record = e.path();
    ASSERT_FALSE(record.empty()) << "no residency file beside the slot";
    const Rgb want = load(want_hd);
    // The reference is checked against the table first. Otherwise the equalities below could hold
    // between pictures that all lack the replacements.
    check_picture(want, load(sw), true);

    // The runs differ only in pack and output picture. Each overwrites sw.png, which has already
    // been read by then.
    auto loaded_run = [&](const fs::path &pack, const fs::path &hd) {
        return run({"--frames", "40", "--hd-pack", pack.string(), "--state-dir", states.string(), "--load-slot", "0", "--png-hd",
                    hd.string(), "--hd-scale", "2", "--png-display", sw.string()});
    };
    r = loaded_run(dir.path() / "pack", dir.path() / "loaded.png");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("savestate: LOADED slot 0"), std::string::npos) << r.out;
    // The picture alone cannot tell that the record was accepted, since restaged uploads give the
    // same one; the absent message does.
    EXPECT_EQ(r.err.find("residency not restored"), std::string::npos) << r.err;
    const Rgb loaded = load(dir.path() / "loaded.png");
    EXPECT_EQ(loaded.px, want.px);

    // Another pack (one key more): another identity, so the record is refused. The uploads
    // this run made before the load (its first frame) are restaged over the loaded VRAM, which
    // holds the same textures, and replace the same draws.
    write_pack(dir.path() / "other");
    hd_test_write_file(dir.path() / "other" / "00000001-0.png", hd_test_png(opaque(2, 2, 9)));
    r = loaded_run(dir.path() / "other", dir.path() / "other.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("savestate: slot 0 HD texture residency not restored (different pack or VRAM); replacements resume "
                         "on new uploads\n"),
              std::string::npos)
        << r.err << r.out;
    EXPECT_EQ(load(dir.path() / "other.png").px, want.px);

    // Deleted only now because both earlier loads need the record to exist, one to accept it and
    // one to refuse it.
    fs::remove(record);   // no record: the restaged uploads alone
    r = loaded_run(dir.path() / "pack", dir.path() / "bare.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(load(dir.path() / "bare.png").px, want.px);
}

TEST_F(HdUploadHashGuest, OptionsThatNeedAPackOrAViewAndABadPack) {
    PsxRunOutput r = run({"--frames", "1", "--hd-dump"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--hd-dump, --hd-no-replace and --hd-diag need --hd-pack"), std::string::npos) << r.err;
    r = run({"--frames", "1", "--hd-scale", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--hd-scale needs --png-hd"), std::string::npos) << r.err;
    // 9 is the first value above the accepted range.
    r = run({"--frames", "1", "--png-hd", "x.png", "--hd-scale", "9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--hd-scale: want a scale 1..8: 9"), std::string::npos) << r.err;
    // The folder has the replacement suffix but holds no PNG and has no Hashes.ini, so its name
    // alone must not make it a pack.
    fs::create_directories(dir.path() / "empty-texture-replacements");
    r = run({"--frames", "1", "--hd-pack", (dir.path() / "empty-texture-replacements").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no numeric PNGs or Hashes.ini + replacement directory found"), std::string::npos) << r.err;
    // Replacements off, dumps on: the session is open and reports itself, nothing is replaced.
    write_pack(dir.path() / "pack");
    r = run({"--frames", "3", "--hd-pack", (dir.path() / "pack").string(), "--hd-no-replace", "--hd-dump", "--hd-diag",
             "--png-hd", (dir.path() / "hd.png").string(), "--hd-scale", "2", "--png-display", (dir.path() / "sw.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("preloaded"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"replacements\":0,\"dump\":1,"), std::string::npos) << r.out;
    // The pack on disk has keys that do replace blocks in the other tests, so any replacement
    // slipping through would fail here.
    check_picture(load(dir.path() / "hd.png"), load(dir.path() / "sw.png"), false);
}

}  // namespace
