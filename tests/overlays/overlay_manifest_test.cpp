// The ".ranges" manifest: what a manifest must hold to be accepted, line by line, and what it
// yields (records, segment, pair id, provenance).
#include <gtest/gtest.h>

#include <string>

#include "overlay_manifest.h"
#include "psx_test_tempdir.h"

namespace {

// The smallest manifest that is accepted: one function with its checksum and one range of 0x28
// bytes, which is ten instructions.
const std::string kF = "F 800A0000 12345678\nR 800A0000 00000028\n";
const std::string kProv = "# psxzorvek overlay provenance ";

struct Parsed {
    int ok;
    OverlayManifest m;
    // Frees the records on every way out of a test, including a failed assertion. parse() fills
    // both members, so it has to run on each object before its scope ends.
    ~Parsed() { overlay_manifest_release(&m); }
};

void parse(const std::string &text, Parsed *p) {
    PsxTempDir dir;
    p->ok = overlay_manifest_parse(dir.write("m.ranges", text).c_str(), &p->m);
}

// The length n counts the # but not the line feed; n must be at least 1, as n - 1 would wrap at 0.
std::string comment_of(size_t n) { return "#" + std::string(n - 1, 'x'); }
// Empty comment lines filling the first n bytes (n even).
std::string pad_to(size_t n) {
    std::string s;
    while (s.size() < n) s += "#\n";
    return s;
}

TEST(OverlayManifest, AcceptsOrRejectsWhole) {
    struct Case {
        const char *what;
        // A std::string and not a char pointer, because one case holds a NUL byte; that case
        // passes its length of 6, or the text would end at the NUL.
        std::string text;
        int accepted;
    };
    // Two limits meet in the long lines. At most 128 characters may stand before the CR, and the
    // line must stay under 160: 128 + CR + 20 spaces is 149 and passes, 128 + CR + 31 is 160 and
    // fails. In the cases across a read, the first CR is at offset 4078 with its spaces running
    // past 4096, and the second is at 4129. The range past 8 MiB ends at 0x80800008.
    const Case cases[] = {
        {"one function", kF, 1},
        {"a 128-character comment", comment_of(128) + "\n" + kF, 1},
        {"a 129-character comment", comment_of(129) + "\n" + kF, 0},
        {"128 characters before the CR, more after it", comment_of(128) + "\r" + std::string(20, ' ') + "\n" + kF, 1},
        {"a line of 160 characters", comment_of(128) + "\r" + std::string(31, ' ') + "\n" + kF, 0},
        {"a byte above 0x7F", "# caf\xC3\xA9\n" + kF, 0},
        {"a NUL byte", std::string("# a\0b\n", 6) + kF, 0},
        {"CR LF line ends", "F 800A0000 12345678\r\nR 800A0000 00000028\r\n", 1},
        {"no F record", "S 80000000\n", 0},
        {"S after F", kF + "S 80000000\n", 0},
        {"two S", "S 80000000\nS 80000000\n" + kF, 0},
        {"S of an unserved segment", "S C0000000\nF C00A0000 1\nR 800A0000 28\n", 0},
        {"an F outside its segment", "S A0000000\n" + kF, 0},
        {"a second P", "P 1\nP 2\n" + kF, 0},
        {"a P of 17 digits", "P 11111111111111111\n" + kF, 0},
        {"R of length 0", "F 800A0000 1\nR 800A0000 0\n", 0},
        {"R before the first F", "R 800B0000 4\n" + kF, 1},
        {"an F without ranges", kF + "F 800A0100 1\n", 0},
        {"an entry outside its ranges", "F 800A0100 1\nR 800A0000 28\n", 0},
        {"a range past 8 MiB", "F 807FFFF8 1\nR 807FFFF8 10\n", 0},
        {"two F with the same entry", kF + kF, 0},
        {"trailing text after a field", "F 800A0000 12345678 x\nR 800A0000 28\n", 0},
        {"nine hex digits", "F 800A0000 123456789\nR 800A0000 28\n", 0},
        {"a comment is no record", "Fx anything\n" + kF, 1},
        {"the last F fails the structure test", "F 800A0002 1\nR 800A0000 28\n", 0},
        {"the last line without its line feed", "F 800A0000 12345678\nR 800A0000 00000028", 1},
        // The file is read 4096 bytes at a time: these lines straddle the first boundary, the
        // first with its CR before it, the second after it.
        {"128 characters before a CR, the line across a read", pad_to(3950) + comment_of(128) + "\r" +
                                                                   std::string(30, ' ') + "\n" + kF, 1},
        {"129 characters before a CR across a read", pad_to(4000) + comment_of(129) + "\r\n" + kF, 0},
    };
    for (const Case &c : cases) {
        Parsed p;
        parse(c.text, &p);
        EXPECT_EQ(p.ok, c.accepted) << c.what;
        if (!p.ok) {
            // Rejection drops the records already read: in "S after F" the first function is well
            // formed, and the count is still 0.
            EXPECT_EQ(p.m.count, 0) << c.what;
        }
    }
}

TEST(OverlayManifest, SixteenRangesAtMost) {
    std::string text = "F 800A0000 1\n";
    for (int i = 0; i < 16; i++) {
        char line[32];
        // Ranges of 4 bytes every 8 bytes, up to 0x800A0078, so none overlap. The seventeenth at
        // 0x800A1000 is clear of them too, which leaves the number of ranges as the reason for its
        // refusal.
        std::snprintf(line, sizeof line, "R %08X 4\n", 0x800A0000u + 8u * (uint32_t)i);
        text += line;
    }
    Parsed sixteen;
    parse(text, &sixteen);
    ASSERT_EQ(sixteen.ok, 1);
    EXPECT_EQ(sixteen.m.records[0].range_count, 16);
    Parsed seventeen;
    parse(text + "R 800A1000 4\n", &seventeen);
    EXPECT_EQ(seventeen.ok, 0);
}

TEST(OverlayManifest, ProvenancePairAndSegment) {
    struct Case {
        std::string header;
        // An unknown or repeated provenance line gives -1 but does not reject the manifest, so
        // each case still expects the parse to succeed.
        int provenance;
    };
    const Case cases[] = {
        {"", 0},
        {kProv + "hosted-v1\n", 1},
        {kProv + "orphan-v1\n", 2},
        {kProv + "hosted-v2\n", -1},
        {kProv + "hosted-v1\n" + kProv + "hosted-v1\n", -1},
    };
    for (const Case &c : cases) {
        Parsed p;
        parse(c.header + kF, &p);
        ASSERT_EQ(p.ok, 1) << c.header;
        EXPECT_EQ(p.m.provenance, c.provenance) << c.header;
    }
    Parsed p;
    // The entry is written in the segment named by S, while its ranges stay in KSEG0 form:
    // 0xA00A0000 lies in the range at 0x800A0000 because the physical addresses are compared.
    parse("S A0000000\nP 1122334455667788\nF A00A0000 CAFEF00D\nR 800A0000 28\nR 800A0040 8\n", &p);
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.m.segment, 0xA0000000u);
    EXPECT_EQ(p.m.p_seen, 1);
    EXPECT_EQ(p.m.pair_id, 0x1122334455667788ull);
    ASSERT_EQ(p.m.count, 1);
    EXPECT_EQ(p.m.records[0].entry, 0xA00A0000u);
    EXPECT_EQ(p.m.records[0].checksum, 0xCAFEF00Du);
    EXPECT_EQ(p.m.records[0].range_count, 2);
    EXPECT_EQ(p.m.records[0].length[1], 8u);
}

