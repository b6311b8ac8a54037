// The overlays' 8x8 font: the rows the strip and the menu rely on, the character mapping and
// clipping at the image edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "psx_font8.h"

namespace {

TEST(OverlayFont, KnownRows) {
    struct Case { char c; uint8_t rows[8]; };
    const Case cases[] = {{' ', {0, 0, 0, 0, 0, 0, 0, 0}},
                          {'!', {0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00}},
                          {'A', {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}},
                          {'E', {0x7F, 0x06, 0x06, 0x3E, 0x06, 0x06, 0x7F, 0x00}},
                          {'?', {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00}}};
    for (const Case &k : cases)
        for (int r = 0; r < 8; r++) EXPECT_EQ(FONT8[k.c - 32][r], k.rows[r]) << k.c << " row " << r;
}

std::vector<uint32_t> draw(const char *text, int x, int y, int scale = 1, int w = 16, int h = 16) {
    std::vector<uint32_t> img((size_t)w * h, 0);
    psx_font8_draw(img.data(), w, h, x, y, text, 7, scale);
    return img;
}

TEST(OverlayFont, LowerCaseAndUnknownCharacters) {
    EXPECT_EQ(draw("e", 0, 0), draw("E", 0, 0));
    EXPECT_EQ(draw("~", 0, 0), draw("?", 0, 0));
    EXPECT_EQ(draw("\x01", 0, 0), draw("?", 0, 0));
}

TEST(OverlayFont, BitZeroIsLeftmostAndScaleMakesBlocks) {
    const std::vector<uint32_t> one = draw("E", 0, 0);
    for (int x = 0; x < 8; x++) EXPECT_EQ(one[x], x < 7 ? 7u : 0u) << x;
    const std::vector<uint32_t> two = draw("!", 0, 0, 2);
    EXPECT_EQ(two[0 * 16 + 6], 7u) << "bit 3 of row 0 at x 6..7";
    EXPECT_EQ(two[1 * 16 + 7], 7u);
    EXPECT_EQ(two[0 * 16 + 5], 0u);
}

TEST(OverlayFont, ClipsAtEveryEdge) {
    const std::vector<uint32_t> img = draw("EE", -4, -2, 1, 10, 4);
    EXPECT_EQ(img[1 * 10 + 0], 7u) << "first E, glyph row 3, column 4";
    EXPECT_EQ(img[0 * 10 + 0], 0u) << "first E, glyph row 2, column 4";
    EXPECT_EQ(img[1 * 10 + 9], 7u) << "second E, glyph row 3, column 5";
    EXPECT_EQ(img[3 * 10 + 6], 7u) << "second E, glyph row 5, column 2";
    EXPECT_EQ(img[3 * 10 + 7], 0u);
    psx_font8_draw(nullptr, 10, 4, 0, 0, "E", 7);  // no image: nothing
}

}  // namespace
