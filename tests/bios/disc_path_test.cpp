// What a chosen disc file resolves to: cue sheets preferred, fallbacks and their sentences.
#include <gtest/gtest.h>

#include "disc_image.h"
#include "disc_path.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;
using PSXZorvekV4::DiscPathResolution;
using PSXZorvekV4::resolve_disc_path;

namespace {

// Writes a few tiny files into an empty folder, resolves one chosen name and compares the whole
// result: the path to mount, the path of the data, the flags and the sentence for the user. The
// table at the end drives two tests, one on the choice itself and one on the mount path that the
// choice leads to. The sheets are real cue text, but the track files hold a single byte, so the
// cases rest on names, presence and track types and not on disc contents.
const char kOneTrack[] = "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
// Three tracks in one file. The indexes are minutes:seconds:frames with 75 frames to a second, so
// track 2 starts at sector 750 and track 3 at 1500, far beyond the one-byte game.bin; the resolver
// must not mind.
const char kThreeTracks[] =
    "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n  TRACK 03 AUDIO\n    INDEX 01 00:20:00\n";

// One folder and the answer expected for it. input, mount and data are names in that folder,
// joined to the temporary path when the test runs, and an empty message means that the user is
// told nothing.
struct PathCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> files;  // name, content
    const char *input;
    const char *mount, *data;  // below the folder
    // bin_to_cue goes with used_cue when an image was chosen and its sheet is mounted instead.
    // fell_back marks the opposite way, from an unusable sheet to a bare image, and then used_cue
    // is false.
    bool used_cue, bin_to_cue, fell_back;
    const char *message;
};

}  // namespace

class DiscPath : public ::testing::TestWithParam<PathCase> {};

// The sentences quote file names without their folder, so they can be compared as constants
// although the temporary path differs from run to run.
TEST_P(DiscPath, Resolves) {
    const PathCase &c = GetParam();
    PsxTempDir dir;
    for (const auto &f : c.files) dir.write(f.first, f.second);
    const DiscPathResolution r = resolve_disc_path(dir.path() / c.input);
    EXPECT_EQ(r.requested_path, dir.path() / c.input);
    EXPECT_EQ(r.mount_path, dir.path() / c.mount);
    EXPECT_EQ(r.data_path, dir.path() / c.data);
    EXPECT_EQ(r.used_cue, c.used_cue);
    EXPECT_EQ(r.bin_to_cue, c.bin_to_cue);
    EXPECT_EQ(r.fell_back, c.fell_back);
    EXPECT_EQ(r.message, c.message);
}

// A chosen disc is checked as the image it mounts: what is known of the mount from the choice is
// what resolving the mount path itself gives.
TEST_P(DiscPath, TheMountResolvesAsTheChoiceSays) {
    const PathCase &c = GetParam();
    PsxTempDir dir;
    for (const auto &f : c.files) dir.write(f.first, f.second);
    // The facts about the choice must not stick to the mount. In bin_to_one_track_cue the choice
    // game.bin has bin_to_cue set, but its mount game.cue, resolved by itself, is the usable_cue
    // case, where that flag is false.
    const DiscPathResolution m = PSXZorvekV4::resolve_mount_path(resolve_disc_path(dir.path() / c.input));
    const DiscPathResolution again = resolve_disc_path(dir.path() / c.mount);
    EXPECT_EQ(m.requested_path, again.requested_path);
    EXPECT_EQ(m.mount_path, again.mount_path);
    EXPECT_EQ(m.data_path, again.data_path);
    EXPECT_EQ(m.used_cue, again.used_cue);
    EXPECT_EQ(m.bin_to_cue, again.bin_to_cue);
    EXPECT_EQ(m.fell_back, again.fell_back);
    EXPECT_EQ(m.message, again.message);
}

