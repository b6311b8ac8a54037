// Name-keyed texture hashes: the values xxhsum -H3 gives for the same bytes, rectangles against
// their rows copied out, the edges that give 0, palette ranges and the page-rectangle cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "duckstation_texture_pack_internal.h"
#include "hd_test_images.h"
#include "psx_test_tempdir.h"

namespace {

using duck_pack::kVramWords;

// The same seed gives the same words on each run. Random content makes a hash taken from the wrong
// place or length differ from the right one.
std::vector<uint16_t> random_vram(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(kVramWords);
    for (uint16_t &w : v) w = (uint16_t)rng();
    return v;
}

// The hash xxhsum prints for a file, as a number.
uint64_t xxhsum_h3(const std::filesystem::path &file) {
    // The path stands in single quotes for the shell, so it must not contain one itself.
    const std::string command = "xxhsum -H3 '" + file.string() + "' 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return 0;
    char line[512] = "";
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    // Without the tool, or when it fails, the result is 0 and the comparison in the test fails
    // rather than being skipped.
    if (pclose(p) != 0 || !read) return 0;
    const std::string text(line);
    // Takes what follows the last space as the hash; `stoull` stops at the line's newline.
    return std::stoull(text.substr(text.rfind(' ') + 1), nullptr, 16);
}

TEST(DuckTextureHash, WordsHashAsXxhsumHashesTheirLittleEndianBytes) {
    PsxTempDir dir;
    const std::vector<uint16_t> vram = random_vram(1);
    // This is XXH3's 64-bit value for empty input. A null pointer is accepted with a count of 0,
    // while null with a count of 1 gives 0 below.
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 0), 0x2d06800538d394c2ull);
    for (size_t count : {0ul, 1ul, 1023ul, 1024ul, 1025ul, 3000ul, kVramWords}) {
        std::string bytes;
        // Writes the low byte first whatever the machine's own order, as the test's name demands.
        for (size_t i = 0; i < count; i++) bytes += {(char)(vram[i] & 0xFF), (char)(vram[i] >> 8)};
        const auto file = dir.write("w" + std::to_string(count), bytes);
        EXPECT_EQ(duck_texture_hash_words_le(vram.data(), count), xxhsum_h3(file)) << count << " words";
    }
    // One word more than VRAM holds is refused with 0, so the vector is not read past its end.
    EXPECT_EQ(duck_texture_hash_words_le(vram.data(), kVramWords + 1), 0u);
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 1), 0u);
}

TEST(DuckTextureHash, RectanglesHashTheirRowsAndNeverWrap) {
    const std::vector<uint16_t> vram = random_vram(2);
    struct Case {
        uint16_t x, y, w, h;
    } cases[] = {{994, 3, 30, 7}, {0, 0, 1024, 512}, {5, 511, 1, 1}, {100, 200, 64, 256}};
    // The first case ends exactly at column 994 + 30 = 1024 and the third is in the last row, 511.
    // The second is the whole of VRAM.
    for (const Case &c : cases) {
        std::vector<uint16_t> rows;
        for (uint32_t r = c.y; r < (uint32_t)c.y + c.h; r++)
            rows.insert(rows.end(), vram.begin() + r * 1024 + c.x, vram.begin() + r * 1024 + c.x + c.w);
        EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), c.x, c.y, c.w, c.h),
                  duck_texture_hash_words_le(rows.data(), rows.size()))
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    // 1000 + 30 passes column 1024 and, in the next line, 500 + 13 passes row 512. Both give 0
    // instead of wrapping round; so does an empty width or height.
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 1000, 0, 30, 1), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 500, 1, 13), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 0, 1), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 1, 0), 0u);
    EXPECT_EQ(duck_texture_hash_rect(nullptr, kVramWords, 0, 0, 1, 1), 0u);
    // The buffer must hold the whole VRAM even when the rectangle is its first word only.
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), kVramWords - 1, 0, 0, 1, 1), 0u);
}

