// Files of the effective disc by path: the lookup's path forms and refusals, reads through the
// plug-in services and the builders' sector reader with its messages, replacements appended
// after the disc, and the per-thread read session.
#include <cstring>

#include "cd_sector_writer.h"
#include "disc_fixtures.h"
#include "iso_reader.h"
#include "mod_disc_fixture.h"
#include "mod_runtime_disc.h"

using namespace PSXZorvekV4;

namespace {

std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)(seed + i % 13);
    return s;
}

class ModDiscFiles : public ModDiscTest {
protected:
    void SetUp() override {
        ModDiscTest::SetUp();
        img = mod_disc_make_images(dir.path(), {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"},
                                                 {"DATA/A.BIN", pattern(2048, 'a')},
                                                 {"DATA/B.BIN", pattern(2049, 'b')},
                                                 {"DATA/C.TXT", pattern(101, 'c')}});
        ASSERT_FALSE(img.iso.empty()) << "genisoimage missing";
        mod_runtime_set_measured_disc_path(img.cue);
    }
    std::string read(const char *path) {
        uint32_t size = 0;
        if (!psx_mod_read_disc_file(path, nullptr, 0, &size)) return "<none>";
        std::string out(size, '\0');
        uint32_t got = 0;
        if (!psx_mod_read_disc_file(path, (uint8_t *)out.data(), size, &got) || got != size) return "<failed>";
        return out;
    }
    ModDiscImages img;
};

}  // namespace

// Separators, case and empty components do not matter; a version suffix in the path, "." and
// ".." never match; a directory is found by the lookup and refused by the services.
TEST_F(ModDiscFiles, PathForms) {
    install({});
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(img.cue.string()));
    uint32_t a_lba = 0, a_size = 0;
    bool dir_flag = true;
    ASSERT_TRUE(find_effective_file(reader, "DATA/A.BIN", a_lba, a_size, dir_flag, nullptr));
    EXPECT_FALSE(dir_flag);
    EXPECT_EQ(a_size, 2048u);
    struct Case {
        const char *path;
        bool found;
    } cases[] = {{"/data\\a.bin", true}, {"\\\\DATA//a.Bin/", true}, {"DATA/A.BIN;1", false},
                 {"DATA/./A.BIN", false}, {"DATA/../DATA/A.BIN", false}, {"DATA/NONE.BIN", false},
                 {"SYSTEM.CNF/X", false}};
    for (const Case &c : cases) {
        uint32_t lba = 0, size = 0;
        bool d = false;
        EXPECT_EQ(find_effective_file(reader, c.path, lba, size, d, nullptr), c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(lba, a_lba) << c.path;
        }
    }
    uint32_t lba = 0, size = 0;
    ASSERT_TRUE(find_effective_file(reader, "data", lba, size, dir_flag, nullptr));
    EXPECT_TRUE(dir_flag);
    ASSERT_TRUE(find_effective_file(reader, "", lba, size, dir_flag, nullptr));
    EXPECT_TRUE(dir_flag);
    EXPECT_EQ(read("DATA"), "<none>");
    EXPECT_EQ(psx_mod_disc_file_extent("DATA", &lba, &size), 0);
    EXPECT_EQ(psx_mod_disc_file_extent("data\\a.bin", &lba, &size), 1);
    EXPECT_EQ(lba, a_lba);
    EXPECT_EQ(size, 2048u);
}

// Whole files through the plug-in read: a capacity one byte short fails with size 0.
TEST_F(ModDiscFiles, PluginReads) {
    install({});
    EXPECT_EQ(read("DATA/B.BIN"), pattern(2049, 'b'));
    std::string buf(2048, '\0');
    uint32_t size = 7;
    EXPECT_EQ(psx_mod_read_disc_file("DATA/B.BIN", (uint8_t *)buf.data(), 2048, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(psx_mod_read_disc_file("DATA/B.BIN", nullptr, 5, &size), 0);
    EXPECT_EQ(psx_mod_read_disc_file("", nullptr, 0, &size), 0);
}

// The builders' read: whole sectors, the size limits and the messages.
TEST_F(ModDiscFiles, SectorReaderAndMessages) {
    install({});
    std::vector<uint8_t> out;
    uint32_t lba = 0, size = 0;
    std::string error;
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("DATA/A.BIN", 0, out, lba, size, &error)) << error;
    EXPECT_EQ(out.size(), 2048u);
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("data\\b.bin", 0, out, lba, size, &error)) << error;
    EXPECT_EQ(out.size(), 4096u);
    EXPECT_EQ(size, 2049u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 2049), pattern(2049, 'b'));
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("DATA/C.TXT", 101, out, lba, size, &error));
    struct Case {
        const char *path;
        uint32_t max;
        const char *message;
    } cases[] = {{"DATA/C.TXT", 100, "DATA/C.TXT: unsupported size 101"},
                 {"DATA", 0, "DATA: not found on the disc"},
                 {"NOPE", 0, "NOPE: not found on the disc"}};
    for (const Case &c : cases) {
        EXPECT_FALSE(mod_runtime_read_disc_file_sectors(c.path, c.max, out, lba, size, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(size, 0u);
    }
    mod_runtime_set_measured_disc_path(dir.path() / "missing.cue");
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("DATA/A.BIN", 0, out, lba, size, &error));
    EXPECT_EQ(error, "DATA/A.BIN: cannot open disc");
    mod_runtime_set_measured_disc_path({});
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("DATA/A.BIN", 0, out, lba, size, &error));
    EXPECT_EQ(error, "DATA/A.BIN: no disc mounted");
}

