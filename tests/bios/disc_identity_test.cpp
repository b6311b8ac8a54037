// Disc identity: volume, boot serial and region, expected serial, CRC-32, track layout and
// its fingerprint, and the netplay expectation, on images made at test time.
#include <gtest/gtest.h>
#include <zlib.h>

#include "disc_content.h"
#include "disc_fixtures.h"
#include "disc_identity.h"
#include "disc_image.h"
#include "iso_reader.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;
using PSXZorvekV4::DiscIdentity;
using PSXZorvekV4::identify_disc;
using PSXZorvekV4::NetplayDiscExpect;

namespace {

// Identifies small discs made at test time and checks each answer field by field: serial, region,
// CRC-32, track layout and netplay verdict. This shorthand passes no CRC and asks for none to be
// computed, so tests of the CRC call identify_disc() directly. Images come either from a
// PsxTempDir, for one test's own files, or from disc_set(), whose images several tests use. The
// netplay tests hand in a NetplayDiscExpect, or apply one afterwards to a finished identity. The
// last test asks an open DiscImage the same questions as its path and compares the answers.
DiscIdentity ident(const fs::path &p, const std::string &serial = "", const NetplayDiscExpect *e = nullptr) {
    return identify_disc(p, serial, 0, false, false, e);
}

}  // namespace

// The boot file name SLUS_123.45 is reported as SLUS-12345: the underscore becomes a dash and the
// dot goes. SLUS gives a region while ABCD gives an empty one, which is no error: the serial is
// still reported.
TEST(DiscIdentity, BootSerialAndRegionFromSystemCnf) {
    PsxTempDir dir;
    const std::string exe = disc_exe_bytes();
    const fs::path abcd = disc_make_iso_files(dir.path(), "abcd.iso",
                                              {{"SYSTEM.CNF", "BOOT = cdrom:\\ABCD_123.45;1\r\n"}, {"ABCD_123.45", exe}});
    const fs::path slus = disc_make_iso_files(dir.path(), "slus.iso",
                                              {{"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n"}, {"SLUS_123.45", exe}});
    ASSERT_FALSE(abcd.empty());
    DiscIdentity a = ident(abcd);
    EXPECT_TRUE(a.image_opened && a.iso_header_found && a.toc_opened);
    EXPECT_EQ(a.boot_serial, "ABCD-12345");
    EXPECT_EQ(a.region, "");
    EXPECT_EQ(a.volume_id, "MY GAME");
    EXPECT_EQ(a.track_count, 1);
    EXPECT_EQ(a.error, "");
    // The expected serial is in lower case on purpose, as the comparison must ignore case.
    DiscIdentity s = ident(slus, "slus-12345");
    EXPECT_EQ(s.boot_serial, "SLUS-12345");
    EXPECT_EQ(s.region, "NTSC-U");
    EXPECT_TRUE(s.serial_expected && s.serial_matched);
    EXPECT_FALSE(ident(slus, "SCES-00001").serial_matched);
}

// MAIN.EXE has no serial in it, so both serials here can only come from the text of NOTE.TXT. The
// reported boot serial and the match with the expected one are separate answers: SLES-00777 is
// reported, yet ABCD-12345 still counts as matched because its boot-file form occurs in the image.
TEST(DiscIdentity, SerialFromTheImageWhenTheBootLineHasNone) {
    PsxTempDir dir;
    const fs::path iso = disc_make_iso_files(
        dir.path(), "g.iso",
        {{"SYSTEM.CNF", "BOOT = cdrom:MAIN.EXE;1\r\n"}, {"MAIN.EXE", disc_exe_bytes()},
         {"NOTE.TXT", "see cdrom:\\SLES_007.77;1 and ABCD_123.45 here"}});
    ASSERT_FALSE(iso.empty());
    const DiscIdentity id = ident(iso, "abcd-12345");
    EXPECT_EQ(id.boot_serial, "SLES-00777");
    EXPECT_EQ(id.region, "PAL");
    EXPECT_TRUE(id.serial_matched);  // found in its boot-file form ABCD_123.45
}

