#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixtures.h"
#include "iso_reader.h"
#include "psx_test_tempdir.h"

using PS1::ISOFileEntry;
using PS1::ISOReader;

class Iso9660 : public ::testing::TestWithParam<const char *> {};

// The same lookups on the cooked image, its raw copy and the cue sheet.
TEST_P(Iso9660, FindsAndReadsFiles) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty()) << "genisoimage missing";
    ISOReader r;
    ASSERT_TRUE(r.Open((s.dir / GetParam()).string()));
    EXPECT_EQ(r.GetVolumeID(), "MYGAME");
    EXPECT_NE(r.GetRootDirectory() & 0xFFFFFFFFu, 0u);

    ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("system.cnf", e));
    EXPECT_EQ(e.name, "SYSTEM.CNF");
    EXPECT_FALSE(e.directory);
    std::string cnf(e.size, '\0');
    EXPECT_EQ(r.ReadFile("SYSTEM.CNF", cnf.data(), 4096), disc_system_cnf().size());
    EXPECT_EQ(cnf, disc_system_cnf());

    std::string exe(disc_exe_bytes().size(), '\0');
    ASSERT_EQ(r.ReadFile("ZKRN_418.05", exe.data(), exe.size()), exe.size());
    EXPECT_EQ(exe.substr(0, 8), "PS-X EXE");
    EXPECT_EQ(exe, disc_exe_bytes());

    std::string big(disc_big_bytes().size() + 5000, '\0');
    EXPECT_EQ(r.ReadFile("BIG.DAT", big.data(), big.size()), disc_big_bytes().size());
    EXPECT_EQ(big.substr(0, disc_big_bytes().size()), disc_big_bytes());
    EXPECT_EQ(r.ReadFile("BIG.DAT", big.data(), 0), 0u);
    EXPECT_EQ(r.GetFileSize("big.dat"), disc_big_bytes().size());

    ISOFileEntry a, b;
    ASSERT_TRUE(r.FindFile("DIR/FILE.BIN", a));
    ASSERT_TRUE(r.FindFile("dir\\file.bin", b));
    EXPECT_EQ(a.lba, b.lba);
    EXPECT_EQ(a.size, 3000u);
    EXPECT_FALSE(r.FindFile("A/B/FILE.BIN", e));
    EXPECT_FALSE(r.FindFile("DIR/DIR/FILE.BIN", e));
    ASSERT_TRUE(r.FindFile("DIR", e));
    EXPECT_TRUE(e.directory);
    EXPECT_EQ(r.ListFiles("dir").size(), 1u);
    EXPECT_EQ(r.ListFiles("").size(), 4u);
    EXPECT_TRUE(r.ListFiles("NOPE").empty());
    EXPECT_EQ(r.GetFileSize("NOPE"), 0u);
    EXPECT_EQ(r.ReadFile("SYSTEM.CNF", nullptr, 10), 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, Iso9660, ::testing::Values("game.iso", "data.bin", "multi.cue"),
                         [](const auto &i) { return std::to_string(i.index); });

namespace {

// One directory record with `id` in a buffer of `avail` bytes.
std::vector<uint8_t> record(uint8_t length, uint8_t id_len, const char *id, size_t avail) {
    std::vector<uint8_t> r(avail, 0);
    r[0] = length;
    r[2] = 20;
    r[10] = 0x10;
    r[25] = 0x02;
    r[32] = id_len;
    for (size_t i = 0; id[i] && 33 + i < avail; i++) r[33 + i] = (uint8_t)id[i];
    return r;
}

}  // namespace

TEST(Iso9660Records, RecordsAreBoundedByLengthAndBuffer) {
    ISOReader r;
    ISOFileEntry e;
    struct Case {
        const char *name;
        uint8_t length, id_len;
        const char *id;
        size_t avail;
        bool ok;
        const char *want;
    };
    const Case cases[] = {
        {"plain", 44, 10, "FILE.BIN;1", 64, true, "FILE.BIN"},
        {"dot", 34, 1, "\x00", 64, true, "."},
        {"dotdot", 34, 1, "\x01", 64, true, ".."},
        {"no version", 40, 7, "ABC.DEF", 64, true, "ABC.DEF"},
        {"short record", 32, 1, "A", 64, false, ""},
        {"empty id", 40, 0, "", 64, false, ""},
        {"id past record", 40, 200, "LONGNAME", 255, false, ""},
        {"record past buffer", 60, 10, "FILE.BIN;1", 50, false, ""},
        {"buffer below header", 44, 1, "A", 20, false, ""},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> rec = record(c.length, c.id_len, c.id, c.avail < 34 ? 34 : c.avail);
        ASSERT_EQ(r.ParseDirectoryRecord(rec.data(), c.avail, e), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(e.name, c.want) << c.name;
        EXPECT_EQ(e.lba, 20u);
        EXPECT_EQ(e.size, 0x10u);
        EXPECT_TRUE(e.directory);
    }
}

TEST(Iso9660Records, CraftedDirectoriesAreSafe) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    PsxTempDir dir;
    std::string img = s.iso_bytes;
    ISOReader probe;
    ASSERT_TRUE(probe.Open(s.iso.string()));
    const uint32_t root = (uint32_t)(probe.GetRootDirectory() & 0xFFFFFFFFu);
    // Root size of 4 GiB, a record whose identifier runs past it, a record running off the
    // sector: nothing crashes, the listing is capped and stays in bounds.
    uint8_t *pvd = (uint8_t *)img.data() + 16 * 2048;
    for (int i = 0; i < 4; i++) pvd[156 + 10 + i] = 0xFF;
    uint8_t *rd = (uint8_t *)img.data() + (size_t)root * 2048;
    size_t o = 0;
    for (int n = 0; n < 2; n++) o += rd[o];  // skip "." and ".."
    rd[o + 32] = 250;
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.write("crafted.iso", img).string()));
    EXPECT_EQ(r.GetRootDirectory() >> 32, 0xFFFFFFFFu);
    std::vector<ISOFileEntry> list = r.ListFiles("");
    EXPECT_LE(list.size(), 3u);
    EXPECT_TRUE(r.ListFilesByLBA(root, 0xFFFFFFFFu).size() <= ISOReader::kMaxDirectoryBytes / 34);

    img[16 * 2048 + 1] = 'X';  // no volume descriptor: still opens, nothing to list
    ISOReader nopvd;
    ASSERT_TRUE(nopvd.Open(dir.write("nopvd.iso", img).string()));
    EXPECT_EQ(nopvd.GetVolumeID(), "");
    EXPECT_EQ(nopvd.GetRootDirectory(), 0u);
    EXPECT_TRUE(nopvd.ListFiles("").empty());
}

TEST(Iso9660Records, FirstFileIsRaw) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    bool raw = false;
    EXPECT_TRUE(ISOReader::FirstFileIsRaw(s.multi_cue.string(), &raw));
    EXPECT_TRUE(raw);
    EXPECT_TRUE(ISOReader::FirstFileIsRaw(s.iso.string(), &raw));
    EXPECT_FALSE(raw);
    EXPECT_TRUE(ISOReader::FirstFileIsRaw(s.data_bin.string(), &raw));
    EXPECT_TRUE(raw);
    EXPECT_FALSE(ISOReader::FirstFileIsRaw(s.iso.string(), nullptr));
    EXPECT_FALSE(ISOReader::FirstFileIsRaw((s.dir / "none.bin").string(), &raw));
}
