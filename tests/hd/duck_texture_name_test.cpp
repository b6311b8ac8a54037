// Replacement file names: which names the grammar takes, the canonical form they come back in,
// and parse and format agreeing over many keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>

#include "duckstation_texture_pack_internal.h"

namespace {

// Pins the name grammar from both ends: a table of names that parse must take or refuse, a
// field-by-field reading of one name with its canonical form, and 20000 generated keys sent
// through format and back through parse. kP4 is the valid base name, ten fields between dashes,
// and many refused rows differ from it in one detail, so a failure points at one rule. The tests
// share no state beyond this constant.
const char *const kP4 = "texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x32-4-2-8x6-P0-15";

TEST(DuckTextureName, AcceptsAndRefusesNames) {
    // The region is counted in texels and the source width in VRAM halfwords, so for P4 a 64-wide
    // source spans 64 * 4 = 256 texels. That is why x 252 with width 8 is refused (260 > 256), as
    // is y 30 with height 6 (36 > 32). In the length rows kP4 has 66 bytes and the 5 stands for
    // the dot and ".png": 66 + 1 + 121 + 4 = 192 is taken, one more "x" is not.
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {kP4, true},
        {std::string(kP4) + ".png", true},
        {std::string(kP4) + ".old.png", true},                  // the key is the part before the first dot
        {std::string(kP4) + ".WebP", true},
        {std::string(kP4) + ".JPEG", true},
        {"texupload-STP4-00000000DEADBEEF-0123456789ABCDEF-64x32-4-2-8x6-P0-15", true},
        {"texpage-P8-00000000DEADBEEF-0123456789abcdef-128x256-0-0-256x256-P0-255", true},
        {"texupload-C16-00000000DEADBEEF-16x16-0-0-16x16", true},
        {"texupload-STC16-00000000DEADBEEF-16x16-0-0-16x16", true},
        {"texpage-C16-00000000DEADBEEF-256x256-10-20-30x40", true},
        {std::string(kP4) + ".bmp", false},
        {std::string(kP4) + ".", false},
        {"texupload-ST-00000000DEADBEEF-16x16-0-0-16x16", false},          // the mark alone
        {"texupload-C16-00000000DEADBEEF-0123456789ABCDEF-64x32-4-2-8x6-P0-15", false},   // C16, ten fields
        {"texupload-P4-00000000DEADBEEF-16x16-0-0-16x16", false},          // P4, seven fields
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64X32-4-2-8x6-P0-15", false},   // capital X
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x32-4-2-8x6-P0-16", false},   // P4 palette_max 16
        {"texpage-P4-00000000DEADBEEF-0123456789ABCDEF-64x255-0-0-8x6-P0-15", false},    // texpage height
        {"texpage-P4-00000000DEADBEEF-0123456789ABCDEF-32x256-0-0-8x6-P0-15", false},    // texpage width
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x32-2-2-8x6-P0-15", false},   // region_x not a multiple of 4
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x32-4-2-6x6-P0-15", false},   // width not a multiple of 4
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x32-252-0-8x6-P0-15", false}, // past the source
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x32-0-30-8x6-P0-15", false},
        {"texupload-P8-00000000DEADBEEF-0123456789ABCDEF-64x32-0-0-8x6-P9-3", false},    // min above max
        {"texupload-P8-00000000DEADBEEF-0123456789ABCDEF-64x32-0-0-8x6-P0-256", false},
        {"texupload-P8-00000000DEADBEEF-0123456789ABCDEF-64x32-0-0-8x6-0-3", false},     // no "P"
        {"texupload-P8-00000000DEADBEEF-0123456789ABCDEF-64x32-0-0-8x6-P-3", false},
        {"texupload-P4-0000000DEADBEEF-0123456789ABCDEF-64x32-4-2-8x6-P0-15", false},    // 15 hex digits
        {"texupload-P4-00000000DEADBEEG-0123456789ABCDEF-64x32-4-2-8x6-P0-15", false},
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-1025x32-0-0-8x6-P0-15", false},
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x513-0-0-8x6-P0-15", false},
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-0x32-0-0-8x6-P0-15", false},
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x32-+4-2-8x6-P0-15", false},
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x32- 4-2-8x6-P0-15", false},
        {"texupload-P4-00000000DEADBEEF-0123456789ABCDEF-64x32-4-2-8x6-P0-15-", false},  // eleven fields
        {"texupload--00000000DEADBEEF-16x16-0-0-16x16", false},
        {"TEXUPLOAD-C16-00000000DEADBEEF-16x16-0-0-16x16", false},
        {"vram-write-C16-00000000DEADBEEF-16x16-0-0-16x16", false},
        {"sub\\texupload-C16-00000000DEADBEEF-16x16-0-0-16x16", false},
        {"sub/texupload-C16-00000000DEADBEEF-16x16-0-0-16x16", false},
        {std::string(kP4) + "." + std::string(192 - std::strlen(kP4) - 5, 'x') + ".png", true},   // 192 bytes
        {std::string(kP4) + "." + std::string(193 - std::strlen(kP4) - 5, 'x') + ".png", false},  // 193 bytes
        {std::string(kP4) + ".\xff.png", false},                                             // not UTF-8
    };
    for (const Case &c : cases) {
        DuckTextureKey key;
        // The fill pattern makes a partial write visible: a refused name must leave the caller's
        // key exactly as it was, even when the fault sits in the last field and the earlier ones
        // had already been read.
        std::memset(&key, 0xA5, sizeof key);
        const DuckTextureKey before = key;
        EXPECT_EQ(duck_texture_parse_name(c.name.c_str(), &key), c.accepted ? 1 : 0) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(std::memcmp(&key, &before, sizeof key), 0) << c.name << ": the key was touched";
        }
    }
    DuckTextureKey key;
    EXPECT_EQ(duck_texture_parse_name(nullptr, &key), 0);
    EXPECT_EQ(duck_texture_parse_name(kP4, nullptr), 0);
}