// One cut of the shared disc: raw picks data_bytes (2352-byte sectors) over iso_bytes (2048-byte
// sectors), size is the length kept, and name becomes the test's suffix.
struct HeaderCase {
    const char *name;
    bool raw;
    size_t size;
    bool found;
};

class DiscHeaderOffsets : public ::testing::TestWithParam<HeaderCase> {};

// The same disc is cut at the last byte a header search needs, or one byte before it. The file
// opens in either case; only the header goes missing, and then the error has to say so.
TEST_P(DiscHeaderOffsets, RawLayoutFirstThenCooked) {
    const HeaderCase &c = GetParam();
    PsxTempDir dir;
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    std::string bytes = c.raw ? set.data_bytes : set.iso_bytes;
    // The disc has 400 sectors, far more than the sizes used here, so resize() cuts the image and
    // never pads it.
    bytes.resize(c.size);
    const DiscIdentity id = ident(dir.write("cut.img", bytes));
    EXPECT_TRUE(id.image_opened);
    EXPECT_EQ(id.iso_header_found, c.found);
    if (!c.found) {
        EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    }
}

// The volume descriptor is in sector 16. Raw, its data starts at 16 * 2352 + 24 = 37656 and ends
// at 37656 + 2048 = 39704, so 39703 bytes are one too few. Cooked, it starts at 16 * 2048 = 32768
// and ends at 34816. The cooked image of 39703 bytes is too short for the raw place and must still
// be found at the cooked one.
INSTANTIATE_TEST_SUITE_P(Sizes, DiscHeaderOffsets,
                         ::testing::Values(HeaderCase{"raw_39704", true, 39704, true},
                                           HeaderCase{"raw_39703", true, 39703, false},
                                           HeaderCase{"cooked_39703", false, 39703, true},
                                           HeaderCase{"cooked_34816", false, 34816, true},
                                           HeaderCase{"cooked_34815", false, 34815, false}),
                         [](const auto &i) { return std::string(i.param.name); });

// A file that cannot hold one sector is no disc image, and the start must not take it for one.
TEST(DiscIdentity, FileShorterThanASectorIsNotAnImage) {
    PsxTempDir dir;
    // Zero bytes and 2047 bytes have sentences of their own. The check after the loop holds the
    // other side of the limit: 2048 bytes of zeros open as an image, though they carry no header.
    const std::pair<size_t, std::string> cases[] = {
        {0, "The disc image \"cut.iso\" is empty (0 bytes)."},
        {2047, "The disc image \"cut.iso\" holds only 2047 bytes, less than one 2048-byte sector."},
    };
    for (const auto &c : cases) {
        const DiscIdentity id = ident(dir.write("cut.iso", std::string(c.first, '\0')));
        EXPECT_FALSE(id.image_opened) << c.first;
        EXPECT_EQ(id.error, c.second);
        EXPECT_FALSE(id.netplay_ok);
    }
    EXPECT_TRUE(ident(dir.write("cut.iso", std::string(2048, '\0'))).image_opened);
}

