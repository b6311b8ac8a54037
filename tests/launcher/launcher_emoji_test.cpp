// The emoji scanner against its edge list and Debian's emoji-test.txt, the colour emoji font's
// pictures, the flag sheet, and the two text forms over the sprite cache.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <imgui.h>

#include "launcher_emoji.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"
#include "psx_test_tempdir.h"

namespace {

// Picks one to four bytes by the thresholds 0x80, 0x800 and 0x10000, so 0x1F600 becomes F0 9F 98
// 80. Values are encoded unchecked: the lists must hold valid code points.
std::string u8(std::initializer_list<uint32_t> cps) {
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) s += (char)c;
        else if (c < 0x800) s += (char)(0xC0 | (c >> 6)), s += (char)(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            s += (char)(0xE0 | (c >> 12)), s += (char)(0x80 | ((c >> 6) & 0x3F)), s += (char)(0x80 | (c & 0x3F));
        else
            s += (char)(0xF0 | (c >> 18)), s += (char)(0x80 | ((c >> 12) & 0x3F)),
                s += (char)(0x80 | ((c >> 6) & 0x3F)), s += (char)(0x80 | (c & 0x3F));
    }
    return s;
}

// Every sequence the scanner finds, as (offset, length).
std::vector<std::pair<size_t, size_t>> scan_all(const std::string &s) {
    std::vector<std::pair<size_t, size_t>> out;
    size_t pos = 0, off = 0, len = 0;
    while (zorvek_emoji_scan(s.data(), s.size(), pos, &off, &len)) {
        out.emplace_back(off, len);
        pos = off + len;
    }
    return out;
}

// Offsets and lengths count bytes, not code points: the second of two flags starts at 8 because a
// regional indicator takes four bytes. An empty want means the whole text stays text.
struct ScanCase {
    const char *name;
    std::string text;
    std::vector<std::pair<size_t, size_t>> want;
};

class EmojiScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(EmojiScan, FindsTheSequences) { EXPECT_EQ(scan_all(GetParam().text), GetParam().want); }

