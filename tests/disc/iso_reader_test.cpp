#include <gtest/gtest.h>

#include <cstring>

#include "cd_sector_writer.h"
#include "cd_subq.h"
#include "disc_fixtures.h"
#include "iso_reader.h"
#include "psx_test_tempdir.h"

using PS1::ISOReader;

namespace {

constexpr uint32_t D = kDataSectors;

// The whole disc as raw sectors: data, a zero gap of `gap` sectors, then `tail`.
std::string expected_disc(uint32_t gap, const std::string &tail) {
    const DiscSet &s = disc_set();
    return s.data_bytes + std::string((size_t)gap * 2352, '\0') + tail;
}

void expect_reads_match(ISOReader &r, const std::string &disc) {
    ASSERT_EQ(r.GetSectorCount(), disc.size() / 2352);
    uint8_t raw[2352], user[2048];
    for (uint32_t lba = 0; lba < r.GetSectorCount(); lba++) {
        ASSERT_TRUE(r.ReadRawSector(lba, raw)) << lba;
        ASSERT_EQ(0, memcmp(raw, disc.data() + (size_t)lba * 2352, 2352)) << "raw " << lba;
        ASSERT_TRUE(r.ReadSector(lba, user)) << lba;
        ASSERT_EQ(0, memcmp(user, disc.data() + (size_t)lba * 2352 + 24, 2048)) << "user " << lba;
    }
    EXPECT_FALSE(r.ReadRawSector(r.GetSectorCount(), raw));
    EXPECT_FALSE(r.ReadSector(r.GetSectorCount(), user));
}

struct TrackRow {
    int number;
    bool audio;
    uint32_t start, pregap;
};

void expect_tracks(const ISOReader &r, const std::vector<TrackRow> &rows) {
    ASSERT_EQ(r.TrackCount(), (int)rows.size());
    for (const TrackRow &t : rows) {
        EXPECT_EQ(r.TrackIsAudio(t.number), t.audio) << t.number;
        EXPECT_EQ(r.TrackStartLBA(t.number), t.start) << t.number;
        EXPECT_EQ(r.TrackPregapLBA(t.number), t.pregap) << t.number;
    }
}

}  // namespace

TEST(IsoReader, MultiTrackCueWithGapsLaysOutAndReadsBack) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty()) << "genisoimage missing";
    ISOReader r;
    ASSERT_TRUE(r.Open(s.multi_cue.string()));
    expect_tracks(r, {{1, false, 0, 0}, {2, true, D + 30, D + 10}, {3, true, D + 135, D + 105}});
    expect_reads_match(r, expected_disc(30, s.a2_bytes + s.a3_bytes));
    EXPECT_EQ(r.GetVolumeID(), "MYGAME");
    EXPECT_EQ(r.GetBinPath(), s.data_bin.string());
    EXPECT_EQ(r.TrackStartLBA(9), 0u);
    EXPECT_FALSE(r.TrackIsAudio(9));
}

TEST(IsoReader, OneFilePerTrackCueLaysOutAndReadsBack) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    ISOReader r;
    ASSERT_TRUE(r.Open(s.split_cue.string()));
    expect_tracks(r, {{1, false, 0, 0}, {2, true, D + 30, D + 10}, {3, true, D + 380, D + 350}});
    expect_reads_match(r, expected_disc(30, s.a2_bytes + s.a3_bytes));
}

TEST(IsoReader, SubChannelQFollowsTheTrackTable) {
    EXPECT_EQ(cd_subq_crc16((const uint8_t *)"123456789", 9), 0x31C3);
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    ISOReader r;
    ASSERT_TRUE(r.Open(s.multi_cue.string()));
    struct Row {
        uint32_t lba;
        uint8_t want[10];
    };
    const Row rows[] = {
        {0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}},
        // Inside track 2's pregap: still track 1, its time running on.
        {D + 20, {0x41, 0x01, 0x01, 0x00, 0x05, 0x45, 0x00, 0x07, 0x45, 0x00}},
        {D + 30, {0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x07, 0x55, 0x00}},
        // Inside track 3's INDEX 00 stretch: track 2.
        {D + 110, {0x01, 0x02, 0x01, 0x00, 0x01, 0x05, 0x00, 0x08, 0x60, 0x00}},
        {D + 135 + 4500, {0x01, 0x03, 0x01, 0x01, 0x00, 0x00, 0x01, 0x09, 0x10, 0x00}},
    };
    for (const Row &row : rows) {
        uint8_t q[12];
        bool generated = false;
        ASSERT_TRUE(r.ReadSubChannelQ(row.lba, q, &generated));
        EXPECT_TRUE(generated);
        EXPECT_EQ(0, memcmp(q, row.want, 10)) << row.lba;
        const uint16_t crc = (uint16_t)~cd_subq_crc16(row.want, 10);
        EXPECT_EQ(q[10], crc & 0xFF);
        EXPECT_EQ(q[11], crc >> 8);

        // The console's order: zero at 6, absolute time at 7-9, CRC high byte first.
        uint8_t c[12];
        cd_subq_to_console(q, c);
        EXPECT_EQ(0, memcmp(c, row.want, 6));
        EXPECT_EQ(c[6], 0);
        EXPECT_EQ(0, memcmp(c + 7, row.want + 6, 3));
        const uint16_t ccrc = (uint16_t)~cd_subq_crc16(c, 10);
        EXPECT_EQ(c[10], ccrc >> 8);
        EXPECT_EQ(c[11], ccrc & 0xFF);
    }
    bool g;
    EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &g));
}