// A cue sheet that leads to no image is refused for its own fault, never read as an image
// whose ISO header is missing: a missing BIN, a folder where the BIN should be, a sheet of
// garbage, a sheet with no FILE line.
TEST(DiscIdentity, ACueSheetWithoutAnImageNamesItsOwnFault) {
    const std::string track = "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    // The factor 131 is odd, so the low byte runs through all 256 values before it repeats: 7,
    // 138, 13 and so on. The sheet therefore holds NUL and newline bytes too, and the parser has
    // to get through them to report that no FILE is named.
    std::string garbage(3000, '\0');
    for (size_t i = 0; i < garbage.size(); i++) garbage[i] = (char)(i * 131 + 7);
    const struct {
        const char *name;
        std::string sheet;
        bool folder;   // a folder game.bin beside the sheet
        std::string error;
    } cases[] = {
        {"missing_bin", "FILE \"game.bin\" BINARY\n" + track, false,
         "The cue sheet \"game.cue\" references files that are not next to it: \"game.bin\"."},
        {"bin_is_a_folder", "FILE \"game.bin\" BINARY\n" + track, true,
         "The cue sheet \"game.cue\" references files that are not next to it: \"game.bin\" (a folder)."},
        {"garbage", garbage, false, "The cue sheet \"game.cue\" names no FILE."},
        {"no_file_line", "REM nothing here\n" + std::string(4000, ' ') + "\n", false,
         "The cue sheet \"game.cue\" names no FILE."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PsxTempDir dir;
        // With the folder in place the name game.bin does exist, so a plain existence test would
        // accept it; the error has to add that it is a folder.
        if (c.folder) fs::create_directories(dir.path() / "game.bin");
        const DiscIdentity id = ident(dir.write("game.cue", c.sheet));
        EXPECT_EQ(id.error, c.error);
        EXPECT_FALSE(id.image_opened);
        EXPECT_FALSE(id.iso_header_found);
        EXPECT_FALSE(id.netplay_ok);
    }
}

// The fourth argument says that a CRC is expected, the fifth that it is to be computed. With the
// fifth false the expectation is still recorded, but crc_matched stays false, so a false
// crc_matched means a mismatch only when crc_computed is true.
TEST(DiscIdentity, CrcIsZlibsAndOnlyComparedWhenComputed) {
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    // The expected value covers data_bytes alone: for a cue sheet with several tracks the CRC is
    // that of the data track's file, without the audio.
    const uint32_t want = (uint32_t)crc32(0, (const Bytef *)set.data_bytes.data(), (uInt)set.data_bytes.size());
    const DiscIdentity id = identify_disc(set.multi_cue, "", want, true, true, nullptr);
    EXPECT_TRUE(id.crc_computed && id.crc_expected && id.crc_matched);
    EXPECT_EQ(id.crc32, want);
    EXPECT_TRUE(id.used_cue);
    EXPECT_EQ(id.boot_serial, "ZKRN-41805");
    const DiscIdentity unchecked = identify_disc(set.multi_cue, "", want, true, false, nullptr);
    EXPECT_TRUE(unchecked.crc_expected);
    EXPECT_FALSE(unchecked.crc_computed || unchecked.crc_matched);
}

// Track 1 takes 400 + 10 = 410 sectors, so track 2's pregap begins at 410 and its start is 410 +
// 20 = 430. Track 3 counts from there: pregap 430 + 75 = 505, start 430 + 105 = 535. The lead-out
// at 1050 leaves 1050 - 430 = 620 sectors for the audio file.
TEST(DiscFingerprint, MultiTrackLayoutIsGolden) {
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(set.multi_cue.string()));
    // Data track of 400 sectors and a 10-sector postgap; track 2 after a 20-sector pregap not
    // in the file; track 3's INDEX 00 and 01 at 75 and 105 frames into the audio file.
    EXPECT_EQ(PSXZorvekV4::disc_toc_text(reader),
              "psxzorvek-toc-1\ntracks=3\nleadout=1050\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=430,pregap=410\n"
              "t=3,a=1,start=535,pregap=505\n");
    // Written out as a constant, so that a change in how the fingerprint is made fails here
    // instead of moving both sides of the comparison. Netplay compares this value with
    // required_disc_fp, and a stored one would no longer match.
    const char *golden = "11e567f22600e3e2e86dba9831bf2e5a8386b7ecde798c8be02794b4dd746893";
    EXPECT_EQ(PSXZorvekV4::disc_toc_fingerprint(reader), golden);
    EXPECT_EQ(ident(set.multi_cue).toc_fingerprint, golden);
    // The split dump starts track 3 at its own file: another layout.
    EXPECT_NE(ident(set.split_cue).toc_fingerprint, golden);
}

