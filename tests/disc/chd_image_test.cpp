#include <gtest/gtest.h>

#include <cstring>

#include "cd_sector_writer.h"
#include "chd_map_writer.h"
#include "disc_fixtures.h"
#include "iso_reader.h"
#include "psx_test_tempdir.h"

using PS1::ISOReader;

namespace {

constexpr uint32_t D = kDataSectors;

const char *const kCodecs[] = {"cdlz", "cdzl", "cdfl", "cdzs", "none"};

uint64_t be64(const std::string &b, size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | (uint8_t)b[at + i];
    return v;
}

}  // namespace

class ChdCodec : public ::testing::TestWithParam<const char *> {};

// Every LBA of the CHD reads back what the cue sheet it was made from reads.
TEST_P(ChdCodec, ReadsBackItsSourceSectorForSector) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty()) << "genisoimage missing";
    auto chd = disc_make_chd(s.split_cue, GetParam());
    if (chd.empty()) GTEST_SKIP() << "chdman does not offer " << GetParam();
    ISOReader c, q;
    ASSERT_TRUE(c.Open(chd.string()));
    ASSERT_TRUE(q.Open(s.split_cue.string()));
    ASSERT_EQ(c.TrackCount(), 3);
    for (int n = 1; n <= 3; n++) {
        EXPECT_EQ(c.TrackStartLBA(n), q.TrackStartLBA(n)) << n;
        EXPECT_EQ(c.TrackPregapLBA(n), q.TrackPregapLBA(n)) << n;
        EXPECT_EQ(c.TrackIsAudio(n), q.TrackIsAudio(n)) << n;
    }
    EXPECT_EQ(c.TrackStartLBA(3), D + 380);
    ASSERT_EQ(c.GetSectorCount(), q.GetSectorCount());
    EXPECT_EQ(c.GetVolumeID(), "MYGAME");
    EXPECT_EQ(c.GetBinPath(), chd.string());
    uint8_t a[2352], b[2352];
    for (uint32_t lba = 0; lba < c.GetSectorCount(); lba++) {
        ASSERT_TRUE(c.ReadRawSector(lba, a)) << lba;
        ASSERT_TRUE(q.ReadRawSector(lba, b)) << lba;
        ASSERT_EQ(0, memcmp(a, b, 2352)) << "raw " << lba;
        ASSERT_TRUE(c.ReadSector(lba, a)) << lba;
        ASSERT_TRUE(q.ReadSector(lba, b)) << lba;
        ASSERT_EQ(0, memcmp(a, b, 2048)) << "user " << lba;
    }
    // Audio comes back as little-endian samples, as stored in the track file.
    ASSERT_TRUE(c.ReadRawSector(D + 30 + 7, a));
    EXPECT_EQ(0, memcmp(a, s.a2_bytes.data() + 7 * 2352, 2352));
    EXPECT_FALSE(c.ReadRawSector(c.GetSectorCount(), a));
    PS1::ISOFileEntry e;
    EXPECT_TRUE(c.FindFile("SYSTEM.CNF", e));
}

INSTANTIATE_TEST_SUITE_P(Codecs, ChdCodec, ::testing::ValuesIn(kCodecs), [](const auto &i) { return std::string(i.param); });