TEST(OverlayManifest, ManyRecordsGrowTheStorage) {
    std::string text;
    // Each record takes 26 bytes, so the 78000 bytes also cross many 4096-byte reads. The entries
    // are 4 apart because a repeated entry would reject the file.
    for (uint32_t i = 0; i < 3000; i++) {
        char line[64];
        std::snprintf(line, sizeof line, "F %08X 1\nR %08X 4\n", 0x80100000u + 4 * i, 0x80100000u + 4 * i);
        text += line;
    }
    Parsed p;
    parse(text, &p);
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.m.count, 3000);
    EXPECT_EQ(p.m.records[2999].entry, 0x80100000u + 4 * 2999);
}

TEST(OverlayManifest, StructuralTest) {
    struct Case {
        const char *what;
        uint32_t entry, start, length;
        int valid;
    };
    // A range of 0x28 bytes at 0x800A0000 has its last word at 0x800A0024, the highest entry it
    // can hold. Entries may use any of the three segments that share physical memory, but range
    // starts must be KSEG0 addresses.
    const Case cases[] = {
        {"plain", 0x800A0000u, 0x800A0000u, 0x28, 1},
        {"entry on the last word", 0x800A0024u, 0x800A0000u, 0x28, 1},
        {"entry past the last word", 0x800A0026u, 0x800A0000u, 0x28, 0},
        {"KUSEG entry", 0x000A0000u, 0x800A0000u, 0x28, 1},
        {"KSEG2 entry", 0xC00A0000u, 0x800A0000u, 0x28, 0},
        {"range not written as KSEG0", 0x800A0000u, 0x000A0000u, 0x28, 0},
        {"length not a multiple of 4", 0x800A0000u, 0x800A0000u, 0x26, 0},
    };
    for (const Case &c : cases) {
        OverlayManifestRecord r{};
        r.entry = c.entry;
        r.start[0] = c.start;
        r.length[0] = c.length;
        r.range_count = 1;
        EXPECT_EQ(man_structurally_valid(&r), c.valid) << c.what;
        // The test also stores its answer in the record, and both must agree.
        EXPECT_EQ(r.valid, c.valid) << c.what;
    }
    // The first range ends at 0x800A0020 and the second starts at 0x800A001C, so they share one
    // word; each would be valid alone.
    OverlayManifestRecord overlap{};
    overlap.entry = 0x800A0000u;
    overlap.range_count = 2;
    overlap.start[0] = 0x800A0000u;
    overlap.length[0] = 0x20;
    overlap.start[1] = 0x800A001Cu;
    overlap.length[1] = 0x8;
    EXPECT_EQ(man_structurally_valid(&overlap), 0);
}

}  // namespace