TEST(IsoReader, SingleFileForms) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    PsxTempDir dir;
    uint8_t user[2048], raw[2352];

    struct Form {
        const char *name;
        std::string bytes;
        bool raw;
        uint32_t sectors;
    };
    std::string no_sync = s.data_bytes.substr(0, 2352 * 8);
    no_sync[1] = 0x12;
    const Form forms[] = {
        {"disc.bin", s.data_bytes, true, D},
        {"DISC.IMG", s.data_bytes + std::string(100, 'x'), true, D},
        {"disc.car", s.data_bytes, true, D},
        {"disc", s.data_bytes, true, D},
        {"game.iso", s.iso_bytes, false, D},
        {"nosync.bin", no_sync, false, 2352 * 8 / 2048},
    };
    for (const Form &f : forms) {
        auto path = dir.write(f.name, f.bytes);
        ISOReader r;
        ASSERT_TRUE(r.Open(path.string())) << f.name;
        EXPECT_EQ(r.GetSectorCount(), f.sectors) << f.name;
        EXPECT_EQ(r.TrackCount(), 1);
        EXPECT_EQ(r.TrackStartLBA(1), 0u);
        EXPECT_EQ(r.ReadRawSector(0, raw), f.raw) << f.name;
        ASSERT_TRUE(r.ReadSector(1, user)) << f.name;
        EXPECT_EQ(0, memcmp(user, f.bytes.data() + (f.raw ? 2352 + 24 : 2048), 2048)) << f.name;
        EXPECT_EQ(r.GetVolumeID(), f.raw || f.sectors == D ? "MYGAME" : "") << f.name;
    }
}

TEST(IsoReader, RawMode1SectorsGiveUserDataAtSixteen) {
    PsxTempDir dir;
    std::string bin(2352 * 20, '\0');
    uint8_t user[2048];
    for (uint32_t lba = 0; lba < 20; lba++) {
        for (int i = 0; i < 2048; i++) user[i] = (uint8_t)(lba + i * 3);
        cd_test_write_mode1((uint8_t *)bin.data() + lba * 2352, lba, user);
    }
    auto bin_path = dir.write("m1.bin", bin);
    auto cue = dir.write("m1.CUE", "FILE m1.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    for (const auto &p : {bin_path, cue}) {
        ISOReader r;
        ASSERT_TRUE(r.Open(p.string()));
        ASSERT_TRUE(r.ReadSector(7, user));
        EXPECT_EQ(0, memcmp(user, bin.data() + 7 * 2352 + 16, 2048)) << p;
    }
}

TEST(IsoReader, RefusesBrokenImages) {
    PsxTempDir dir;
    dir.write("a.bin", std::string(2352 * 4, '\0'));
    dir.write("empty.bin", "");
    std::filesystem::create_directories(dir.path() / "dir.bin");
    struct Case {
        const char *name;
        std::string cue;
    };
    const Case cases[] = {
        {"missing file", "FILE gone.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
        {"directory", "FILE dir.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
        {"empty file", "FILE empty.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
        {"2336", "FILE a.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n"},
        {"two sizes", "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:01\n"},
        {"wave", "FILE a.bin WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"no file", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"pregap past the end", "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 900000:00:00\nINDEX 01 00:00:00\n"},
    };
    for (const Case &c : cases) {
        auto cue = dir.write("x.cue", c.cue);
        ISOReader r;
        EXPECT_FALSE(r.Open(cue.string())) << c.name;
        EXPECT_FALSE(r.IsOpen());
        EXPECT_EQ(r.GetSectorCount(), 0u);
        EXPECT_EQ(r.TrackCount(), 0);
    }
    ISOReader r;
    EXPECT_FALSE(r.Open((dir.path() / "nothing.bin").string()));
    uint8_t buf[2352];
    EXPECT_FALSE(r.ReadSector(0, buf));
}

TEST(IsoReader, FailedReadLeavesTheStreamUsable) {
    PsxTempDir dir;
    const std::string bytes = disc_set().data_bytes.substr(0, 2352 * 3);
    auto p = dir.write("a.bin", bytes);
    ISOReader r;
    ASSERT_TRUE(r.Open(p.string()));
    uint8_t buf[2352];
    EXPECT_FALSE(r.ReadRawSector(3, buf));
    EXPECT_FALSE(r.ReadSector(0, nullptr));
    EXPECT_TRUE(r.ReadRawSector(2, buf));
    EXPECT_EQ(0, memcmp(buf, bytes.data() + 2 * 2352, 2352));
    r.Close();
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetBinPath(), "");
    EXPECT_FALSE(r.ReadRawSector(0, buf));
}