// The plan's disc_user writes and disc_raw overlays show in the files, on the raw image and the
// cooked one alike.
TEST_F(ModDiscFiles, PlanChangesShowInFiles) {
    for (const std::filesystem::path &disc : {img.cue, img.iso}) {
        install({});
        mod_runtime_set_measured_disc_path(disc);
        uint32_t lba = 0, size = 0;
        ASSERT_EQ(psx_mod_disc_file_extent("DATA/A.BIN", &lba, &size), 1);
        ModResolution plan;
        plan.writes.push_back(mod_disc_write(ModPatchTarget::disc_user, (uint64_t)lba * 2048 + 3, {'d'}, {'W'}));
        plan.overlays.push_back(mod_disc_overlay(ModPatchTarget::disc_raw, (uint64_t)lba * 2352 + 24 + 5, {'O', 'V'}));
        install(plan);
        std::string want = pattern(2048, 'a');
        want[3] = 'W';
        if (disc == img.cue) want.replace(5, 2, "OV");  // a cooked image has no raw sectors
        EXPECT_EQ(read("DATA/A.BIN"), want) << disc;
    }
}

// A replacement of 2049 bytes becomes two sectors at the image's end (the second 1 byte and
// zeros, with the EDC of a data sector); replacing again redirects the record once more; an
// earlier range that overlaps but is not the record's is refused with nothing changed.
TEST_F(ModDiscFiles, Replacements) {
    install({});
    const uint32_t own = (uint32_t)(img.cooked.size() / 2048);
    const std::string first = pattern(2049, 'x'), second = pattern(5000, 'y');
    uint32_t lba = 0;
    EXPECT_EQ(psx_mod_replace_disc_file("DATA/C.TXT", first.data(), 2049, &lba), 0) << "outside activation";
    activate([&] {
        ASSERT_EQ(psx_mod_replace_disc_file("DATA/C.TXT", first.data(), 2049, &lba), 1);
        EXPECT_EQ(lba, own);
        EXPECT_EQ(psx_mod_replace_disc_file("DATA", first.data(), 2049, &lba), 0);
    });
    EXPECT_EQ(read("DATA/C.TXT"), first);
    ModDiscState &s = mod_disc_state();
    ASSERT_EQ(s.disc_extents.size(), 1u);
    ASSERT_EQ(s.disc_extents[0].sector_count, 2u);
    const uint8_t *second_body = s.disc_extents[0].sectors + kDiscBodyBytes;
    EXPECT_EQ(second_body[8], (uint8_t)first[2048]);
    EXPECT_EQ(std::vector<uint8_t>(second_body + 9, second_body + 2056), std::vector<uint8_t>(2047, 0));
    const uint32_t edc = cd_test_edc(second_body, 2056);
    EXPECT_EQ(second_body[2056] | second_body[2057] << 8 | second_body[2058] << 16 | (uint32_t)second_body[2059] << 24,
              edc);
    EXPECT_EQ(mod_disc_edc((const uint8_t *)"\x01", 1), 0x90910101u);

    activate([&] {
        ASSERT_EQ(psx_mod_replace_disc_file("data/c.txt", second.data(), 5000, &lba), 1);
        EXPECT_EQ(lba, own + 2);
    });
    EXPECT_EQ(s.replaced_file_ranges.size(), 1u);
    EXPECT_EQ(read("DATA/C.TXT"), second);

    // A stray range one byte into the record of B.BIN.
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(img.cue.string()));
    uint32_t b_lba = 0, b_size = 0;
    bool d = false;
    uint64_t record = 0;
    ASSERT_TRUE(find_effective_file(reader, "DATA/B.BIN", b_lba, b_size, d, &record));
    s.replaced_file_ranges.push_back({record + 3, {(uint8_t)(b_lba & 0xFF)}});
    const size_t extents = s.disc_extents.size(), data = s.replaced_file_data.size();
    activate([&] { EXPECT_EQ(psx_mod_replace_disc_file("DATA/B.BIN", first.data(), 10, &lba), 0); });
    EXPECT_EQ(s.disc_extents.size(), extents);
    EXPECT_EQ(s.replaced_file_data.size(), data);
    EXPECT_EQ(s.replaced_file_ranges.size(), 2u);
}

// Inside a read session one image stays open for many reads; another image replaces it; outside
// a session the caller's reader is used.
TEST_F(ModDiscFiles, ReadSession) {
    PS1::ISOReader local;
    EXPECT_EQ(mod_disc_read_reader(img.cue.string(), local), &local);
    ModDiscReadSession outer;
    PS1::ISOReader *first = mod_disc_read_reader(img.cue.string(), local);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, &local);
    {
        ModDiscReadSession inner;
        EXPECT_EQ(mod_disc_read_reader(img.cue.string(), local), first);
    }
    EXPECT_EQ(mod_disc_read_reader(img.cue.string(), local), first) << "the outer session still holds it";
    PS1::ISOReader *other = mod_disc_read_reader(img.iso.string(), local);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(mod_disc_read_reader(img.iso.string(), local), other);
    EXPECT_EQ(mod_disc_read_reader((dir.path() / "none.cue").string(), local), nullptr);
}
