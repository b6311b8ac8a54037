// Upload-hash packs on disk: where the replacement directory and "Hashes.ini" are found, which
// file names and "Hashes.ini" lines are keys, duplicates, identity, lookup, the two hashes
// (against Python's zlib), creation's refusals, and the draw query's texture window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hd_pack_fixture.h"
#include "hd_test_images.h"
#include "hd_texture_draw_query.h"
#include "hd_texture_pack_internal.h"
#include "psx_env.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;

// The default content is no real PNG, which is enough here: packs are created from file names,
// without decoding the images.
void touch(const fs::path &p, const std::string &bytes = "png") { hd_test_write_file(p, bytes); }

// Owns the pack and destroys it at the end of the scope, also when creation was refused and the
// pointer is still null. Hand it on by pointer, since a copy would destroy the same pack a second
// time.
struct Created {
    HdTexturePack *pack = nullptr;
    std::string error;
    ~Created() { hd_texture_pack_destroy(pack); }
};

void create(const fs::path &root, Created *c) {
    // The buffer starts with a marker, so a refusal that writes no message shows up as "stale" in
    // the comparison. On success the error stays empty.
    char err[256] = "stale";
    if (!hd_texture_pack_create(root.string().c_str(), &c->pack, err, sizeof err)) c->error = err;
}

HdTexturePackInfo info_of(const HdTexturePack *pack) {
    HdTexturePackInfo info;
    hd_texture_pack_get_info(pack, &info);
    return info;
}

// Both names give the key 0x00001A2BFFFFFFFF: letter case and leading zeros do not count, and
// "index" stands for the palette half 0xFFFFFFFF. The two files are counted as PNGs, but they make
// one ambiguous entry and no usable replacement.
TEST(PackLayout, DuplicateKeysInAnyCaseMakeOneAmbiguousEntry) {
    PsxTempDir dir;
    touch(dir.path() / "1a2b-index.png");
    touch(dir.path() / "00001A2B-INDEX.png");
    Created c;
    create(dir.path(), &c);
    ASSERT_NE(c.pack, nullptr) << c.error;
    const HdTexturePackInfo info = info_of(c.pack);
    EXPECT_EQ(info.png_count, 2u);
    EXPECT_EQ(info.replacements, 0u);
    EXPECT_EQ(info.ambiguous, 1u);
    HdTextureEntryInfo entry;
    // Lookup answers 2 for an ambiguous key, against 1 for a usable entry and 0 for none, and
    // offers no path because neither file is chosen.
    EXPECT_EQ(hd_texture_pack_lookup(c.pack, 0x1A2B, 0xFFFFFFFF, &entry), 2);
    EXPECT_EQ(entry.path, nullptr);
    // The map key holds the upload hash in the high 32 bits and the palette hash in the low 32
    // bits.
    const hd_pack::EntryRecord &e = c.pack->entries.at(0x00001A2BFFFFFFFFull);
    EXPECT_EQ(fs::path(e.path).filename(), "00001A2B-INDEX.png");   // the first in sorted order
    EXPECT_EQ(hd_texture_pack_request_decode(c.pack, 0x1A2B, 0xFFFFFFFF), -1);
}

// A numeric PNG directly in the root outranks a replacement directory below it: the count of 1
// shows that 0000cafe-0.png was not taken in.
TEST(PackLayout, PngsInTheRootMakeItTheReplacementDirectory) {
    PsxTempDir dir;
    const fs::path root = dir.path() / "pack";
    touch(root / "0000beef-0.png");
    fs::create_directories(root / "x-texture-replacements");
    touch(root / "x-texture-replacements" / "0000cafe-0.png");
    touch(dir.path() / "Hashes.ini", "beef-0 = from the parent\n");
    {
        Created c;
        create(root, &c);
        ASSERT_NE(c.pack, nullptr) << c.error;
        const HdTexturePackInfo info = info_of(c.pack);
        EXPECT_EQ(fs::path(info.replacement_dir), root);
        EXPECT_EQ(info.png_count, 1u);
        HdTextureEntryInfo entry;
        ASSERT_EQ(hd_texture_pack_lookup(c.pack, 0xBEEF, 0, &entry), 1);
        EXPECT_STREQ(entry.name, "from the parent");   // no Hashes.ini in the root: the parent's
        EXPECT_EQ(fs::path(entry.path), root / "0000beef-0.png");
    }
    // The parent's file is still there, so this shows that the root's own one has precedence. A
    // second pack is created to pick up the new file.
    touch(root / "Hashes.ini", "BEEF-0 = from the root\n");
    Created c;
    create(root, &c);
    ASSERT_NE(c.pack, nullptr) << c.error;
    HdTextureEntryInfo entry;
    ASSERT_EQ(hd_texture_pack_lookup(c.pack, 0xBEEF, 0, &entry), 1);
    EXPECT_STREQ(entry.name, "from the root");
}

