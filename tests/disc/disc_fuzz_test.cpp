// Mutated cue sheets, ISO 9660 images and CHD files against the parsers, for a bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "chd_map_writer.h"
#include "disc_fixtures.h"
#include "iso_reader.h"
#include "psx_test_fuzz.h"
#include "psx_test_tempdir.h"

using PS1::ISOReader;

namespace {

constexpr double kSecondsPerTarget = 1.5;

using Rng = PsxFuzzRng;

template <class F>
void for_a_while(F step) {
    psx_fuzz_for_a_while(kSecondsPerTarget, 100000, step);
}

// Byte flips inside [lo, hi), plus boundary values.
void mutate(std::string &b, Rng &r, size_t lo, size_t hi, int edits) {
    static const uint8_t special[] = {0x00, 0x01, 0x20, 0x21, 0x7F, 0x80, 0xFF};
    hi = std::min(hi, b.size());
    if (lo >= hi) return;
    for (int e = 0; e < edits; e++) {
        size_t at = lo + r.below((uint32_t)(hi - lo));
        b[at] = (r.next() & 1) ? (char)special[r.below(sizeof special)] : (char)r.next();
    }
}

// The image with a few of its decoded map entries changed (coding, length, copy target or CRC),
// written back with the map's CRC made right, and sometimes hunk bytes flipped too.
std::string with_mutated_map(const std::string &seed, std::vector<ChdMapEntry> map, Rng &r) {
    for (int e = 0, n = 1 + (int)r.below(3); e < n; e++) {
        ChdMapEntry &x = map[r.below((uint32_t)map.size())];
        switch (r.below(4)) {
        case 0: x.type = (uint8_t)r.below(16); break;
        case 1: x.length = r.below(1u << 24); break;
        case 2: x.offset = r.below((uint32_t)map.size() + 4); break;
        default: x.crc = (uint16_t)r.next(); break;
        }
    }
    std::string img = chd_test_with_map(seed, map);
    if (r.next() & 1) mutate(img, r, 124, seed.size(), 1 + (int)r.below(4));
    return img;
}

void exercise(ISOReader &rd, Rng &r) {
    uint8_t buf[2352], q[12];
    bool gen;
    const uint32_t n = rd.GetSectorCount();
    for (int i = 0; i < 24; i++) {
        uint32_t lba = r.below(n + 4);
        rd.ReadSector(lba, buf);
        rd.ReadRawSector(lba, buf);
        rd.ReadSubChannelQ(lba, q, &gen);
    }
    rd.ListFiles("");
    rd.ListFiles("DIR");
    PS1::ISOFileEntry e;
    rd.FindFile("DIR/FILE.BIN", e);
    static std::vector<uint8_t> out(1 << 16);
    rd.ReadFile("SYSTEM.CNF", out.data(), out.size());
    rd.ListFilesByLBA(r.next(), r.next());
}

}  // namespace

TEST(DiscFuzz, CueSheets) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    const std::string seed = psx_test_read_file(s.multi_cue);
    static const char *const words[] = {"FILE ", "TRACK ", "INDEX ", "PREGAP ", "POSTGAP ", "AUDIO", "MODE2/2352",
                                        "\"", ":", "99:99:99", "4294967295", "-1", "\n", "\\", "/"};
    Rng r{0x9E3779B97F4A7C15ull};
    PsxTempDir dir;
    for (const char *f : {"data.bin", "audio.bin"})
        std::filesystem::create_symlink(s.dir / f, dir.path() / f);
    for_a_while([&](int) {
        std::string cue = seed;
        for (int e = 0, n = 1 + (int)r.below(6); e < n; e++) {
            size_t at = r.below((uint32_t)cue.size() + 1);
            if (r.next() & 1) cue.insert(at, words[r.below(sizeof words / sizeof *words)]);
            else if (at < cue.size()) cue.erase(at, 1 + r.below(8));
        }
        mutate(cue, r, 0, cue.size(), (int)r.below(3));
        auto p = dir.write("f.cue", cue);
        ISOReader rd;
        if (rd.Open(p.string())) exercise(rd, r);
    });
}

TEST(DiscFuzz, Iso9660Images) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    const std::string seed = s.iso_bytes.substr(0, 40 * 2048);
    Rng r{0x1234567ull};
    PsxTempDir dir;
    for_a_while([&](int) {
        std::string img = seed;
        mutate(img, r, 16 * 2048, 40 * 2048, 1 + (int)r.below(40));
        ISOReader rd;
        if (rd.Open(dir.write("f.iso", img).string())) exercise(rd, r);
    });
}

TEST(DiscFuzz, ChdImages) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    PsxTempDir dir;
    disc_write(dir.path(), "a3.bin", s.a3_bytes);
    auto cue = disc_write(dir.path(), "small.cue", "FILE \"a3.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    auto chd = disc_make_chd(cue, "cdzl");
    ASSERT_FALSE(chd.empty());
    const std::string seed = psx_test_read_file(chd);
    size_t meta = seed.find("TRACK:");
    const std::vector<ChdMapEntry> map = chd_test_read_map(chd.string());
    ASSERT_FALSE(map.empty());
    Rng r{0xC0FFEEull};
    for_a_while([&](int i) {
        std::string img = seed;
        switch (i % 5) {
        case 0: mutate(img, r, 0, 124, 1 + (int)r.below(4)); break;                           // header
        case 1: mutate(img, r, meta > 16 ? meta - 16 : 0, meta + 96, 1 + (int)r.below(4)); break;  // metadata
        case 2: mutate(img, r, 124, img.size(), 1 + (int)r.below(16)); break;                 // hunks and map
        case 3: img.resize(r.below((uint32_t)img.size())); break;                             // truncated
        default: img = with_mutated_map(seed, map, r); break;  // map entries past the map's CRC
        }
        ISOReader rd;
        if (rd.Open(dir.write("f.chd", img).string())) exercise(rd, r);
    });
}