// Cooked tracks keep their user data at their own offsets inside the CHD frame.
TEST(ChdImage, CookedTracksGiveTheirUserData) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    PsxTempDir dir;
    std::string m2336;
    for (uint32_t i = 0; i < D; i++) m2336 += s.data_bytes.substr((size_t)i * 2352 + 16, 2336);
    disc_write(dir.path(), "cooked.iso", s.iso_bytes);
    disc_write(dir.path(), "m2336.bin", m2336);
    struct Case {
        const char *type, *file;
    };
    const Case cases[] = {{"MODE1/2048", "cooked.iso"}, {"MODE2/2048", "cooked.iso"}, {"MODE2/2336", "m2336.bin"}};
    for (const Case &c : cases) {
        auto cue = disc_write(dir.path(), "cooked.cue",
                              std::string("FILE \"") + c.file + "\" BINARY\n  TRACK 01 " + c.type + "\n    INDEX 01 00:00:00\n");
        auto chd = disc_make_chd(cue, "cdzl");
        ASSERT_FALSE(chd.empty()) << c.type;
        ISOReader r;
        ASSERT_TRUE(r.Open(chd.string())) << c.type;
        ASSERT_EQ(r.GetSectorCount(), D) << c.type;
        uint8_t user[2048];
        for (uint32_t lba = 0; lba < D; lba++) {
            ASSERT_TRUE(r.ReadSector(lba, user));
            ASSERT_EQ(0, memcmp(user, s.iso_bytes.data() + (size_t)lba * 2048, 2048)) << c.type << " " << lba;
        }
        EXPECT_EQ(r.GetVolumeID(), "MYGAME") << c.type;

        // A drive takes raw sectors first: 2336-byte frames come back whole with sync and
        // header, frames of bare user data are no raw sector (the drive then reads user data).
        uint8_t raw[2352];
        const bool whole = std::string(c.type) == "MODE2/2336";
        for (uint32_t lba : {0u, 16u, D - 1}) {
            ASSERT_EQ(r.ReadRawSector(lba, raw), whole) << c.type << " " << lba;
            if (whole) {
                EXPECT_EQ(0, memcmp(raw, s.data_bytes.data() + (size_t)lba * 2352, 2352)) << lba;
            }
        }
    }
}

TEST(ChdImage, RefusesDamagedImages) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    auto chd = disc_make_chd(s.split_cue, "cdzl");
    ASSERT_FALSE(chd.empty());
    const std::string good = psx_test_read_file(chd);
    ASSERT_EQ(good.substr(0, 8), "MComprHD");
    const uint64_t map = be64(good, 40);
    ASSERT_LT(map + 40, good.size());

    PsxTempDir dir;
    struct Case {
        const char *name;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated", good.substr(0, good.size() / 2)});
    cases.push_back({"header only", good.substr(0, 60)});
    std::string magic = good;
    magic[0] = 'X';
    cases.push_back({"wrong magic", magic});
    std::string bad_map = good;
    for (int i = 16; i < 32; i++) bad_map[map + i] ^= 0x5A;
    cases.push_back({"bad map", bad_map});
    std::string hunk = good;
    hunk[59] = (char)(hunk[59] + 1);  // hunk bytes no longer a multiple of 2448
    cases.push_back({"odd hunk size", hunk});
    std::string huge = good;
    huge[34] = 0x1e;  // frames of some 33 TB: libchdr would size its map by them
    cases.push_back({"logical size past any disc", huge});
    std::string long_map = good;
    for (int i = 0; i < 3; i++) long_map[map + i] = (char)0xFF;  // compressed map longer than the file
    cases.push_back({"map past the end", long_map});
    std::string version = good;
    version[15] = 2;
    cases.push_back({"hard-disk version", version});
    std::string renumbered = good;
    size_t at = renumbered.find("TRACK:2 ");
    ASSERT_NE(at, std::string::npos);
    renumbered[at + 6] = '4';
    cases.push_back({"tracks 1, 4", renumbered});
    std::string mode = good;
    at = mode.find("TYPE:AUDIO");
    ASSERT_NE(at, std::string::npos);
    mode[at + 5] = 'X';
    cases.push_back({"unknown type", mode});

    for (const Case &c : cases) {
        auto p = dir.write("bad.chd", c.bytes);
        ISOReader r;
        bool opened = r.Open(p.string());
        if (std::string(c.name) == "truncated" && opened) {
            // libchdr may open a file cut after its map; reads past the cut must fail.
            uint8_t buf[2352];
            bool all = true;
            for (uint32_t lba = 0; lba < r.GetSectorCount() && all; lba++) all = r.ReadRawSector(lba, buf);
            EXPECT_FALSE(all) << c.name;
            continue;
        }
        EXPECT_FALSE(opened) << c.name;
        EXPECT_FALSE(r.IsOpen()) << c.name;
        EXPECT_EQ(r.TrackCount(), 0) << c.name;
    }
}