// An image gives way to a sheet only when the sheet is usable and has that image as its data
// track: aaa.cue and mmm.cue name game.iso as audio and are passed over for zzz.cue. The user is
// told of the switch when it brings further tracks, not for a one-track sheet. A sheet that cannot
// be mounted falls back to its own data file or to an image with its stem, the extension in either
// case; with neither, the sheet stays the mount path and the message gives the reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscPath,
    ::testing::Values(
        PathCase{"chd_any_case", {{"g.CHD", "x"}}, "g.CHD", "g.CHD", "g.CHD", false, false, false, ""},
        PathCase{"usable_cue", {{"game.cue", kOneTrack}, {"game.bin", "x"}}, "game.cue", "game.cue", "game.bin", true,
                 false, false, ""},
        PathCase{"bin_to_one_track_cue", {{"game.cue", kOneTrack}, {"game.bin", "x"}}, "game.bin", "game.cue",
                 "game.bin", true, true, false, ""},
        PathCase{"bin_to_three_track_cue", {{"game.cue", kThreeTracks}, {"game.bin", "x"}}, "game.bin", "game.cue",
                 "game.bin", true, true, false,
                 "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 3 tracks (including CD audio) are "
                 "available."},
        PathCase{"bin_listed_by_other_cue", {{"other.CUE", kOneTrack}, {"game.bin", "x"}}, "game.bin", "other.CUE",
                 "game.bin", true, true, false, ""},
        PathCase{"unusable_owner_not_taken",
                 {{"other.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                "FILE \"gone.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"},
                  {"game.bin", "x"}},
                 "game.bin", "game.bin", "game.bin", false, false, false, ""},
        PathCase{"sibling_cue_naming_the_image_as_audio_not_taken",
                 {{"aaa.cue", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                              "FILE \"game.iso\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"},
                  {"data.bin", "x"},
                  {"game.iso", "x"}},
                 "game.iso", "game.iso", "game.iso", false, false, false, ""},
        PathCase{"audio_only_sheet_not_taken",
                 {{"game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"}, {"game.bin", "x"}},
                 "game.bin", "game.bin", "game.bin", false, false, false, ""},
        PathCase{"the_sheet_whose_data_track_it_is_among_others",
                 {{"aaa.cue", "FILE \"game.iso\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
                  {"mmm.cue", "FILE \"other.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                              "FILE \"game.iso\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"},
                  {"zzz.cue", "FILE \"game.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                              "FILE \"song.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"},
                  {"game.iso", "x"},
                  {"other.bin", "x"},
                  {"song.bin", "x"}},
                 "game.iso", "zzz.cue", "game.iso", true, true, false,
                 "Mounting \"zzz.cue\" instead of \"game.iso\" so the disc's 2 tracks (including CD audio) are "
                 "available."},
        PathCase{"iso_without_cue", {{"game.iso", "x"}}, "game.iso", "game.iso", "game.iso", false, false, false, ""},
        PathCase{"missing_files_sibling_img", {{"game.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"}, {"game.img", "x"}},
                 "game.cue", "game.img", "game.img", false, false, true,
                 "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to "
                 "\"game.img\". CD audio tracks described by the cue will not be available."},
        PathCase{"wave_track_falls_back_to_data_file",
                 {{"game.cue", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                               "FILE \"t2.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"},
                  {"data.bin", "x"},
                  {"t2.wav", "x"}},
                 "game.cue", "data.bin", "data.bin", false, false, true,
                 "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to "
                 "\"data.bin\". CD audio tracks described by the cue will not be available."},
        PathCase{"only_wave", {{"game.cue", "FILE \"t.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"}, {"t.wav", "x"}},
                 "game.cue", "game.cue", "game.cue", false, false, false,
                 "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed "
                 "sector geometry and cannot be mounted."},
        PathCase{"no_file_lines", {{"game.cue", "REM nothing\n"}}, "game.cue", "game.cue", "game.cue", false, false,
                 false, "The cue sheet \"game.cue\" names no FILE."},
        PathCase{"all_missing_listed",
                 {{"game.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                               "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"}},
                 "game.cue", "game.cue", "game.cue", false, false, false,
                 "The cue sheet \"game.cue\" references files that are not next to it: \"a.bin\", \"b.bin\"."},
        PathCase{"unreadable_cue", {}, "gone.cue", "gone.cue", "gone.cue", false, false, false,
                 "The cue sheet \"gone.cue\" could not be read."},
        PathCase{"other_extension", {{"game.ccd", "x"}}, "game.ccd", "game.ccd", "game.ccd", false, false, false, ""},
        PathCase{"sibling_by_case_second_pass", {{"game.cue", "REM none\n"}, {"game.BIN", "x"}}, "game.cue", "game.BIN",
                 "game.BIN", false, false, true,
                 "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to "
                 "\"game.BIN\". CD audio tracks described by the cue will not be available."}),
    [](const auto &i) { return std::string(i.param.name); });

// An empty choice stays empty in all three paths. It must not go through the step that makes
// relative paths absolute, or it would turn into the current folder.
TEST(DiscPath, EmptyAndRelativeInputs) {
    const DiscPathResolution e = resolve_disc_path("");
    EXPECT_TRUE(e.requested_path.empty() && e.mount_path.empty() && e.data_path.empty());
    EXPECT_FALSE(e.used_cue || e.bin_to_cue || e.fell_back);
    EXPECT_EQ(e.message, "");
    // The file does not exist and need not: a relative name is still placed below the current
    // folder.
    EXPECT_EQ(resolve_disc_path("rel/x.mds").mount_path, fs::current_path() / "rel/x.mds");
}