// Lengths follow from the UTF-8 sizes: the three-character keycap is 1 + 3 + 3 = 7 bytes, the
// family 4 + 3 + 4 + 3 + 4 = 18. An unfinished tag run yields the four bytes of its flag alone.
// Indicators pair from the left, which leaves the third as a match of its own.
INSTANTIATE_TEST_SUITE_P(
    Edges, EmojiScan,
    ::testing::Values(
        ScanCase{"number_sign_alone", "#", {}},
        ScanCase{"number_sign_with_vs16_only", u8({'#', 0xFE0F}), {}},
        ScanCase{"digit_without_keycap", "7 8", {}},
        ScanCase{"keycap_two_characters", u8({'#', 0x20E3}), {{0, 4}}},
        ScanCase{"keycap_three_characters", u8({'#', 0xFE0F, 0x20E3}), {{0, 7}}},
        ScanCase{"heart_alone_is_text", u8({0x2764}), {}},
        ScanCase{"heart_with_vs16", u8({0x2764, 0xFE0F}), {{0, 6}}},
        ScanCase{"text_presentation_alone", u8({0x261D, ' '}), {}},
        ScanCase{"text_presentation_with_tone", u8({0x261D, 0x1F3FD}), {{3, 4}}},   // the hand stays text
        ScanCase{"two_flags", u8({0x1F1EC, 0x1F1E7, 0x1F1EB, 0x1F1F7}), {{0, 8}, {8, 8}}},
        ScanCase{"three_indicators", u8({0x1F1EC, 0x1F1E7, 0x1F1EB}), {{0, 8}, {8, 4}}},
        ScanCase{"zwj_family", u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), {{0, 18}}},
        ScanCase{"trailing_zwj_is_text", u8({0x1F600, 0x200D}), {{0, 4}}},
        ScanCase{"incomplete_tag_run", u8({0x1F3F4, 0xE0067, 0xE0062}), {{0, 4}}},
        ScanCase{"complete_tag_run", u8({0x1F3F4, 0xE0067, 0xE0062, 0xE007F}), {{0, 16}}},
        ScanCase{"skin_tone", u8({0x1F44D, 0x1F3FD}), {{0, 8}}},
        ScanCase{"modifier_base_takes_no_second_tone", u8({0x1F3FB, 0x1F3FC}), {{0, 4}, {4, 4}}},
        ScanCase{"among_text", "hi " + u8({0x1F600}) + " yo", {{3, 4}}},
        ScanCase{"broken_utf8_skipped", std::string("\xF0\x9F", 2) + u8({0x1F600}), {{2, 4}}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(EmojiScan, NullTextOrOutputsFindNothing) {
    size_t off = 0, len = 0;
    EXPECT_EQ(zorvek_emoji_scan(nullptr, 3, 0, &off, &len), 0);
    // These four bytes are a valid keycap, '#' and U+20E3, so the null offset pointer is the sole
    // reason for the refusal.
    EXPECT_EQ(zorvek_emoji_scan("#\xE2\x83\xA3", 4, 0, nullptr, &len), 0);
}

// The scanner's tables: the presentation blocks and characters it knows.
bool inside_tables(uint32_t first) {
    struct R {
        uint32_t lo, hi;
    } const known[] = {{0x23, 0x23}, {0x2A, 0x2A}, {0x30, 0x39}, {0xA9, 0xAE}, {0x203C, 0x3299}, {0x1F004, 0x1F0CF},
                       {0x1F170, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB},
                       {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}};
    for (const R &r : known)
        if (first >= r.lo && first <= r.hi) return true;
    return false;
}

// Each kept line is rebuilt as UTF-8 and must come back as a single match over all its bytes.
// Failures are gathered, so one run gives their number and the first of them.
TEST(EmojiScan, EveryFullyQualifiedLineOfEmojiTestIsOneSequence) {
    std::ifstream in("/usr/share/unicode/emoji/emoji-test.txt");
    if (!in) GTEST_SKIP() << "unicode-data's emoji-test.txt is not installed (tools/setup.sh)";
    std::string line;
    int checked = 0;
    std::vector<std::string> failures;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t semi = line.find(';');
        if (semi == std::string::npos || line.find("; fully-qualified") == std::string::npos) continue;
        std::istringstream hex(line.substr(0, semi));
        std::vector<uint32_t> cps;
        std::string word;
        while (hex >> word) cps.push_back((uint32_t)std::stoul(word, nullptr, 16));
        if (cps.empty() || !inside_tables(cps[0])) continue;
        // A text-presentation character takes a tone only after U+FE0F: without it, text.
        if (cps.size() > 1 && cps[1] >= 0x1F3FB && cps[1] <= 0x1F3FF && scan_all(u8({cps[0]})).empty()) continue;
        std::string s;
        for (uint32_t c : cps) s += u8({c});
        ++checked;
        const auto got = scan_all(s);
        if (got.size() != 1 || got[0] != std::make_pair((size_t)0, s.size())) failures.push_back(line);
    }
    // Without this floor, a changed file layout that made the filters skip everything would pass
    // with nothing checked.
    EXPECT_GT(checked, 3000);
    EXPECT_TRUE(failures.empty()) << failures.size() << " lines, first: " << failures.front();
}

// The renderer on its font, the probe forgotten around each test.
struct FontGuard {
    FontGuard() { zorvek_emoji_probe_reset(); }
    // Puts back the font path a test may have changed and drops the sprites and flag sheet it
    // left, since these outlive the test and would reach the next one.
    ~FontGuard() {
        zorvek_emoji_set_font_path("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
        emoji_sprites_reset();
        zorvek_emoji_flags_unload();
    }
};

bool font_installed() { return std::ifstream("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf").good(); }

struct RenderCase {
    const char *name;
    std::string seq;
    int px;
    bool grey;  // the font draws it in greys (its families are neutral silhouettes)
};

class EmojiRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(EmojiRender, OneColouredPictureOfTheHeight) {
    if (!font_installed()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed (tools/setup.sh)";
    FontGuard guard;
    const RenderCase &c = GetParam();
    EmojiImage img{};
    ASSERT_EQ(zorvek_emoji_render(c.seq.data(), c.seq.size(), c.px, &img), 1);
    // Rounding may move the height by one pixel. The width bound below is 28 for a height of 18,
    // where two square glyphs side by side would take 36.
    EXPECT_NEAR(img.height, c.px, 1);
    // One picture: about square, not a row of separate glyphs.
    EXPECT_LE(img.width, img.height * 3 / 2 + 1);
    int coloured = 0, inked = 0;
    for (int i = 0; i < img.width * img.height; ++i) {
        const uint8_t *p = img.pixels + i * 4;
        // A pixel is ink when more than about half opaque, and coloured when two of its channels
        // also differ by more than 40, which keeps greys and near-greys out.
        if (p[3] > 128) ++inked;
        if (p[3] > 128 && (std::abs(p[0] - p[1]) > 40 || std::abs(p[1] - p[2]) > 40 || std::abs(p[0] - p[2]) > 40))
            ++coloured;
    }
    // An 18 by 18 picture has 324 pixels and needs more than 81 inked and more than 16 coloured
    // ones. Grey cases skip the second count.
    EXPECT_GT(inked, img.width * img.height / 4);
    if (!c.grey) { EXPECT_GT(coloured, img.width * img.height / 20); }
    zorvek_emoji_free(&img);
    EXPECT_EQ(img.pixels, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Font, EmojiRender,
    ::testing::Values(RenderCase{"grinning", u8({0x1F600}), 18, false},
                      RenderCase{"flag_gb", u8({0x1F1EC, 0x1F1E7}), 18, false},
                      RenderCase{"zwj_family", u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), 24, true},
                      RenderCase{"zwj_technologist", u8({0x1F469, 0x200D, 0x1F4BB}), 24, false},
                      RenderCase{"keycap_number_sign", u8({'#', 0xFE0F, 0x20E3}), 18, false},
                      RenderCase{"thumb_with_skin_tone", u8({0x1F44D, 0x1F3FD}), 32, false},
                      RenderCase{"large", u8({0x1F600}), 512, false}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(EmojiRender, RefusesOversizeEmptyAndUnknown) {
    if (!font_installed()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed (tools/setup.sh)";
    FontGuard guard;
    // The image starts at 1 by 1, so a width of 0 afterwards shows that a refused call resets its
    // output.
    EmojiImage img{1, 1, nullptr};
    EXPECT_EQ(zorvek_emoji_render("\xF0\x9F\x98\x80", 4, 2048, &img), 0);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(zorvek_emoji_render("", 0, 18, &img), 0);
    EXPECT_EQ(zorvek_emoji_render("\xF0\x9F\x98\x80", 4, 0, &img), 0);
    EXPECT_EQ(zorvek_emoji_render("\xF0\x9F\x98\x80", 4, 18, nullptr), 0);
    const std::string unassigned = u8({0x1FAFF});
    EXPECT_EQ(zorvek_emoji_render(unassigned.data(), unassigned.size(), 18, &img), 0);
    EXPECT_STREQ(zorvek_emoji_backend_name(), "freetype");
    EXPECT_STREQ(zorvek_emoji_freetype_name(), "freetype");
}

TEST(EmojiRender, MissingFontMakesTheBackEndNone) {
    FontGuard guard;
    // Declared after guard, dir is destroyed first and guard then restores the real path. Nothing
    // creates none.ttf, so this test needs no installed font.
    PsxTempDir dir;
    zorvek_emoji_set_font_path((dir.path() / "none.ttf").c_str());
    EXPECT_FALSE(zorvek_emoji_backend_available());
    EXPECT_STREQ(zorvek_emoji_backend_name(), "none");
    EXPECT_STREQ(zorvek_emoji_freetype_name(), "none");
    EmojiImage img{};
    EXPECT_EQ(zorvek_emoji_render("\xF0\x9F\x98\x80", 4, 18, &img), 0);
    // Emoji stay text.
    emoji_set_pixel_size(18);
    char out[64];
    emoji_display("a\xF0\x9F\x98\x80", out, sizeof out);
    EXPECT_STREQ(out, "a\xF0\x9F\x98\x80");
}

// A sheet of 26 x 26 cells; cell (row, col) filled with colour when fill says so.
std::string write_sheet(const PsxTempDir &dir, int w, int h, bool (*fill)(int, int)) {
    std::vector<uint8_t> px((size_t)w * h * 4, 0);
    // Integer division gives the cell: 2600 by 1300 makes 100 by 50. At a width of 2601 the last
    // column of pixels falls into cell 26, which no letter uses.
    const int cw = w / 26, ch = h / 26;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The zero checks come first: a sheet under 26 pixels on a side has cells of size 0,
            // and the divisions after them would divide by zero.
            if (!cw || !ch || !fill(y / ch, x / cw)) continue;
            uint8_t *p = &px[((size_t)y * w + x) * 4];
            p[0] = 200, p[1] = 20, p[2] = 30, p[3] = 255;
        }
    const std::string path = (dir.path() / ("sheet" + std::to_string(w) + ".png")).string();
    stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4);
    return path;
}

TEST(EmojiFlags, SheetCellsScaleAndFallBack) {
    FontGuard guard;
    PsxTempDir dir;
    // Rows go by the first letter and columns by the second: GB is row 6, column 1, so x 100 to
    // 199 and y 300 to 349. The other cells stay fully transparent, which is how a missing flag
    // such as FR looks.
    auto only_gb = [](int r, int c) { return r == 'G' - 'A' && c == 'B' - 'A'; };
    ASSERT_EQ(zorvek_emoji_flags_load(write_sheet(dir, 2600, 1300, only_gb).c_str()), 1);
    EXPECT_TRUE(zorvek_emoji_flags_has('g', 'b'));
    EXPECT_TRUE(zorvek_emoji_flags_has('G', 'B'));
    EXPECT_FALSE(zorvek_emoji_flags_has('F', 'R'));
    EXPECT_FALSE(zorvek_emoji_flags_has('1', 'B'));
    EmojiImage img{};
    ASSERT_EQ(zorvek_emoji_flags_render('g', 'b', 20, &img), 1);
    // The cell keeps its 2:1 shape: 100 by 50 scaled to height 20 is 40 by 20.
    EXPECT_EQ(img.width, 40);
    EXPECT_EQ(img.height, 20);
    EXPECT_EQ(img.pixels[0], 200);
    EXPECT_EQ(img.pixels[3], 255);
    zorvek_emoji_free(&img);
    EXPECT_EQ(zorvek_emoji_flags_render('f', 'r', 20, &img), 0);
    // A width that is not a multiple of 26 is refused and the sheet stays.
    EXPECT_EQ(zorvek_emoji_flags_load(write_sheet(dir, 2601, 1300, only_gb).c_str()), 0);
    EXPECT_TRUE(zorvek_emoji_flags_has('G', 'B'));
}

TEST(EmojiFlags, CodeIsExactlyTwoIndicators) {
    char a = 0, b = 0;
    const std::string gb = u8({0x1F1EC, 0x1F1E7});
    EXPECT_EQ(zorvek_emoji_flags_code(gb.data(), gb.size(), &a, &b), 1);
    EXPECT_EQ(a, 'G');
    EXPECT_EQ(b, 'B');
    // Three near misses follow: four bytes hold a single indicator, nine bytes end in a stray
    // letter, and two faces have the right eight bytes but the wrong code points.
    EXPECT_EQ(zorvek_emoji_flags_code(gb.data(), 4, &a, &b), 0);
    const std::string more = gb + "x";
    EXPECT_EQ(zorvek_emoji_flags_code(more.data(), more.size(), nullptr, nullptr), 0);
    const std::string smile2 = u8({0x1F600, 0x1F600});
    EXPECT_EQ(zorvek_emoji_flags_code(smile2.data(), smile2.size(), nullptr, nullptr), 0);
}

// The text forms over the real font.
struct TextForms : ::testing::Test {
    void SetUp() override {
        if (!font_installed()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed (tools/setup.sh)";
        // Emptying the sprites makes their numbering start at 0, which the tests below rely on
        // when they expect U+F0000 or an exact count.
        emoji_sprites_reset();
        emoji_set_pixel_size(18);
    }
    FontGuard guard;
};

TEST_F(TextForms, DisplayAndRestoreRoundTripRandomMixes) {
    const std::vector<std::string> parts = {"a", "hi ", u8({0xE9}), u8({0x1F600}), u8({0x1F1EC, 0x1F1E7}),
                                            u8({0x2764, 0xFE0F}), u8({'#', 0xFE0F, 0x20E3}), u8({0x3042}),
                                            u8({0x1F44D, 0x1F3FD}), " "};
    // A fixed seed gives the same 200 texts on each run, so a failing round can be repeated. The
    // longest text is 12 parts of 8 bytes, 96 in all, so the 1024-byte buffers never truncate.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int n = 1 + (int)(rng() % 12);
        for (int i = 0; i < n; ++i) text += parts[rng() % parts.size()];
        char shown[1024], back[1024];
        emoji_display(text.c_str(), shown, sizeof shown);
        emoji_restore(shown, back, sizeof back);
        ASSERT_EQ(std::string(back), text) << "round " << round;
    }
    // A display that changed nothing would pass the round trip as well; the sprite count shows
    // that emoji really were replaced.
    EXPECT_GT(emoji_sprite_count(), 0);
    EXPECT_TRUE(emoji_atlas_dirty());
}

TEST_F(TextForms, SpriteCodePointReplacesTheSequence) {
    char shown[64];
    emoji_display(("x" + u8({0x1F600}) + "y").c_str(), shown, sizeof shown);
    // The first sprite after a reset, number 0, is shown as U+F0000, a private use character, so
    // one font glyph can stand for the whole sequence.
    EXPECT_EQ(std::string(shown), "x" + u8({0xF0000}) + "y");
    // Too small for the code point: cut before it, terminated.
    emoji_display(("x" + u8({0x1F600})).c_str(), shown, 4);
    // The letter, a four-byte code point and the terminator need 6 bytes and only 4 are given;
    // part of a code point would be broken UTF-8.
    EXPECT_STREQ(shown, "x");
}

TEST_F(TextForms, The1025thEmojiStaysText) {
    // 1024 different sequences: the assigned emoji of four blocks, each with and without a tone.
    int made = 0;
    char shown[64];
    // made counts display calls, not sprites. This block gives 848 of them, so the next one has to
    // supply the remaining 176.
    for (uint32_t c = 0x1F300; c <= 0x1F64F && made < 1024; ++c) {
        emoji_display(u8({c}).c_str(), shown, sizeof shown);
        ++made;
    }
    for (uint32_t c = 0x1F900; c <= 0x1F9FF && made < 1024; ++c, ++made) emoji_display(u8({c}).c_str(), shown, sizeof shown);
    for (uint32_t c = 0x1F680; c <= 0x1F6FF && made < 1024; ++c, ++made) emoji_display(u8({c}).c_str(), shown, sizeof shown);
    ASSERT_EQ(emoji_sprite_count(), 1024);
    EXPECT_LE(emoji_sprite_bytes(), (size_t)8 << 20);
    // This code point lies outside the blocks used above, so no existing sprite can answer for it.
    const std::string extra = u8({0x1FA70});
    emoji_display(extra.c_str(), shown, sizeof shown);
    EXPECT_EQ(std::string(shown), extra);
    EXPECT_EQ(emoji_sprite_count(), 1024);
}

TEST_F(TextForms, NetworkTextLosesPrivateCodePoints) {
    char shown[64];
    emoji_display(u8({0x1F600}).c_str(), shown, sizeof shown);  // sprite 0 exists
    // U+F0000 is the code point of the sprite just made, so a name carrying it could pass for that
    // emoji. U+10000 also takes four bytes but is not private, so the filter has to go by value,
    // not by length.
    std::string name = "Ev" + u8({0xF0000}) + "e" + u8({0xFFFFD, 0x10000});
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    emoji_strip_private(buf.data());
    EXPECT_EQ(std::string(buf.data()), "Eve" + u8({0x10000}));
    emoji_display(buf.data(), shown, sizeof shown);
    EXPECT_EQ(std::string(shown), "Eve" + u8({0x10000}));
}

TEST_F(TextForms, NewPixelSizeRendersEverySpriteAgain) {
    char shown[64];
    emoji_display(u8({0x1F600}).c_str(), shown, sizeof shown);
    ASSERT_TRUE(emoji_sprite(0)->ok);
    EXPECT_NEAR(emoji_sprite(0)->height, 18, 1);
    emoji_set_pixel_size(36);
    EXPECT_NEAR(emoji_sprite(0)->height, 36, 1);
    // With one sprite the total is its own width by height by 4, 5184 bytes at 36 by 36, so the
    // 18-pixel picture is no longer counted.
    EXPECT_EQ(emoji_sprite_bytes(), (size_t)emoji_sprite(0)->width * emoji_sprite(0)->height * 4);
}

}  // namespace

namespace {

// The font set-up with the sprites: a window-less ImGui context whose renderer takes textures.
TEST(EmojiGlyphs, SpriteIsAColouredGlyphOfTheMainFontAndFramesRebuildNothing) {
    if (!font_installed()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed (tools/setup.sh)";
    FontGuard guard;
    emoji_sprites_reset();
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    // No renderer runs here; the flag tells ImGui that textures can be created and updated between
    // frames. The display size is set by hand because no platform back end supplies it.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(640, 360);
    const LauncherUiTheme theme = launcher_ui_theme_for_platform("PS1");
    // This first build has no sprites. The emoji displayed next makes the atlas dirty, and the
    // second build takes the sprite in and clears the mark.
    apply_scale(theme, 1, "", "", "", "");
    char shown[64];
    emoji_display("hi \xF0\x9F\x98\x80", shown, sizeof shown);
    ASSERT_TRUE(emoji_atlas_dirty());
    apply_scale(theme, 1, "", "", "", "");
    EXPECT_FALSE(emoji_atlas_dirty());
    // Read after both builds, so the frames below must add none: the text is already converted and
    // its sprite is in the font.
    const int builds = lui_font_builds();
    for (int frame = 0; frame < 600; ++frame) {
        if (emoji_atlas_dirty()) apply_scale(theme, 1, "", "", "", "");
        ImGui::NewFrame();
        ImGui::Begin("page");
        ImGui::TextUnformatted(shown);
        ImGui::End();
        ImGui::Render();
    }
    EXPECT_EQ(lui_font_builds(), builds);
    ImFontBaked *baked = ImGui::GetIO().Fonts->Fonts[0]->GetFontBaked(theme.font_size);
    // The lookup without fallback returns null for a missing glyph instead of a substitute. The
    // cast keeps the value only with a 32-bit ImWchar; at 16 bits 0xF0000 would be cut to 0.
    const ImFontGlyph *g = baked->FindGlyphNoFallback((ImWchar)0xF0000);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Colored);
    EXPECT_NEAR(g->Y1 - g->Y0, theme.font_size, 1.0f);
    EXPECT_LE(ImGui::GetIO().Fonts->TexData->Width, 4096);
    ImGui::DestroyContext(ctx);
}

}  // namespace