// Hunk maps and hunks a hostile file can hold: each either keeps the disc from opening or fails
// the read of its own hunk, with the reader's error text.
TEST(ChdImage, RefusesHostileHunks) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    auto chd = disc_make_chd(s.split_cue, "cdzl");
    ASSERT_FALSE(chd.empty());
    const std::string good = psx_test_read_file(chd);
    const std::vector<ChdMapEntry> map = chd_test_read_map(chd.string());
    ASSERT_GT(map.size(), 4u);
    ASSERT_EQ(map[0].type, 0);
    const uint32_t hunk_bytes = 8 * 2448, frames_per_hunk = 8;
    ASSERT_EQ(be64(good, 52) & 0xFFFFFFFF, hunk_bytes);  // chdman's hunks of 8 frames
    PsxTempDir dir;

    // The map written back as it was reads every sector as before.
    {
        ISOReader a, b;
        ASSERT_TRUE(a.Open(chd.string()));
        ASSERT_TRUE(b.Open(dir.write("same.chd", chd_test_with_map(good, map)).string()));
        uint8_t x[2352], y[2352];
        for (uint32_t lba = 0; lba < a.GetSectorCount(); lba++) {
            ASSERT_TRUE(a.ReadRawSector(lba, x));
            ASSERT_TRUE(b.ReadRawSector(lba, y)) << lba;
            ASSERT_EQ(0, memcmp(x, y, 2352)) << lba;
        }
    }

    // So does the same image as a version 4 file.
    const std::string v4 = chd_test_as_v4(chd.string());
    ASSERT_FALSE(v4.empty());
    {
        ISOReader a, b;
        ASSERT_TRUE(a.Open(chd.string()));
        ASSERT_TRUE(b.Open(dir.write("v4.chd", v4).string()));
        ASSERT_EQ(b.TrackCount(), 3);
        uint8_t x[2352], y[2352];
        for (uint32_t lba = 0; lba < a.GetSectorCount(); lba++) {
            ASSERT_TRUE(a.ReadRawSector(lba, x));
            ASSERT_TRUE(b.ReadRawSector(lba, y)) << lba;
            ASSERT_EQ(0, memcmp(x, y, 2352)) << lba;
        }
    }

    struct Case {
        const char *name;
        uint32_t hunk;  // the hunk whose read must fail
        std::string bytes;
    };
    auto with = [&](std::initializer_list<std::pair<uint32_t, ChdMapEntry>> edits) {
        std::vector<ChdMapEntry> m = map;
        for (const auto &e : edits) m[e.first] = e.second;
        return chd_test_with_map(good, m);
    };
    const uint32_t n = (uint32_t)map.size();
    std::vector<Case> cases;
    cases.push_back({"compressed hunk longer than a hunk", 0, with({{0, {0, 2 * hunk_bytes, 0, map[0].crc}}})});
    cases.push_back({"copy of itself", 1, with({{1, {5, 0, 1, 0}}})});
    cases.push_back({"copies of each other", 1, with({{1, {5, 0, 2, 0}}, {2, {5, 0, 1, 0}}})});
    cases.push_back({"copy past the map", 1, with({{1, {5, 0, n + 5, 0}}})});
    cases.push_back({"parent hunk without a parent", 1, with({{1, {6, 0, 8, 0}}})});
    cases.push_back({"unknown coding", 1, with({{1, {14, 0, 0, 0}}})});
    cases.push_back({"codec slot without a codec", 0, with({{0, {3, map[0].length, 0, map[0].crc}}})});
    // A whole hunk of deflate blocks whose sector data claims 65535 bytes: the last block copies
    // from past the hunk's end.
    std::string base = with({{0, {0, hunk_bytes, 0, map[0].crc}}});
    std::string blocks = std::string("\x00\xFF\xFF", 3) + std::string("\x00\x01\x00\xFE\xFF", 5) + "D";
    while (blocks.size() < hunk_bytes - 15) blocks += std::string("\x00\x00\x00\xFF\xFF", 5);
    blocks += std::string("\x00\xE8\x03\x17\xFC", 5);
    blocks.resize(hunk_bytes, 'D');
    base.replace(map[0].offset, hunk_bytes, blocks);
    cases.push_back({"sector data longer than the hunk", 0, base});
    // The first metadata entry of a tag no search asks for, linked to itself.
    std::string loop = good;
    const size_t meta = (size_t)be64(good, 48);
    ASSERT_EQ(loop.substr(meta, 4), "CHT2");
    loop.replace(meta, 4, "XXXX");
    loop.replace(meta + 8, 8, good.substr(48, 8));
    cases.push_back({"metadata chain in a loop", 0, loop});

    // Version 4 map entries: offset, CRC, 24-bit length, type.
    auto v4_with = [&](uint32_t hunk, uint8_t type, uint64_t offset, uint32_t length) {
        std::string b = v4;
        const size_t e = kChdV4MapOffset + (size_t)hunk * 16;
        for (int i = 0; i < 8; i++) b[e + i] = (char)(offset >> (56 - 8 * i));
        b[e + 12] = (char)(length >> 8);
        b[e + 13] = (char)length;
        b[e + 14] = (char)(length >> 16);
        b[e + 15] = (char)type;
        return b;
    };
    const uint64_t v4_hunk0 = be64(v4, kChdV4MapOffset);
    cases.push_back({"version 4: stored length past the hunk buffer", 0, v4_with(0, 1, v4_hunk0, 2 * hunk_bytes)});
    cases.push_back({"version 4: compressed hunk without a codec", 0, v4_with(0, 1, v4_hunk0, 100)});
    cases.push_back({"version 4: copy of itself", 1, v4_with(1, 4, 1, 0)});
    cases.push_back({"version 4: parent hunk", 1, v4_with(1, 5, 1, 0)});
    cases.push_back({"version 4: unknown type", 1, v4_with(1, 6, v4_hunk0, hunk_bytes)});
    std::string v4_loop = v4;
    const size_t v4_meta = (size_t)be64(v4, 36);
    v4_loop.replace(v4_meta, 4, "XXXX");
    v4_loop.replace(v4_meta + 8, 8, v4.substr(36, 8));
    cases.push_back({"version 4: metadata chain in a loop", 0, v4_loop});
    // An image stored without a codec: its map holds each hunk's place in hunks.
    auto plain_chd = disc_make_chd(s.split_cue, "none");
    ASSERT_FALSE(plain_chd.empty());
    std::string plain = psx_test_read_file(plain_chd);
    const size_t plain_map = (size_t)be64(plain, 40);
    plain.replace(plain_map + 4, 4, std::string("\x00\xFF\xFF\xFF", 4));
    cases.push_back({"stored hunk past the end of the file", 1, plain});

    for (const Case &c : cases) {
        auto p = dir.write("bad.chd", c.bytes);
        ISOReader r;
        if (!r.Open(p.string())) continue;
        uint8_t buf[2352];
        EXPECT_FALSE(r.ReadRawSector(c.hunk * frames_per_hunk, buf)) << c.name;
        EXPECT_NE(r.ReadError().find("hunk " + std::to_string(c.hunk) + " of the CHD image does not decode ("),
                  std::string::npos)
            << c.name << ": " << r.ReadError();
    }
}

// chdman drops the parity of sectors whose parity it can regenerate: an image of our Mode 1
// sectors shrinks by about 280 bytes a sector against the same image with broken parity.
TEST(ChdImage, ChdmanAcceptsTheWriterParity) {
    PsxTempDir dir;
    std::string good(2352 * 200, '\0');
    uint8_t user[2048];
    uint32_t x = 1;
    for (uint32_t lba = 0; lba < 200; lba++) {
        for (uint8_t &b : user) b = (uint8_t)((x = x * 1103515245u + 12345u) >> 24);
        cd_test_write_mode1((uint8_t *)good.data() + (size_t)lba * 2352, lba, user);
    }
    std::string bad = good;
    for (uint32_t lba = 0; lba < 200; lba++) bad[(size_t)lba * 2352 + 2300] ^= 1;
    uintmax_t size[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        disc_write(dir.path(), "m.bin", i ? bad : good);
        auto cue = disc_write(dir.path(), "m.cue", "FILE \"m.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
        auto chd = disc_make_chd(cue, "cdzl");
        ASSERT_FALSE(chd.empty());
        size[i] = std::filesystem::file_size(chd);
    }
    EXPECT_LT(size[0] + 200 * 200, size[1]);
}