// An empty Hashes.ini is enough to make the search go on to the subdirectories. The suffix is
// matched without regard to case, so both directories qualify and creation refuses, even though
// one of them holds no files.
TEST(PackLayout, TheReplacementDirectoryBesideHashesIni) {
    PsxTempDir dir;
    touch(dir.path() / "Hashes.ini", "");
    fs::create_directories(dir.path() / "a-texture-replacements");
    fs::create_directories(dir.path() / "B-Texture-Replacements");
    touch(dir.path() / "a-texture-replacements" / "1-0.png");
    {
        Created c;
        create(dir.path(), &c);
        EXPECT_EQ(c.pack, nullptr);
        EXPECT_EQ(c.error, "pack root must contain exactly one *-texture-replacements directory");
    }
    fs::remove_all(dir.path() / "B-Texture-Replacements");
    // The suffix alone is a valid directory name; nothing has to stand before it.
    fs::rename(dir.path() / "a-texture-replacements", dir.path() / "-texture-replacements");
    Created c;
    create(dir.path(), &c);
    ASSERT_NE(c.pack, nullptr) << c.error;
    EXPECT_EQ(fs::path(info_of(c.pack).replacement_dir), dir.path() / "-texture-replacements");
    EXPECT_EQ(info_of(c.pack).replacements, 1u);
}

