// Launcher pictures against PNG, BMP, GIF and TGA fixtures written at run time.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include "launcher_images.h"
#include "psx_test_tempdir.h"

namespace {

// Builds small pictures in memory, writes them to a temporary directory and loads them back
// through the launcher's image functions. The stb writers hand their bytes to a callback that
// gathers them in a string, so a fixture can be cut short or mixed with hand-made headers before
// it reaches the disk. A loaded picture belongs to the test until it is freed; a refused one gives
// null and a size of 0 by 0.
void append(void *ctx, void *data, int size) { static_cast<std::string *>(ctx)->append((const char *)data, size); }

std::string png(int w, int h, const std::vector<uint8_t> &rgba) {
    std::string out;
    stbi_write_png_to_func(append, &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

// A PNG signature and header chunk only: the probe reads the size, no pixels follow.
std::string png_header_only(uint32_t w, uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) s += (char)((v >> shift) & 0xFF);
    // Bit depth 8 and colour type 6 (RGBA), then three zero method bytes; with the two sizes this
    // makes the 13 bytes the chunk length announces.
    s += std::string("\x08\x06\0\0\0", 5);
    s += std::string(4, '\0');  // CRC (not checked by the reader)
    return s;
}

// White background, a near-white edge, a dark body and an exact white pixel.
const std::vector<uint8_t> kPicture = {255, 255, 255, 255, 240, 250, 235, 255,
                                       10,  20,  30,  255, 255, 255, 255, 255};

TEST(LauncherImages, ColourKeyFollowsTheTopLeftPixel) {
    PsxTempDir dir;
    const std::string path = dir.write("pad.png", png(2, 2, kPicture)).string();
    struct Case { int tolerance; uint8_t alpha[4]; };
    // The second pixel is 15, 5 and 20 away from the white corner, so tolerance 24 clears it
    // channel by channel and tolerance 0 does not. The last pixel equals the corner and goes in
    // both cases, although it does not touch it. A negative tolerance turns the key off.
    const Case cases[] = {{24, {0, 0, 255, 0}}, {0, {0, 255, 255, 0}}, {-1, {255, 255, 255, 255}}};
    for (const Case &c : cases) {
        int32_t w = 0, h = 0;
        uint8_t *px = launcher_image_load_keyed(path.c_str(), c.tolerance, 0, &w, &h);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 2);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i * 4 + 3], c.alpha[i]) << "tolerance " << c.tolerance << " pixel " << i;
        EXPECT_EQ(px[8], 10);  // colours stay
        launcher_image_free(px);
    }
    int32_t w = 0, h = 0;
    uint8_t *plain = launcher_image_load_rgba(path.c_str(), &w, &h);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(plain, plain + 16), kPicture);
    launcher_image_free(plain);
}

TEST(LauncherImages, RefusedFilesAndLimits) {
    PsxTempDir dir;
    const std::string good = png(2, 2, kPicture);
    std::string bmp, gif;
    stbi_write_bmp_to_func(append, &bmp, 2, 2, 4, kPicture.data());
    gif = std::string("GIF89a\x02\0\x02\0\x80\0\0", 13) + std::string(6, '\0') + ",\0\0\0\0\x02\0\x02\0\0\x02\x02\x44\x01\0;";
    std::vector<uint8_t> strip(5000 * 4, 128);
    // A max_side of 0 sets no side limit, yet 4096 x 4097 is still refused for its pixel count.
    // The 5000-wide strip fails only because of its limit of 4096.
    const struct { const char *name; std::string bytes; int max_side; } cases[] = {
        {"a.bmp", bmp, 0},
        {"a.gif", gif, 0},
        {"cut.png", good.substr(0, good.size() / 2), 0},
        {"huge.png", png_header_only(8192, 8192), 0},
        {"tall.png", png_header_only(4096, 4097), 0},
        {"zero.png", png_header_only(0, 16), 0},
        {"strip.png", png(5000, 1, strip), 4096},
        {"empty.png", "", 0},
    };
    for (const auto &c : cases) {
        // Starting at 7 proves that a refusal writes the zeros itself.
        int32_t w = 7, h = 7;
        EXPECT_EQ(launcher_image_load_keyed(dir.write(c.name, c.bytes).c_str(), -1, c.max_side, &w, &h), nullptr)
            << c.name;
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
    int32_t w = 0, h = 0;
    uint8_t *px = launcher_image_load_keyed(dir.write("strip2.png", png(5000, 1, strip)).c_str(), -1, 0, &w, &h);
    EXPECT_NE(px, nullptr);  // within the pixel count and without a side limit
    launcher_image_free(px);
    EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba((dir.path() / "missing.png").c_str(), &w, &h), nullptr);

    std::string tga("\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\x01\0\x20\x28", 18);
    // The file stores blue first, so 30 20 10 must come back as red 10, green 20, blue 30.
    tga += std::string("\x30\x20\x10\xff", 4);  // one BGRA pixel
    uint8_t *t = launcher_image_load_rgba(dir.write("a.tga", tga).c_str(), &w, &h);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 0x10);
    EXPECT_EQ(t[2], 0x30);
    launcher_image_free(t);
}

}  // namespace
