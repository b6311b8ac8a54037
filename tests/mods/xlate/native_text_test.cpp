// The native text catalogue: strict UTF-8, every refusal of a catalogue, word wrap and breaks,
// and the marks drawn into a synthetic 4-bit font atlas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native_text.h"

using namespace PSXZorvekV4;

namespace {

struct Utf8Case {
    const char *name;
    std::string text;
    const char *error;
};
class NativeUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(NativeUtf8, DecodesOrNamesTheFault) {
    std::vector<uint32_t> cps;
    std::string error = "stale";
    const bool ok = native_text_utf8(GetParam().text, cps, error);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(ok, error.empty());
}
INSTANTIATE_TEST_SUITE_P(Cases, NativeUtf8, ::testing::Values(
    Utf8Case{"ascii_and_multibyte", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
    Utf8Case{"nul_byte", std::string("a\0b", 3), "Invalid UTF-8 text"},
    Utf8Case{"lone_continuation", "\x80", "Invalid UTF-8 text"},
    Utf8Case{"c0_lead", "\xC0\xAF", "Invalid UTF-8 text"},
    Utf8Case{"f5_lead", "\xF5\x80\x80\x80", "Invalid UTF-8 text"},
    Utf8Case{"truncated", "\xE2\x82", "Truncated UTF-8 text"},
    Utf8Case{"bad_continuation", "\xE2\x28\xA1", "Invalid UTF-8 continuation"},
    Utf8Case{"overlong_three", "\xE0\x80\xAF", "Invalid Unicode scalar"},
    Utf8Case{"surrogate", "\xED\xA0\x80", "Invalid Unicode scalar"},
    Utf8Case{"above_10ffff", "\xF4\x90\x80\x80", "Invalid Unicode scalar"}),
    [](const auto &i) { return std::string(i.param.name); });

const std::string kSha(64, 'a');

std::string catalog(const std::string &entries, const std::string &lang = "fr") {
    return "{\"schema\":1,\"language\":\"" + lang + "\",\"entries\":[" + entries + "]}";
}
std::string row(const std::string &id, const std::string &original = "orig", const std::string &sha = kSha) {
    return "{\"id\":\"" + id + "\",\"original\":\"" + original + "\",\"translation\":\"tr\",\"source_sha256\":\"" +
           sha + "\"}";
}

struct CatalogCase {
    const char *name;
    std::string json, language, error;
};
class NativeCatalog : public ::testing::TestWithParam<CatalogCase> {};

TEST_P(NativeCatalog, RefusesWithItsTextAndIsLeftEmpty) {
    NativeTextCatalog c;
    std::string error;
    ASSERT_TRUE(c.load(catalog(row("keep")), "", error)) << error;
    ASSERT_NE(c.find("keep"), nullptr);
    EXPECT_FALSE(c.load(GetParam().json, GetParam().language, error));
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
    EXPECT_EQ(c.size(), 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, NativeCatalog, ::testing::Values(
    CatalogCase{"too_big", std::string((8u << 20) + 1, ' '), "", "Translation catalog exceeds 8 MiB"},
    CatalogCase{"not_json", "{", "", "[json.exception.parse_error"},
    CatalogCase{"schema_2", "{\"schema\":2,\"language\":\"fr\",\"entries\":[]}", "",
                "Expected native-text schema 1 and the selected language"},
    CatalogCase{"other_language", catalog(row("a")), "de", "Expected native-text schema 1 and the selected language"},
    CatalogCase{"empty_language", catalog(row("a"), ""), "", "Expected native-text schema 1 and the selected language"},
    CatalogCase{"duplicate_id", catalog(row("a") + "," + row("a")), "fr", "Invalid or duplicate translation ID: a"},
    CatalogCase{"long_id", catalog(row(std::string(161, 'x'))), "fr", "Invalid or duplicate translation ID: xxx"},
    CatalogCase{"empty_original", catalog(row("b", "")), "fr", "Invalid or duplicate translation ID: b"},
    CatalogCase{"upper_case_sha", catalog(row("c", "o", std::string(64, 'A'))), "fr", "Missing source SHA-256: c"},
    CatalogCase{"short_sha", catalog(row("d", "o", "abc")), "fr", "Missing source SHA-256: d"},
    CatalogCase{"raw_bad_utf8", catalog(row("e", "\xED\xA0\x80")), "fr", "[json.exception.parse_error"},
    CatalogCase{"escaped_nul", catalog(row("e", "a\\u0000b")), "fr", "e: Invalid UTF-8 text"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(NativeCatalogLoad, KeepsEveryEntryByIdWithAnyLanguageWhenNoneIsSelected) {
    NativeTextCatalog c;
    std::string error;
    ASSERT_TRUE(c.load(catalog(row("b") + "," + row("a", "caf\xC3\xA9")), "", error)) << error;
    ASSERT_NE(c.find("a"), nullptr);
    EXPECT_EQ(c.find("a")->original, "caf\xC3\xA9");
    EXPECT_EQ(c.find("a")->source_sha256, kSha);
    EXPECT_EQ(c.find("z"), nullptr);
    EXPECT_TRUE(c.load(catalog(row("b")), "fr", error));
}

// Glyphs 'a'..'z' are codes 1..26; the bits are apart from every code.
const NativeTextLayout kLayout = {5, 2, 0x00FF, 0x0100, 0x0200, 0x0400, 0x1000, 0x2000};
std::map<uint32_t, uint16_t> letters() {
    std::map<uint32_t, uint16_t> m;
    for (uint32_t c = 'a'; c <= 'z'; c++) m[c] = (uint16_t)(c - 'a' + 1);
    return m;
}
constexpr uint16_t B = 0x3000;   // the code bits on every code

struct EncodeCase {
    const char *name, *message;
    std::vector<uint16_t> codes;
    const char *error;
};
class NativeEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(NativeEncode, WrapsAndBreaks) {
    const EncodeCase &c = GetParam();
    std::vector<uint16_t> out = {0xDEAD};
    std::string error;
    const bool ok = native_text_encode(c.message, letters(), kLayout, out, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ok, error.empty());
    EXPECT_EQ(out, ok ? c.codes : std::vector<uint16_t>{0xDEAD});
}
INSTANTIATE_TEST_SUITE_P(Cases, NativeEncode, ::testing::Values(
    EncodeCase{"wrapped_word_drops_the_space", "ab cdef",
               {B | 1, B | 2 | 0x100, B | 3, B | 4, B | 5, B | 6 | 0x600}, ""},
    EncodeCase{"space_that_fits", "ab cd", {B | 1, B | 2, B | 0xFF, B | 3, B | 4 | 0x600}, ""},
    EncodeCase{"third_line_is_a_page_break", "ab\ncd\nef",
               {B | 1, B | 2 | 0x100, B | 3, B | 4 | 0x200, B | 5, B | 6 | 0x600}, ""},
    EncodeCase{"form_feed_breaks_the_page", "ab\fcd", {B | 1, B | 2 | 0x200, B | 3, B | 4 | 0x600}, ""},
    EncodeCase{"ends_in_a_line_feed", "ab\n", {}, "Translation ends with an empty line/page"},
    EncodeCase{"two_line_feeds", "ab\n\ncd", {}, "Empty translated line/page"},
    EncodeCase{"starts_with_a_line_feed", "\nab", {}, "Empty translated line/page"},
    EncodeCase{"word_too_long", "abcdef", {}, "A translated word exceeds the native line width"},
    EncodeCase{"long_word_after_a_space", "a bcdefg", {}, "A translated word exceeds the native line width"},
    EncodeCase{"empty", "", {}, "Empty translated message"},
    EncodeCase{"unsupported_glyph", "a\xC3\xA9", {}, "Unsupported native glyph U+00E9"},
    EncodeCase{"bad_utf8", "a\xFF", {}, "Invalid UTF-8 text"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(NativeEncodeLayout, RefusesAnImpossibleLayout) {
    std::vector<uint16_t> out;
    std::string error;
    for (NativeTextLayout l : {NativeTextLayout{0, 2}, NativeTextLayout{1025, 2}, NativeTextLayout{5, 0},
                               NativeTextLayout{5, 129}}) {
        EXPECT_FALSE(native_text_encode("ab", letters(), l, out, error));
        EXPECT_EQ(error, "Invalid native text layout");
    }
}

// A 16x12 atlas of two 8x12 cells: cell 0 holds a glyph, cell 1 is blank.
NativeFontAtlas atlas_with(const std::vector<std::pair<int, int>> &pixels, uint8_t colour = 5) {
    NativeFontAtlas a{16, 12, 8, 12, std::vector<uint8_t>(16 * 12 / 2)};
    for (auto [r, c] : pixels) {
        uint8_t &b = a.pixels[(size_t)(r * 16 + c) / 2];
        b |= (c & 1) ? (uint8_t)(colour << 4) : colour;
    }
    return a;
}
// The cell as rows of hex digits, one a pixel.
std::vector<std::string> cell_rows(const NativeFontAtlas &a, int cell) {
    std::vector<std::string> rows;
    for (int r = 0; r < 12; r++) {
        std::string s;
        for (int c = 0; c < 8; c++) {
            const int x = cell * 8 + c;
            const uint8_t b = a.pixels[(size_t)(r * 16 + x) / 2];
            s += "0123456789abcdef"[(x & 1) ? b >> 4 : b & 15];
        }
        rows.push_back(s);
    }
    return rows;
}

// An "L" of colour 5, rows 5 to 8.
const std::vector<std::pair<int, int>> kGlyph = {{5, 3}, {6, 3}, {7, 3}, {8, 3}, {8, 4}};

struct MarkCase {
    const char *name;
    uint32_t mark;
    std::vector<std::string> cell;
};
class NativeMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(NativeMark, DrawsItsPixelsInTheMostUsedColour) {
    NativeFontAtlas a = atlas_with(kGlyph);
    std::string error;
    ASSERT_TRUE(native_font_compose(a, 0, 1, (NativeGlyphMark)GetParam().mark, error, 0)) << error;
    EXPECT_EQ(cell_rows(a, 1), GetParam().cell);
    EXPECT_EQ(cell_rows(a, 0), cell_rows(atlas_with(kGlyph), 0));
}
INSTANTIATE_TEST_SUITE_P(Marks, NativeMark, ::testing::Values(
    MarkCase{"acute", 0, {"00000000", "00000000", "00005500", "00055000", "00000000", "00050000", "00050000",
                          "00050000", "00055000", "00000000", "00000000", "00000000"}},
    MarkCase{"tilde", 1, {"00000000", "00000000", "00055005", "00500550", "00000000", "00050000", "00050000",
                          "00050000", "00055000", "00000000", "00000000", "00000000"}},
    MarkCase{"diaeresis", 2, {"00000000", "00000000", "00550055", "00000000", "00000000", "00050000", "00050000",
                              "00050000", "00055000", "00000000", "00000000", "00000000"}},
    MarkCase{"inverted", 3, {"00000000", "00000000", "00000000", "00055000", "00005000", "00005000", "00005000",
                             "00000000", "00000000", "00000000", "00000000", "00000000"}},
    MarkCase{"grave", 4, {"00000000", "00000000", "00550000", "00055000", "00000000", "00050000", "00050000",
                          "00050000", "00055000", "00000000", "00000000", "00000000"}},
    MarkCase{"circumflex", 5, {"00000000", "00000000", "00005500", "00050050", "00000000", "00050000", "00050000",
                               "00050000", "00055000", "00000000", "00000000", "00000000"}},
    MarkCase{"cedilla", 6, {"00000000", "00000000", "00000000", "00000000", "00000000", "00050000", "00050000",
                            "00050000", "00055000", "00005000", "00000500", "00055000"}},
    MarkCase{"above_six_is_diaeresis", 9, {"00000000", "00000000", "00550055", "00000000", "00000000", "00050000",
                                           "00050000", "00050000", "00055000", "00000000", "00000000", "00000000"}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(NativeCompose, AGlyphNearTheTopMovesDownForItsAccent) {
    NativeFontAtlas a = atlas_with({{1, 3}, {2, 3}});
    std::string error;
    ASSERT_TRUE(native_font_compose(a, 0, 1, NATIVE_MARK_ACUTE, error, 0)) << error;
    EXPECT_EQ(cell_rows(a, 1)[0], "00005500");
    EXPECT_EQ(cell_rows(a, 1)[1], "00055000");
    EXPECT_EQ(cell_rows(a, 1)[3], "00050000");
    EXPECT_EQ(cell_rows(a, 1)[4], "00050000");
}

struct ComposeFault {
    const char *name;
    NativeFontAtlas atlas;
    uint16_t source, destination;
    uint32_t mark, clear;
    const char *error;
};
class NativeComposeFault : public ::testing::TestWithParam<ComposeFault> {};

TEST_P(NativeComposeFault, LeavesTheAtlasUnchanged) {
    const ComposeFault &c = GetParam();
    NativeFontAtlas a = c.atlas;
    std::string error;
    EXPECT_FALSE(native_font_compose(a, c.source, c.destination, (NativeGlyphMark)c.mark, error, c.clear));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(a.pixels, c.atlas.pixels);
}
NativeFontAtlas occupied() {
    NativeFontAtlas a = atlas_with(kGlyph);
    a.pixels[4] = 0x10;   // a pixel in cell 1
    return a;
}
INSTANTIATE_TEST_SUITE_P(Cases, NativeComposeFault, ::testing::Values(
    ComposeFault{"odd_width", NativeFontAtlas{15, 12, 5, 12, std::vector<uint8_t>(90)}, 0, 1, 0, 0,
                 "Invalid native font atlas"},
    ComposeFault{"short_pixels", NativeFontAtlas{16, 12, 8, 12, std::vector<uint8_t>(95)}, 0, 1, 0, 0,
                 "Invalid native font atlas"},
    ComposeFault{"clear_all_rows", atlas_with(kGlyph), 0, 1, 0, 12, "Invalid native font atlas"},
    ComposeFault{"cell_outside", atlas_with(kGlyph), 0, 2, 0, 0, "Glyph cell outside native atlas"},
    ComposeFault{"occupied", occupied(), 0, 1, 0, 0, "Destination glyph cell is occupied"},
    ComposeFault{"blank_source", atlas_with({}), 0, 1, 0, 0, "Source font glyph is blank"},
    ComposeFault{"cleared_blank", atlas_with(kGlyph), 0, 1, 0, 9, "Source font glyph is blank"},
    ComposeFault{"cedilla_without_room", atlas_with({{9, 3}}), 0, 1, 6, 0, "No native-font room for cedilla"},
    ComposeFault{"no_headroom", atlas_with({{0, 3}, {9, 3}}), 0, 1, 0, 0, "No native-font headroom for accent"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(NativeCompose, ACellTooSmallForAnAccentIsRefused) {
    NativeFontAtlas a{16, 8, 4, 8, std::vector<uint8_t>(64)};
    a.pixels[0] = 0x01;
    const NativeFontAtlas before = a;
    std::string error;
    EXPECT_FALSE(native_font_compose(a, 0, 1, NATIVE_MARK_ACUTE, error, 0));
    EXPECT_EQ(error, "Native cell too small for an accent");
    EXPECT_EQ(a.pixels, before.pixels);
}

}  // namespace