TEST(PackLayout, CreationRefusals) {
    PsxTempDir dir;
    touch(dir.path() / "file");
    fs::create_directories(dir.path() / "empty");
    fs::create_directories(dir.path() / "no-pngs" / "z-texture-replacements");
    touch(dir.path() / "no-pngs" / "Hashes.ini", "");
    touch(dir.path() / "no-pngs" / "z-texture-replacements" / "notes.txt");
    // Neither this name nor notes.txt counts as a numeric PNG, so the search gets as far as the
    // replacement directory and fails there.
    touch(dir.path() / "no-pngs" / "z-texture-replacements" / "1a2b-0.png.bak");
    struct Case {
        fs::path root;
        const char *text;
    } cases[] = {
        {dir.path() / "missing", "HD asset root is not a directory"},
        {dir.path() / "file", "HD asset root is not a directory"},
        {dir.path() / "empty", "no numeric PNGs or Hashes.ini + replacement directory found"},
        {dir.path() / "no-pngs", "replacement directory has no numeric PNGs"},
    };
    for (const Case &c : cases) {
        Created made;
        create(c.root, &made);
        EXPECT_EQ(made.pack, nullptr);
        EXPECT_EQ(made.error, c.text) << c.root;
    }
    char err[64] = "stale";
    EXPECT_EQ(hd_texture_pack_create(dir.path().c_str(), nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err, "out_pack is null");
    // A non-null value that is not dereferenced: it makes visible that a refused creation sets the
    // output pointer to null.
    HdTexturePack *pack = reinterpret_cast<HdTexturePack *>(1);
    EXPECT_EQ(hd_texture_pack_create("/", &pack, nullptr, 0), 0);   // no error buffer: nothing written
    EXPECT_EQ(pack, nullptr);
    // The bytes FF and FE cannot occur in UTF-8, so the root is refused for its text before it is
    // judged as a directory.
    EXPECT_EQ(hd_texture_pack_create("\xff\xfe", &pack, err, sizeof err), 0);
    EXPECT_STREQ(err, "HD asset root is not valid UTF-8");
}

// An empty root and a null root both fall back to the environment variable. Each change to it is
// followed by psx_env_forget_all, and the last pair puts the process back to the unset state for
// the tests that run after this one.
TEST(PackLayout, TheEnvironmentNamesTheRootWhenTheCallerDoesNot) {
    PsxTempDir dir;
    touch(dir.path() / "00000001-0.png");
    ::unsetenv("PSXZORVEK_HD_TEXTURE_ROOT");
    psx_env_forget_all();
    Created none;
    char err[128] = "";
    EXPECT_EQ(hd_texture_pack_create("", &none.pack, err, sizeof err), 0);
    EXPECT_STREQ(err, "HD asset root is unset (PSXZORVEK_HD_TEXTURE_ROOT)");
    ::setenv("PSXZORVEK_HD_TEXTURE_ROOT", dir.path().c_str(), 1);
    psx_env_forget_all();
    Created c;
    EXPECT_EQ(hd_texture_pack_create(nullptr, &c.pack, err, sizeof err), 1) << err;
    EXPECT_EQ(fs::path(info_of(c.pack).root), dir.path());
    ::unsetenv("PSXZORVEK_HD_TEXTURE_ROOT");
    psx_env_forget_all();
}

// The first three names are keys. The others each break one rule: a different extension, a space,
// a third part, an empty half, nine digits, or a 0x prefix or plus sign, which a lenient number
// parser such as strtoul would let through.
TEST(PackKeys, FileNamesThatAreKeys) {
    PsxTempDir dir;
    for (const char *name : {"1A2B3C4D-00000000.PNG", "00ABCDEF-0.png", "1a2b3c4d-Index.png", "1a2b3c4d-5e6f7081.png.bak",
                             "1a2b3c4d-5e6f7081.jpg", " 1a2b-0.png", "1a2b-0-1.png", "-0.png", "1a2b-.png",
                             "123456789-0.png", "0x12-0.png", "12-+3.png", "12-1 .png", ".png"})
        touch(dir.path() / name);
    fs::create_directories(dir.path() / "0000abcd-0.png");   // a directory is no file
    Created c;
    create(dir.path(), &c);
    ASSERT_NE(c.pack, nullptr) << c.error;
    EXPECT_EQ(info_of(c.pack).png_count, 3u);
    EXPECT_EQ(hd_texture_pack_lookup(c.pack, 0x1A2B3C4D, 0, nullptr), 1);
    EXPECT_EQ(hd_texture_pack_lookup(c.pack, 0x00ABCDEF, 0, nullptr), 1);
    EXPECT_EQ(hd_texture_pack_lookup(c.pack, 0x1A2B3C4D, 0xFFFFFFFF, nullptr), 1);
    // This asks for the upload hash under whichever palette. 0x1A2B appears only in refused names,
    // so it is unknown.
    EXPECT_EQ(hd_texture_pack_has_texture(c.pack, 0x1A2B3C4D), 1);
    EXPECT_EQ(hd_texture_pack_has_texture(c.pack, 0x1A2B), 0);
}

TEST(PackKeys, HashesIniLines) {
    PsxTempDir dir;
    touch(dir.path() / "1a2b-0.png");
    touch(dir.path() / "77-index.png");
    // Keys count before the first section and in every section here, in either case and with
    // leading zeros. Lines whose halves are not hexadecimal or run to nine digits are passed over,
    // as are comments and lines without an equals sign. The CRLF endings check that the carriage
    // return is not kept in a name.
    touch(dir.path() / "Hashes.ini",
          "early-0 = skipped\r\n"
          "77-INDEX = before any section\r\n"
          "[Textures]\n"
          "# 1a2b-0 = a comment\n"
          "1a2b-0 =\n"
          "x-1 = a.png\n"
          "1a2b3c4d5-0 = a.png\n"
          "no equals sign\n"
          "   1A2B-00 = b.png  \n"
          "99-0 = only named here\n"
          "[Other]\n"
          "1a2b-0\t=\tc = d.png\n");
    Created c;
    create(dir.path(), &c);
    ASSERT_NE(c.pack, nullptr) << c.error;
    EXPECT_EQ(info_of(c.pack).hashes_ini_keys, 3u);   // 77-index, 1a2b-0 and 99-0
    HdTextureEntryInfo entry;
    // The key was first named b.png under [Textures]; the line under [Other] replaces it, so
    // sections do not separate keys.
    ASSERT_EQ(hd_texture_pack_lookup(c.pack, 0x1A2B, 0, &entry), 1);
    EXPECT_STREQ(entry.name, "c = d.png");   // the later line wins, its value keeps its "="
    ASSERT_EQ(hd_texture_pack_lookup(c.pack, 0x77, 0xFFFFFFFF, &entry), 1);
    EXPECT_STREQ(entry.name, "before any section");
    EXPECT_EQ(hd_texture_pack_lookup(c.pack, 0x99, 0, nullptr), 0);   // a name without a file
    EXPECT_EQ(hd_texture_pack_has_texture(c.pack, 0x99), 0);
}

// Packs a and b hold the same two keys but differ in spelling, file contents and Hashes.ini,
// including a c-0 that has no file. Pack c lacks the index key, and that alone changes the
// identity.
TEST(PackKeys, IdentityFollowsTheKeysAlone) {
    PsxTempDir dir;
    touch(dir.path() / "a" / "0000000a-0.png", "one");
    touch(dir.path() / "a" / "0000000b-index.png", "two");
    touch(dir.path() / "b" / "A-00000000.PNG", "other bytes");
    touch(dir.path() / "b" / "b-INDEX.png", "more");
    touch(dir.path() / "b" / "Hashes.ini", "a-0 = a name\nc-0 = no file\n");
    touch(dir.path() / "c" / "0000000a-0.png");
    Created a, b, c;
    create(dir.path() / "a", &a);
    create(dir.path() / "b", &b);
    create(dir.path() / "c", &c);
    ASSERT_TRUE(a.pack && b.pack && c.pack);
    EXPECT_EQ(hd_texture_pack_identity(a.pack), hd_texture_pack_identity(b.pack));
    EXPECT_NE(hd_texture_pack_identity(a.pack), hd_texture_pack_identity(c.pack));
    // FNV-1a over the sorted keys, lowest byte first.
    uint32_t h = 0x811C9DC5u;
    // The keys must be listed in ascending order, as the hash depends on it. The palette half is
    // fed first: for the first key the byte 0x0A comes fifth, after four zero bytes.
    for (uint64_t k : {0x0000000A00000000ull, 0x0000000BFFFFFFFFull})
        for (int i = 0; i < 8; i++) h = (h ^ (uint8_t)(k >> (8 * i))) * 0x01000193u;
    EXPECT_EQ(hd_texture_pack_identity(a.pack), h);
    EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
}

TEST(PackHashes, UploadCrcIsZlibsCrcOfTheLittleEndianWords) {
    std::vector<uint16_t> words(4099);
    uint32_t s = 12345;
    // A fixed generator gives the same words on each run. The upper 16 bits of the state are used,
    // and the unsigned arithmetic wraps by definition.
    for (uint16_t &w : words) w = (uint16_t)((s = s * 1103515245u + 12345u) >> 16);
    std::string le;
    // Each word is split by hand, low byte first, so the reference does not depend on the byte
    // order of the machine: 0x1234 becomes 34 12.
    for (uint16_t w : words) le += std::string{(char)(w & 0xFF), (char)(w >> 8)};
    EXPECT_EQ(hd_texture_crc32_words_le(words.data(), words.size()), hd_test_zlib_crc32(le));
    EXPECT_EQ(hd_texture_crc32_words_le(words.data(), 1), hd_test_zlib_crc32(le.substr(0, 2)));
    // Zero words give 0, which is also the CRC-32 of empty input; null data gives 0 whatever count
    // is passed.
    EXPECT_EQ(hd_texture_crc32_words_le(words.data(), 0), 0u);
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 5), 0u);
}

