// The moderation list over a temporary folder: the file's reading rules as one table, the
// changes and their saves, the blocked-id list, and the saves that fail.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "launcher_moderation.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

// The last line of the fixed text at the top of a saved file. As an array it counts its terminator
// in sizeof, so the checks subtract one.
const char kHeaderEnd[] = "# Written by the launcher; safe to edit by hand while it is closed.\n";

// The list is state of the moderation module, not of this fixture, so a test has to load its own
// folder before it changes anything.
class Moderation : public ::testing::Test {
protected:
    // Replaces both the file and the list in memory. A failed ASSERT here leaves this helper but
    // not the calling test.
    void load(const std::string &text) {
        dir_.write("moderation.ini", text);
        ASSERT_EQ(zorvek_moderation_load(dir_.path().string().c_str()), 0);
    }
    std::string file() const { return psx_test_read_file(dir_.path() / "moderation.ini"); }
    // The entries as "id=name:level" lines, in table order.
    static std::string entries() {
        std::string out;
        char id[40], name[64];
        int level = 0;
        // The walk ends at the first index for which the getter returns 0. The buffers take 39 and
        // 63 bytes plus a terminator.
        for (int i = 0; zorvek_moderation_get(i, id, sizeof id, name, sizeof name, &level); ++i)
            out += std::string(id) + "=" + name + ":" + std::to_string(level) + "\n";
        return out;
    }
    // Loading a folder without a file succeeds and empties the list.
    void TearDown() override {
        // The next test starts from an empty list of its own folder.
        PsxTempDir empty;
        zorvek_moderation_load(empty.path().string().c_str());
    }
    PsxTempDir dir_;
};

// The name becomes part of the test's name, so it may hold letters and digits only. The text is a
// std::string so that a zero byte inside it survives.
struct ReadCase {
    const char *name;
    std::string text, entries;
};

class ModerationRead : public Moderation, public ::testing::WithParamInterface<ReadCase> {};

// Comparing the whole list as one string also catches wrong order and entries that should have
// been dropped.
TEST_P(ModerationRead, LoadsWhatTheRulesKeep) {
    load(GetParam().text);
    EXPECT_EQ(entries(), GetParam().entries);
}

// These ids lie on both sides of the limit: 39 bytes and a terminator fill a 40-byte buffer.
const std::string k39(39, 'k'), k40(40, 'k');
// The long line has 500 + 3 + 20 = 523 bytes. The short line after it shows that reading resumes
// at the next line and that the tail of the long one is not taken as an entry.
const std::string kLong = "[ignored]\n" + std::string(500, 'x') + " = " + std::string(20, 'y') + "\nok = fine\n";
const std::string kKeys = "[blocked]\n" + k40 + " = forty\n" + k39 + " = thirty-nine\n";
// The explicit lengths 18 and 8 are needed because a plain C string would end at the zero byte in
// "a\0b". That line is dropped, while bytes that are not valid UTF-8 are kept unchanged.
const std::string kBinary = std::string("[ignored]\n\x01\xff\xfe = \x80\n", 18) + std::string("a\0b = c\n", 8) +
                            "good = one\n";

