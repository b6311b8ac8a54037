/*
 * Checks parse_cue_sheet on small sheets written to a temporary directory, and the extension test
 * beside it. The data files are written before parsing, because the result tells whether each one
 * exists and how its name is spelled on disk. Times in a sheet are minutes, seconds and frames, 75
 * frames a second, and are compared here as frame counts.
 */
#include <gtest/gtest.h>

#include "cue_sheet.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;

TEST(CueSheet, ParsesTracksIndexesAndGaps) {
    PsxTempDir dir;
    // One byte is enough, as the files just have to exist. late.bin is left out on purpose.
    dir.write("Game Data.bin", "x");
    dir.write("sub/Audio.BIN", "x");
    // The REM and CDTEXTFILE lines contain the word FILE but must add no file. Keywords come in
    // both cases, and the lines end in CRLF.
    auto cue = dir.write("game.cue",
                         "REM FILE \"nothing.bin\" BINARY\r\n"
                         "CDTEXTFILE \"ignored.cdt\"\r\n"
                         "file \"Game Data.bin\" binary\r\n"
                         "  track 01 mode2/2352\r\n"
                         "    index 01 00:00:00\r\n"
                         "    POSTGAP 00:02:00\r\n"
                         "FILE sub\\audio.bin BINARY\r\n"
                         "  TRACK 02 AUDIO\r\n"
                         "    PREGAP 00:01:00\r\n"
                         "    INDEX 00 00:00:00\r\n"
                         "    INDEX 01 00:02:00\r\n"
                         "    PREGAP 00:05:00\r\n"
                         "  TRACK 03 MODE1/2048\r\n"
                         "    INDEX 01 00:10:00\r\n"
                         "  TRACK 04 MODE2\r\n"
                         "    INDEX 01 00:11:00\r\n"
                         "  TRACK 05 MODE2/2340\r\n"
                         "FILE \"late.bin\" WAVE\r\n"
                         "    INDEX 01 00:12:00\r\n");
    CueSheet s = parse_cue_sheet(cue);
    ASSERT_TRUE(s.parsed);
    ASSERT_EQ(s.files.size(), 3u);
    EXPECT_EQ(s.files[0].name, "Game Data.bin");
    EXPECT_TRUE(s.files[0].binary && s.files[0].exists);
    // The name keeps the sheet's spelling, while the path has its backslash resolved and takes the
    // case found on disk.
    EXPECT_EQ(s.files[1].name, "sub\\audio.bin");
    EXPECT_EQ(s.files[1].path.filename().string(), "Audio.BIN");
    EXPECT_TRUE(s.files[1].exists);
    EXPECT_FALSE(s.files[2].binary);
    EXPECT_FALSE(s.files[2].exists);
    EXPECT_TRUE(s.has_non_binary_file());
    // A sheet can be parsed and still not be usable; here late.bin is both missing and not BINARY.
    EXPECT_FALSE(s.usable());

    ASSERT_EQ(s.tracks.size(), 4u);  // track 05 lost its INDEX 01 to the FILE line
    // 00:02:00 is 2 * 75 = 150 frames.
    EXPECT_EQ(s.tracks[0].postgap, 150u);
    EXPECT_EQ(s.tracks[0].sector_size, 2352u);
    const CueTrack &t2 = s.tracks[1];
    EXPECT_TRUE(t2.audio);
    EXPECT_EQ(t2.file_index, 1u);
    EXPECT_TRUE(t2.has_index0);
    EXPECT_EQ(t2.index0, 0u);
    EXPECT_EQ(t2.index1, 150u);
    EXPECT_EQ(t2.pregap, 75u);  // the PREGAP after INDEX 01 is ignored
    EXPECT_EQ(t2.sector_size, 2352u);
    EXPECT_EQ(s.tracks[2].sector_size, 2048u);
    EXPECT_EQ(s.tracks[2].index1, 750u);
    // MODE2 without a size after a slash leaves the sector size at 0.
    EXPECT_EQ(s.tracks[3].sector_size, 0u);
    EXPECT_EQ(s.data_file_index(), 0u);
}

TEST(CueSheet, DataFileIndexAndUnreadableSheet) {
    PsxTempDir dir;
    dir.write("a.bin", "x");
    dir.write("d.bin", "x");
    auto cue = dir.write("x.cue", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                  "FILE d.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
    CueSheet s = parse_cue_sheet(cue);
    EXPECT_TRUE(s.usable());
    // The audio file comes first in the sheet, so the index must follow the data track and not the
    // file order.
    EXPECT_EQ(s.data_file_index(), 1u);
    CueSheet none = parse_cue_sheet(dir.path() / "missing.cue");
    EXPECT_FALSE(none.parsed);
    EXPECT_TRUE(none.files.empty());
}

TEST(CueSheet, HugeTimesAreDropped) {
    PsxTempDir dir;
    dir.write("a.bin", "x");
    // The pregap would be about 4.5 trillion frames, far past 32 bits, so it is dropped and stays
    // 0. The negative INDEX 01 must not block the valid one after it.
    auto cue = dir.write("x.cue", "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nPREGAP 999999999:00:00\n"
                                  "INDEX 01 -1:00:00\nINDEX 01 00:00:05\n");
    CueSheet s = parse_cue_sheet(cue);
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].pregap, 0u);
    EXPECT_EQ(s.tracks[0].index1, 5u);
}

TEST(CueSheet, ExtensionTestIgnoresCase) {
    EXPECT_TRUE(path_has_extension_ci("DISC.CUE", ".cue"));
    // The last extension decides, so .cue in the middle of a name does not count.
    EXPECT_FALSE(path_has_extension_ci("disc.cue.bak", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("disc", ".cue"));
}

// Editors that save UTF-8 put a byte-order mark before the first keyword.
TEST(CueSheet, ByteOrderMarkBeforeFirstFile) {
    PsxTempDir dir;
    dir.write("a.bin", "x");
    // The literal is split after the mark because F is a hex digit: joined, the escape \xBF would
    // swallow the first letter of FILE.
    auto cue = dir.write("x.cue", "\xEF\xBB\xBF" "FILE \"a.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");
    CueSheet s = parse_cue_sheet(cue);
    // A mark left in front of the keyword would hide this FILE line, and the track would have no
    // file to belong to.
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "a.bin");
    EXPECT_TRUE(s.usable());
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].file_index, 0u);
}