// A partial range is hashed from the CLUT origin, not from entry palette_min: that is how packs
// made elsewhere name it.
TEST(DuckTextureHash, PaletteRangesCountFromTheClutOrigin) {
    const std::vector<uint16_t> vram = random_vram(3);
    const uint16_t *row = vram.data() + 7 * 1024;
    uint64_t h = 0;
    // From column 896 only 128 words remain in the row, so the full range 0 to 255 is cut to those
    // 128.
    ASSERT_TRUE(duck_pack::palette_hash(vram.data(), 896, 7, duck_pack::FORMAT_P8, 0, 255, &h));
    EXPECT_EQ(h, duck_texture_hash_words_le(row + 896, 128));
    // The range 3 to 5 has 5 - 3 + 1 = 3 entries, and the hash covers entries 0 to 2 of the row,
    // not 3 to 5.
    ASSERT_TRUE(duck_pack::palette_hash(vram.data(), 32, 7, duck_pack::FORMAT_P4, 3, 5, &h));
    EXPECT_EQ(h, duck_texture_hash_words_le(row + 32, 3));
    ASSERT_TRUE(duck_pack::palette_hash(vram.data(), 32, 7, duck_pack::FORMAT_P4, 0, 15, &h));
    EXPECT_EQ(h, duck_texture_hash_words_le(row + 32, 16));
    // 1008 + 16 = 1024: the palette ends exactly at the edge and is hashed whole.
    ASSERT_TRUE(duck_pack::palette_hash(vram.data(), 1008, 7, duck_pack::FORMAT_P4, 0, 15, &h));
    EXPECT_EQ(h, duck_texture_hash_words_le(row + 1008, 16));
    EXPECT_TRUE(duck_pack::palette_hash(vram.data(), 896, 7, duck_pack::FORMAT_P8, 0, 127, &h));
    // Only the full range is cut at the edge. A partial one must fit: 896 + 127 is column 1023,
    // the last, and 896 + 128 is outside. The 16-bit format below has no palette and is refused
    // too.
    EXPECT_FALSE(duck_pack::palette_hash(vram.data(), 896, 7, duck_pack::FORMAT_P8, 0, 128, &h));
    EXPECT_FALSE(duck_pack::palette_hash(vram.data(), 0, 7, duck_pack::FORMAT_C16, 0, 0, &h));
}

TEST(DuckTextureHash, PageRectangleCacheIsFirstInFirstOut) {
    std::vector<uint16_t> vram = random_vram(4);
    const duck_pack::Rect a{0, 0, 64, 256}, b{64, 0, 64, 256}, c{128, 0, 64, 256};
    const uint64_t ha = duck_texture_hash_rect(vram.data(), kVramWords, 0, 0, 64, 256);
    DuckTexturePack pack;
    // A limit of 0 turns storing off, yet the hash is still computed and returned.
    pack.hash_cache_limit = 0;
    EXPECT_EQ(duck_pack::cached_rect_hash(&pack, vram.data(), a), ha);
    EXPECT_TRUE(pack.hash_cache.empty());

    pack.hash_cache_limit = 2;
    duck_pack::cached_rect_hash(&pack, vram.data(), a);
    duck_pack::cached_rect_hash(&pack, vram.data(), b);
    // Word 0 lies in rectangle `a`, so hashing it again would give another value than `ha`.
    vram[0] ^= 1;   // a stale cached value shows that the second lookup was a hit
    for (int i = 0; i < 5; i++) EXPECT_EQ(duck_pack::cached_rect_hash(&pack, vram.data(), a), ha);
    duck_pack::cached_rect_hash(&pack, vram.data(), c);
    ASSERT_EQ(pack.hash_cache.size(), 2u);
    EXPECT_EQ(pack.hash_cache[0].x, 64u);   // a went first although it was hit most
    // `a` is no longer stored, so it is hashed afresh and shows the changed word.
    EXPECT_NE(duck_pack::cached_rect_hash(&pack, vram.data(), a), ha);

    // With room for one, another VRAM view of the same rectangle replaces the entry.
    const std::vector<uint16_t> other = vram;
    // `other` holds the same words at another address. An entry belongs to the VRAM pointer as
    // well as to the rectangle, so equal content is no hit.
    pack.hash_cache.clear();
    pack.hash_cache_limit = 1;
    duck_pack::cached_rect_hash(&pack, other.data(), a);
    duck_pack::cached_rect_hash(&pack, vram.data(), a);
    ASSERT_EQ(pack.hash_cache.size(), 1u);
    EXPECT_EQ(pack.hash_cache[0].vram, vram.data());

    pack.hash_cache_limit = 4;
    pack.hash_cache.clear();
    for (const auto &r : {a, b, c}) duck_pack::cached_rect_hash(&pack, vram.data(), r);
    // Columns 60 to 69 touch `a` (0 to 63) and `b` (64 to 127) in row 100, so both go; `c` starts
    // at 128 and stays.
    duck_pack::forget_hashes_over(&pack, duck_pack::Rect{60, 100, 10, 1});
    ASSERT_EQ(pack.hash_cache.size(), 1u);
    EXPECT_EQ(pack.hash_cache[0].x, 128u);
}

TEST(DuckTextureHash, CacheLimitFromConfigIsClamped) {
    PsxTempDir dir;
    // 0 is a valid setting that means no cache; 10000 is cut to 4096.
    for (auto [value, limit] : {std::pair{"0", 0u}, {"1", 1u}, {"10000", 4096u}}) {
        hd_test_write_file(dir.path() / "config.yaml", std::string("MaxHashCacheEntries: ") + value + "\n");
        DuckTexturePack *pack = nullptr;
        ASSERT_EQ(duck_texture_pack_create(dir.path().string().c_str(), &pack, nullptr, 0), 1);
        EXPECT_EQ(pack->hash_cache_limit, limit) << value;
        duck_texture_pack_destroy(pack);
    }
}

}  // namespace