// The plain image has the same 400 data sectors, but no cue sheet adds a postgap or audio, so the
// lead-out falls at 400.
TEST(DiscFingerprint, PlainImageHasOneTrackLine) {
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(set.iso.string()));
    EXPECT_EQ(PSXZorvekV4::disc_toc_text(reader), "psxzorvek-toc-1\ntracks=1\nleadout=400\nt=1,a=0,start=0,pregap=0\n");
}

// The sheet names missing.bin, while a game.bin with the sheet's own stem is beside it. The
// fallback to that file is good enough to identify the disc, but it has lost the track list, so
// require_cue must refuse it for netplay.
TEST(DiscNetplay, CueFallbackFailsRequireCue) {
    PsxTempDir dir;
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    dir.write("game.cue", "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    dir.write("game.bin", set.data_bytes);
    NetplayDiscExpect e;
    e.require_cue = true;
    const DiscIdentity id = ident(dir.path() / "game.cue", "", &e);
    EXPECT_TRUE(id.fell_back);
    EXPECT_TRUE(id.image_opened && id.iso_header_found);
    EXPECT_EQ(id.boot_serial, "ZKRN-41805");
    EXPECT_FALSE(id.netplay_ok);
    EXPECT_EQ(id.netplay_error, "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
}

// Each row sets one requirement and leaves the others at their defaults, so a refusal can only
// come from the rule under test. A required track count of 0 asks for nothing, whereas the
// lead-out has a flag of its own to switch it on.
TEST(DiscNetplay, ExpectationRules) {
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    const DiscIdentity base = ident(set.multi_cue);
    struct Case {
        NetplayDiscExpect e;
        bool ok;
        const char *error;
    };
    NetplayDiscExpect none, tracks0, tracks3, tracks2, lead, lead_bad, fp, fp_bad;
    tracks0.required_tracks = 0;
    tracks3.required_tracks = 3;
    tracks2.required_tracks = 2;
    lead.has_required_leadout_lba = true;
    lead.required_leadout_lba = base.sector_count;
    lead_bad.has_required_leadout_lba = true;
    lead_bad.required_leadout_lba = base.sector_count + 1;
    fp.required_disc_fp = base.toc_fingerprint;
    fp_bad.required_disc_fp = std::string(64, '0');
    // The rows keep only a pointer to this text, so the buffer has to be filled before the table
    // is built and must outlive the loop.
    char lead_text[160];
    snprintf(lead_text, sizeof lead_text, "Disc lead-out LBA %u != required %u.", base.sector_count,
             base.sector_count + 1);
    const Case cases[] = {
        {none, true, ""},
        {tracks0, true, ""},
        {tracks3, true, ""},
        {tracks2, false, "Disc has 3 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
        {lead, true, ""},
        {lead_bad, false, lead_text},
        {fp, true, ""},
        {fp_bad, false, "Disc TOC fingerprint does not match this build's required dump."},
    };
    for (const Case &c : cases) {
        // The expectation is written into the identity it is applied to, so each row starts from a
        // fresh copy; otherwise one row's refusal could reach the next.
        DiscIdentity id = base;
        PSXZorvekV4::apply_netplay_disc_expect(id, c.e);
        EXPECT_EQ(id.netplay_ok, c.ok) << c.error;
        EXPECT_EQ(id.netplay_error, c.error);
    }
}

// netplay_ok is false although no expectation was given, and netplay_error stays empty for that
// reason: the cause is in error alone. With an expectation, as for the broken CHD below, the
// unopened TOC is named as the netplay error.
TEST(DiscNetplay, NothingOpensMeansNoNetplayWithoutAReason) {
    PsxTempDir dir;
    const DiscIdentity id = ident(dir.path() / "gone.bin");
    EXPECT_FALSE(id.image_opened || id.toc_opened);
    EXPECT_FALSE(id.netplay_ok);
    EXPECT_EQ(id.netplay_error, "");
    EXPECT_EQ(id.error, "Could not open the disc image or its CUE-referenced BIN file.");
    EXPECT_EQ(id.region, "");
}

// Both files hold the same three-track disc under different compression, so equal CRCs and
// fingerprints show that these are taken from the decoded disc and not from the CHD's bytes. Only
// the first is given the two-track expectation; the second, with none, passes.
TEST(DiscChd, TwoCodecsIdentifyAlikeAndTheTrackCountIsHeldToNetplay) {
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    const fs::path lz = disc_make_chd(set.multi_cue, "cdlz");
    const fs::path zl = disc_make_chd(set.multi_cue, "cdzl");
    ASSERT_FALSE(lz.empty());
    ASSERT_FALSE(zl.empty());
    NetplayDiscExpect e;
    e.required_tracks = 2;
    const DiscIdentity a = identify_disc(lz, "zkrn-41805", 0, false, true, &e);
    const DiscIdentity b = identify_disc(zl, "", 0, false, true, nullptr);
    EXPECT_TRUE(a.image_opened && a.iso_header_found);
    EXPECT_EQ(a.boot_serial, "ZKRN-41805");
    EXPECT_TRUE(a.serial_matched);
    EXPECT_EQ(a.track_count, 3);
    EXPECT_TRUE(a.crc_computed);
    EXPECT_EQ(a.crc32, b.crc32);
    EXPECT_EQ(a.toc_fingerprint, b.toc_fingerprint);
    EXPECT_FALSE(a.netplay_ok);
    EXPECT_EQ(a.netplay_error, "Disc has 3 track(s); netplay requires 2 (use the supported multi-track .cue dump).");
    EXPECT_TRUE(b.netplay_ok);
    // A CHD that does not decode is held to the expectation too.
    PsxTempDir dir;
    const DiscIdentity broken = ident(dir.write("bad.chd", "not a chd"), "", &e);
    EXPECT_FALSE(broken.image_opened);
    EXPECT_EQ(broken.error, "Could not open or decode the CHD disc image.");
    EXPECT_FALSE(broken.netplay_ok);
    EXPECT_EQ(broken.netplay_error, "Disc TOC could not be opened for netplay.");
}

// One open image answers as its path does, reads its data file through the reader's own stream,
// and still reads that file once the drive has taken the reader.
TEST(DiscImage, AnswersAsItsPathThroughTheReadersOwnFile) {
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    for (const fs::path &p : {set.multi_cue, set.iso}) {
        PSXZorvekV4::DiscImage image(p);
        ASSERT_NE(image.reader(), nullptr) << p;
        // Equal streams mean that the image has not opened the data file a second time beside the
        // reader.
        EXPECT_EQ(image.data_file(), image.reader()->FileStream(image.path().data_path.string())) << p;
        std::string path_sha, image_sha, content_sha;
        // The last argument receives the content's SHA-256 from the same call. It has to equal
        // what disc_content_sha256() gives for the open image.
        const DiscIdentity by_path = identify_disc(p, "", 0, false, true, nullptr, &path_sha);
        const DiscIdentity by_image = identify_disc(image, "", 0, false, true, nullptr, &image_sha);
        EXPECT_EQ(by_image.boot_serial, by_path.boot_serial) << p;
        EXPECT_EQ(by_image.volume_id, by_path.volume_id);
        EXPECT_EQ(by_image.crc32, by_path.crc32);
        EXPECT_EQ(by_image.toc_fingerprint, by_path.toc_fingerprint);
        EXPECT_EQ(image_sha, path_sha);
        ASSERT_TRUE(PSXZorvekV4::disc_content_sha256(image, content_sha, nullptr));
        EXPECT_EQ(content_sha, path_sha);

        // After release_reader() the caller owns the reader, so the test deletes it. The track
        // layout goes with it, hence toc_opened is false below, but the header and the CRC must
        // still come out of the image's data file.
        delete image.release_reader();
        const DiscIdentity handed_on = identify_disc(image, "", 0, false, true, nullptr);
        EXPECT_FALSE(handed_on.toc_opened);
        EXPECT_TRUE(handed_on.image_opened && handed_on.iso_header_found);
        EXPECT_EQ(handed_on.crc32, by_path.crc32);
    }
}
