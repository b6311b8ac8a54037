// The table transcoder against python3's cp932 for letters and digits, and the punctuation rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text_xlate_internal.h"

using namespace xlate;

TEST(XlateTranscode, LettersAndDigitsAreCp932FullWidthForms) {
    const std::string cmd = std::string(PSX_TEST_PYTHON3) +
                            " -c \"import sys,string; s=string.ascii_letters+string.digits; "
                            "sys.stdout.write(''.join(chr(ord(c)+0xFEE0) for c in s).encode('cp932').hex())\"";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[1024] = "";
    const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ASSERT_EQ(pclose(p), 0);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    ASSERT_EQ(n, letters.size() * 4);
    for (size_t i = 0; i < letters.size(); i++) {
        const uint16_t want = (uint16_t)std::stoul(std::string(buf + 4 * i, 4), nullptr, 16);
        EXPECT_EQ(sj_code_for((uint8_t)letters[i]), want) << letters[i];
    }
}

TEST(XlateTranscode, PunctuationFollowsTheTable) {
    const std::pair<char, uint16_t> rows[] = {
        {'!', 0x8149}, {'"', 0x8168}, {'#', 0x8140}, {'$', 0x8190}, {'%', 0x8193}, {'&', 0x8195}, {'\'', 0x8166},
        {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B}, {',', 0x8143}, {'-', 0x817C}, {'.', 0x8144},
        {'/', 0x815E}, {':', 0x8146}, {';', 0x8147}, {'<', 0x8183}, {'=', 0x8181}, {'>', 0x8184}, {'?', 0x8148},
        {'@', 0x8197}, {'[', 0x816D}, {'\\', 0x8140}, {']', 0x816E}, {'^', 0x8140}, {'_', 0x8151}, {' ', 0x8140},
        {'`', 0x8140}, {'{', 0x8140}, {'~', 0x8140}};
    for (const auto &r : rows) EXPECT_EQ(sj_code_for((uint8_t)r.first), r.second) << r.first;
}

TEST(XlateTranscode, FullWidthFoldsAndBadUtf8BecomesTheFullWidthSpace) {
    std::vector<uint8_t> out;
    // U+FF21 (full-width A), U+3042 (not mapped), a stray continuation byte, a truncated lead.
    xl_transcode("\xEF\xBC\xA1\xE3\x81\x82\x80\xE3\x81", Variant::Glyph, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81}));
    xl_transcode("a\n\x0c\r", Variant::Inplace, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x81, 0x82, 0xFE, 0xFF, 0x30, 0xFC, 0x10, 0xFC}));
}