TEST(PackHashes, PaletteHashWrapsAtTheRightEdge) {
    // 1024 columns by 512 rows of 16-bit words, the size that the palette hash requires.
    std::vector<uint16_t> vram(524288);
    for (size_t i = 0; i < vram.size(); i++) vram[i] = (uint16_t)(i * 2654435761u >> 7);
    const size_t row = 100 * 1024;
    std::vector<uint16_t> want;
    // Mode 0 reads 16 entries. From column 1020 that is 1020 to 1023, then 0 to 11 of the same
    // row, not of the next one.
    for (int c = 1020; c < 1024; c++) want.push_back(vram[row + c]);
    for (int c = 0; c < 12; c++) want.push_back(vram[row + c]);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 1020, 100, 0), hd_texture_crc32_words_le(want.data(), 16));
    // Mode 1 reads 256 entries, and row 612 is taken as 612 - 512 = 100.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 100 + 512, 1),
              hd_texture_crc32_words_le(&vram[row], 256));   // the row wraps too
    // Mode 2 has no palette to hash and gives 0, as do null memory and a buffer one word short of
    // 524288.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, 2), 0u);
    EXPECT_EQ(hd_texture_hash_clut(nullptr, vram.size(), 0, 0, 0), 0u);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), 524287, 0, 0, 0), 0u);
}