// Level 1 is ignored and 2 is blocked. For a duplicate the first name and place stay and the
// higher level wins: u1 ignored, then blocked, gives u1=Ann:2 ahead of u2. In the name row 63
// bytes would end inside a two-byte character, so 31 characters, 62 bytes, remain.
INSTANTIATE_TEST_SUITE_P(Table, ModerationRead, ::testing::Values(
    ReadCase{"Sections", "[ignored]\nu1 = Ann\n[blocked]\nu2 = Bo\n", "u1=Ann:1\nu2=Bo:2\n"},
    ReadCase{"TrimsAndSkipsComments", "  # note\n; note\n\n[ignored]\r\n\t u1 \t=  Ann  \r\n", "u1=Ann:1\n"},
    ReadCase{"BeforeAnySection", "u0 = early\n[blocked]\nu2 = Bo\n", "u2=Bo:2\n"},
    ReadCase{"CapitalisedSectionIsNoSection", "[Ignored]\nu1 = Ann\n[blocked]\nu2 = Bo\n", "u2=Bo:2\n"},
    ReadCase{"NoEqualsGivesNoName", "[ignored]\nu1\n", "u1=:1\n"},
    ReadCase{"EmptyKeySkipped", "[ignored]\n = nobody\n", ""},
    ReadCase{"SplitsAtTheFirstEquals", "[ignored]\nu1 = a=b\n", "u1=a=b:1\n"},
    ReadCase{"DuplicateKeysOneEntryStrongerLevelFirstPlace",
             "[ignored]\nu1 = Ann\nu2 = Bo\n[blocked]\nu1 = Ann again\n", "u1=Ann:2\nu2=Bo:1\n"},
    ReadCase{"NameCutAtACharacterBoundary",
             "[ignored]\nu1 = " "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n",
             "u1=" "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9:1\n"},
    ReadCase{"KeyOfFortySkippedThirtyNineKept", kKeys, k39 + "=thirty-nine:2\n"},
    ReadCase{"LineAbove511SkippedWhole", kLong, "ok=fine:1\n"},
    ReadCase{"BinaryJunk", kBinary, "\x01\xff\xfe=\x80:1\ngood=one:1\n"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Moderation, AMissingFileIsEmptyAndTheFirstChangeWritesIt) {
    ASSERT_EQ(zorvek_moderation_load(dir_.path().string().c_str()), 0);
    EXPECT_EQ(zorvek_moderation_count(), 0);
    EXPECT_FALSE(fs::exists(dir_.path() / "moderation.ini"));
    zorvek_moderation_set("u1", "Ann", ZORVEK_MODERATION_IGNORED);
    const std::string text = file();
    // Checked first because substr throws when its start lies past the end. The fixed header takes
    // 561 bytes and the sections follow it.
    ASSERT_GE(text.size(), 561u);
    // A section without entries is not written, so there is no [blocked] here.
    EXPECT_EQ(text.substr(561), "\n[ignored]\nu1 = Ann\n");
    EXPECT_EQ(text.substr(561 - (sizeof kHeaderEnd - 1), sizeof kHeaderEnd - 1), kHeaderEnd);
}

TEST_F(Moderation, BlockingMovesSectionsKeepingThePlaceAndRemovalMovesTheLast) {
    load("[ignored]\na = A\nb = B\nc = C\n");
    // An empty name keeps the stored one, "A".
    zorvek_moderation_set("a", "", ZORVEK_MODERATION_BLOCKED);
    EXPECT_EQ(entries(), "a=A:2\nb=B:1\nc=C:1\n");
    // The file is grouped by section, so its order can differ from the table's: a is first in
    // memory and last on disk.
    EXPECT_EQ(file().substr(561), "\n[ignored]\nb = B\nc = C\n\n[blocked]\na = A\n");
    // A blocked player counts as ignored too.
    EXPECT_TRUE(zorvek_moderation_is_ignored("a"));
    EXPECT_TRUE(zorvek_moderation_is_blocked("a"));
    EXPECT_FALSE(zorvek_moderation_is_blocked("b"));
    EXPECT_EQ(zorvek_moderation_level("A"), 0);
    // Level 0 removes the entry and needs no name. The last entry fills the hole: a, b, c becomes
    // c, b.
    zorvek_moderation_set("a", nullptr, 0);
    EXPECT_EQ(entries(), "c=C:1\nb=B:1\n");
}

// Loading merges the two lines into one entry, so no second line is left in the file to bring the
// player back at the next load.
TEST_F(Moderation, OneRemovalRemovesADuplicatedPlayer) {
    load("[ignored]\nu1 = Ann\n[blocked]\nu1 = Ann\n");
    zorvek_moderation_set("u1", nullptr, 0);
    EXPECT_EQ(zorvek_moderation_level("u1"), 0);
    ASSERT_EQ(zorvek_moderation_load(dir_.path().string().c_str()), 0);
    EXPECT_EQ(zorvek_moderation_count(), 0);
}

TEST_F(Moderation, BlockedListFitsWholeIdsAndTellsTheFullLength) {
    load("[blocked]\na = 1\n[ignored]\nx = 2\n[blocked]\nbb = 3\nccc = 4\n");
    char buf[5] = "zzzz";
    // The full list is "a;bb;ccc", 8 characters without the terminator. Four characters fit in
    // this buffer, and the result is still 8, so a caller can size its buffer from it.
    EXPECT_EQ(zorvek_moderation_blocked_list(buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "a;bb");
    EXPECT_EQ(zorvek_moderation_blocked_list(nullptr, 0), 8u);
    // With room for the terminator alone the result is an empty string.
    char one[1] = {'z'};
    EXPECT_EQ(zorvek_moderation_blocked_list(one, sizeof one), 8u);
    EXPECT_STREQ(one, "");
    load("");
    char empty[4] = "zzz";
    EXPECT_EQ(zorvek_moderation_blocked_list(empty, sizeof empty), 0u);
    EXPECT_STREQ(empty, "");
}

TEST_F(Moderation, The513thNewEntryIsRefused) {
    ASSERT_EQ(zorvek_moderation_load(dir_.path().string().c_str()), 0);
    // The loop tries id0 to id512, one more than the table holds.
    for (int i = 0; i < ZORVEK_MODERATION_MAX + 1; ++i)
        zorvek_moderation_set(("id" + std::to_string(i)).c_str(), "n", ZORVEK_MODERATION_IGNORED);
    EXPECT_EQ(zorvek_moderation_count(), ZORVEK_MODERATION_MAX);
    EXPECT_EQ(zorvek_moderation_level("id512"), 0);
    EXPECT_EQ(zorvek_moderation_level("id511"), 1);
}

TEST_F(Moderation, IdsAndNamesAreCutAtACharacterBoundary) {
    ASSERT_EQ(zorvek_moderation_load(dir_.path().string().c_str()), 0);
    const std::string id = std::string(38, 'i') + "\xC3\xA9";  // 40 bytes: the last character does not fit
    // Cutting at 39 bytes would leave half of the last character, so it goes whole and 38 bytes
    // remain as the id.
    zorvek_moderation_set(id.c_str(), "Ann", ZORVEK_MODERATION_BLOCKED);
    EXPECT_EQ(zorvek_moderation_level(std::string(38, 'i').c_str()), 2);
    char small[4];
    // The id and level outputs may be null when they are not wanted.
    ASSERT_EQ(zorvek_moderation_get(0, nullptr, 0, small, sizeof small, nullptr), 1);
    EXPECT_STREQ(small, "Ann");
    char cut[3];
    // The id matches the existing entry, so index 0 stays and just the name changes. "A" and the
    // two-byte character need 4 bytes with the terminator, one more than the buffer has.
    zorvek_moderation_set(std::string(38, 'i').c_str(), "A\xC3\xA9", ZORVEK_MODERATION_BLOCKED);
    ASSERT_EQ(zorvek_moderation_get(0, nullptr, 0, cut, sizeof cut, nullptr), 1);
    EXPECT_STREQ(cut, "A");
}

// The folder goes away under the list: the save fails, once said, and the list and the old
// file stay as they were.
TEST_F(Moderation, AFailedSaveKeepsTheOldFileAndTheList) {
    load("[ignored]\nu1 = Ann\n");
    const std::string old = file();
    const fs::path moved = dir_.path().string() + ".moved";
    fs::rename(dir_.path(), moved);
    testing::internal::CaptureStderr();
    zorvek_moderation_set("u2", "Bo", ZORVEK_MODERATION_BLOCKED);
    zorvek_moderation_set("u3", "Cy", ZORVEK_MODERATION_BLOCKED);
    const std::string said = testing::internal::GetCapturedStderr();
    // The folder goes back before the checks, because they read the file through its old path.
    fs::rename(moved, dir_.path());
    EXPECT_EQ(said.find("[zui] moderation.ini not saved: "), 0u) << said;
    // Two saves failed, but the message appears once.
    EXPECT_EQ(said.find("[zui]", 1), std::string::npos) << said;
    EXPECT_EQ(entries(), "u1=Ann:1\nu2=Bo:2\nu3=Cy:2\n");
    EXPECT_EQ(file(), old);
    // The list in memory kept both players, so a later save writes what the failed ones could not.
    EXPECT_EQ(zorvek_moderation_save(), 0);
    EXPECT_NE(file().find("u3 = Cy"), std::string::npos);
}

// A child saves entry after entry and tells each save through a pipe; killed in the middle of
// a later save, it leaves a whole file: the list after some number of saves, never a part.
TEST_F(Moderation, AKillDuringASaveLeavesAWholeFile) {
    ASSERT_EQ(zorvek_moderation_load(dir_.path().string().c_str()), 0);
    // Saved before the fork, so a file exists from the start.
    zorvek_moderation_set("id0", "first", ZORVEK_MODERATION_IGNORED);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        for (int i = 1;; ++i) {
            // The ids wrap after 400, so i = 401 sets id1 again. This stays below the table's
            // limit and keeps the saves going.
            zorvek_moderation_set(("id" + std::to_string((i - 1) % 400 + 1)).c_str(), "n", ZORVEK_MODERATION_IGNORED);
            // _exit ends the child without running the test program's own cleanup.
            if (write(fds[1], "s", 1) != 1) _exit(1);
        }
    }
    // With the parent's write end closed, a child that dies early makes read return 0 instead of
    // blocking for ever.
    close(fds[1]);
    char c;
    for (int i = 0; i < 50; ++i) ASSERT_EQ(read(fds[0], &c, 1), 1);
    kill(child, SIGKILL);
    int status = 0;
    // Waiting makes sure the child is gone before the file is read.
    waitpid(child, &status, 0);
    close(fds[0]);
    // The file holds id0 and then id1..idk for some k, each line whole.
    const std::string text = file();
    ASSERT_GE(text.size(), 561u);
    // The header is taken from the file itself, so the loop compares the entries and tries every
    // possible count up to 400.
    std::string expect = text.substr(0, 561) + "\n[ignored]\nid0 = first\n";
    bool whole = text == expect;
    for (int k = 1; k <= 400 && !whole; ++k) {
        expect += "id" + std::to_string(k) + " = n\n";
        whole = text == expect;
    }
    EXPECT_TRUE(whole) << text.substr(561);
}

}  // namespace