TEST(DuckTextureName, ReadsEveryFieldAndFormatsTheCanonicalName) {
    DuckTextureKey k;
    // The loose spelling is deliberate: lower-case hex, "064", "04", "8x06" and "P00" are all
    // taken, and the format call further down must turn them into upper-case hex without leading
    // zeros and without ".png". The "ST" mark lands in semi_transparent, so STP4 still gives
    // format 0, the same as P4.
    ASSERT_EQ(duck_texture_parse_name("texupload-STP4-00000000deadbeef-0123456789abcdef-064x32-04-2-8x06-P00-15.png", &k), 1);
    EXPECT_EQ(k.kind, 0);
    EXPECT_EQ(k.format, 0);
    EXPECT_EQ(k.semi_transparent, 1);
    EXPECT_EQ(k.texture_hash, 0xDEADBEEFull);
    EXPECT_EQ(k.palette_hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(k.source_width, 64);
    EXPECT_EQ(k.source_height, 32);
    EXPECT_EQ(k.region_x, 4);
    EXPECT_EQ(k.region_y, 2);
    EXPECT_EQ(k.region_width, 8);
    EXPECT_EQ(k.region_height, 6);
    EXPECT_EQ(k.palette_min, 0);
    EXPECT_EQ(k.palette_max, 15);
    char name[192];
    ASSERT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
    EXPECT_STREQ(name, "texupload-STP4-00000000DEADBEEF-0123456789ABCDEF-64x32-4-2-8x6-P0-15");

    ASSERT_EQ(duck_texture_parse_name("texpage-C16-000000000000ABCD-256x256-1-2-3x4.jpg", &k), 1);
    ASSERT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
    EXPECT_STREQ(name, "texpage-C16-000000000000ABCD-256x256-1-2-3x4");

    // A buffer one byte too short gets what fits and 0; an invalid key gets 0.
    const size_t length = std::strlen(name);
    // The name is 44 characters long, so a size of 44 leaves no room for the terminator and 45 is
    // the smallest that succeeds.
    char small[64];
    EXPECT_EQ(duck_texture_format_name(&k, small, length), 0);
    EXPECT_EQ(duck_texture_format_name(&k, small, length + 1), 1);
    // Formatting checks the key before it writes a name, so a zero region width is refused even in
    // a buffer that is large enough; stem reports the same refusal as an empty string.
    k.region_width = 0;
    EXPECT_EQ(duck_texture_format_name(&k, name, sizeof name), 0);
    EXPECT_EQ(duck_pack::stem(k), "");
    EXPECT_EQ(duck_texture_format_name(nullptr, name, sizeof name), 0);
}

// Random valid keys: the formatted name parses back to the same key, byte for byte.
TEST(DuckTextureName, ParseAndFormatRoundTripOverSeededKeys) {
    // A fixed seed gives the same keys on each run, so the index or name in a failure message can
    // be reproduced. Adding or moving a draw changes the keys that follow it.
    std::mt19937_64 rng(0x67);
    for (int i = 0; i < 20000; i++) {
        DuckTextureKey k{};
        k.kind = rng() % 2;
        k.format = rng() % 3;
        k.semi_transparent = rng() % 2;
        k.texture_hash = rng();
        const uint32_t t = duck_pack::texels_per_halfword(k.format);
        // A page source is 256 texels wide in whichever format: 64 halfwords for P4, 128 for P8,
        // 256 for C16. Other sizes would make the key invalid, so just the upload branch draws
        // them freely.
        if (k.kind == 1) {
            k.source_width = (uint16_t)(256 / t);
            k.source_height = 256;
        } else {
            k.source_width = (uint16_t)(1 + rng() % 1024);
            k.source_height = (uint16_t)(1 + rng() % 512);
        }
        const uint32_t span = k.source_width * t;
        // Width and x are drawn in whole halfwords and then scaled, which keeps both multiples of
        // t and the region inside the source. With P4 and a span of 256, a width of 8 leaves (256
        // - 8) / 4 + 1 = 63 positions, so x runs from 0 to 248.
        k.region_width = (uint16_t)(t * (1 + rng() % (span / t)));
        k.region_x = (uint16_t)(t * (rng() % ((span - k.region_width) / t + 1)));
        k.region_height = (uint16_t)(1 + rng() % k.source_height);
        k.region_y = (uint16_t)(rng() % (k.source_height - k.region_height + 1));
        if (k.format != 2) {
            k.palette_hash = rng();
            const uint32_t top = k.format == 0 ? 16 : 256;
            // Two draws put in order give min <= max, equal values included, and top keeps P4
            // indices within 0 to 15.
            const uint32_t a = rng() % top, b = rng() % top;
            k.palette_min = (uint8_t)std::min(a, b);
            k.palette_max = (uint8_t)std::max(a, b);
        }
        // Checks the generator first, so that a failure further down speaks about format or parse
        // and not about a bad key.
        ASSERT_TRUE(duck_pack::valid_key(k)) << i;
        char name[192];
        ASSERT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
        DuckTextureKey back;
        // The pattern exposes a field that parse leaves unwritten. C16 keys keep the zero palette
        // fields from k{}, so parse has to store zeros there although a C16 name carries no
        // palette.
        std::memset(&back, 0x5A, sizeof back);
        ASSERT_EQ(duck_texture_parse_name((std::string(name) + ".png").c_str(), &back), 1) << name;
        // The trailing padding is not part of the key.
        EXPECT_EQ(std::memcmp(&back, &k, offsetof(DuckTextureKey, palette_max) + 1), 0) << name;
    }
}

}  // namespace