// One row of the table. The uv values are u min, v min, u max, v max, with both ends included.
// When built is false the expected fields after it are left at zero and are not compared.
struct WindowCase {
    const char *name;
    uint16_t texpage;
    int32_t uv[4];
    uint32_t window;
    bool built;
    uint16_t page_x, page_y;
    uint8_t mode, u_min, u_max, v_min, v_max;
};

class DrawQuery : public ::testing::TestWithParam<WindowCase> {};

TEST_P(DrawQuery, PageModeAndWindowedBounds) {
    const WindowCase &c = GetParam();
    // One word is enough because building the query only carries the pointer along. The query
    // still reports 524288 words, so nothing in this test may read through q.vram.
    const uint16_t vram[1] = {0};
    HdTextureDrawQuery q{};
    ASSERT_EQ(hd_texture_build_query(c.texpage, 48, 300, c.uv, c.window, vram, &q), c.built);
    if (!c.built) return;
    EXPECT_EQ(q.page_x, c.page_x);
    EXPECT_EQ(q.page_y, c.page_y);
    EXPECT_EQ(q.mode, c.mode);
    EXPECT_EQ(q.u_min, c.u_min);
    EXPECT_EQ(q.u_max, c.u_max);
    EXPECT_EQ(q.v_min, c.v_min);
    EXPECT_EQ(q.v_max, c.v_max);
    EXPECT_EQ(q.clut_x, 48);
    EXPECT_EQ(q.clut_y, 300);
    EXPECT_EQ(q.vram, vram);
    EXPECT_EQ(q.vram_words, 524288u);
}

// Packs four fields of 5 bits: mask x, mask y, offset x, offset y, from the lowest bit up.
// window(2, 0, 3, 0) is 2 + 3 * 1024 = 3074. Values above 31 would spill into the next field.
constexpr uint32_t window(uint32_t mx, uint32_t my, uint32_t ox, uint32_t oy) { return mx | my << 5 | ox << 10 | oy << 15; }

// Page 0x115 gives x = 5 * 64 = 320, y = 256 from bit 4 and mode 2 from bits 7 and 8. A mask of 2
// replaces bit 16 of u with that bit of the offset, so offset 3 maps 0..31 to 16..31 and offset 1
// maps it to 0..15. In rows_windowed bit 8 of v is forced on: the maximum 47 comes from v = 39,
// inside the range, while the end 40 stays 40, so mapping only the two ends would miss it.
INSTANTIATE_TEST_SUITE_P(
    Table, DrawQuery,
    ::testing::Values(
        WindowCase{"page_and_mode", 0x115, {0, 0, 31, 7}, 0, true, 320, 256, 2, 0, 31, 0, 7},
        WindowCase{"mode_3", 0x1A5, {0, 0, 1, 1}, 0, false},
        WindowCase{"u_max_below_u_min", 0x005, {9, 0, 8, 1}, 0, false},
        WindowCase{"u_max_256", 0x005, {0, 0, 256, 1}, 0, false},
        WindowCase{"negative_v", 0x005, {0, -1, 4, 1}, 0, false},
        WindowCase{"mask_2_offset_3", 0x085, {0, 0, 31, 3}, window(2, 0, 3, 0), true, 320, 0, 1, 16, 31, 0, 3},
        WindowCase{"mask_2_offset_1", 0x085, {0, 0, 31, 3}, window(2, 0, 1, 0), true, 320, 0, 1, 0, 15, 0, 3},
        WindowCase{"rows_windowed", 0x000, {5, 8, 5, 40}, window(0, 1, 0, 3), true, 0, 0, 0, 5, 5, 8, 47},
        WindowCase{"offset_without_mask", 0x000, {3, 4, 9, 10}, window(0, 0, 31, 31), true, 0, 0, 0, 3, 9, 4, 10}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
