// Card files shared with the world outside the run: a second run on the same cards gets them
// read-only and the first keeps its saves; a card that cannot be written refuses saves the same
// way; a card behind a symbolic link is written through it, a hard-linked one keeps its names;
// temporary files left by runs that ended are removed when the card is opened.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "card_fixture.h"

namespace fs = std::filesystem;

namespace {

class CardClaim : public CardFileTest {
protected:
    // Runs `body` in a child process with standard error in `log`; its exit status (-1 when it
    // did not exit).
    static int in_child(const fs::path &log, const std::function<int()> &body) {
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(log.c_str(), "w", stderr)) _exit(100);
            const int code = body();
            fflush(nullptr);
            _exit(code);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    static std::string sector_of(const std::string &file, int sector) { return file.substr(sector * 128, 128); }
    static std::string pattern(uint8_t seed) {
        std::string d(128, '\0');
        for (int i = 0; i < 128; i++) d[i] = (char)(seed + i);
        return d;
    }
    static mode_t mode_of(const fs::path &p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    static size_t lines(const std::string &text) { return (size_t)std::count(text.begin(), text.end(), '\n'); }
};

// The second run writes nothing; the first run's saves before, during and after it are kept.
TEST_F(CardClaim, SecondRunOnTheSameCardsGetsThemReadOnly) {
    const fs::path dir = m_dir.path() / "cards";
    memcard_init_slots(dir.c_str(), nullptr);
    ASSERT_EQ(write_sector_through_protocol(4, 1), 'G');
    const fs::path log = m_dir.path() / "second.log";
    const int second = in_child(log, [&] {
        memcard_init_slots(dir.c_str(), nullptr);
        if (!memcard_is_present(0) || !memcard_is_present(1)) return 1;
        uint8_t seen[128];
        if (memcard_read_sector(0, 4, seen) != 0 || seen[0] != 1) return 2;   // the first run's save
        if (write_sector_through_protocol(5, 2) != 'N' || memcard_last_flush_result(0) != -2) return 3;
        memcard_flush_all();
        return 0;
    });
    EXPECT_EQ(second, 0);
    const std::string said = psx_test_read_file(log);
    EXPECT_EQ(lines(said), 2u) << said;
    for (const char *name : {"card1.mcd", "card2.mcd"})
        EXPECT_NE(said.find((dir / name).string() + " is in use by another running program; this run uses it "
                                                    "read-only"),
                  std::string::npos)
            << said;
    ASSERT_EQ(write_sector_through_protocol(6, 3), 'G');
    const std::string file = psx_test_read_file(dir / "card1.mcd");
    EXPECT_EQ(sector_of(file, 4), pattern(1));
    EXPECT_EQ(sector_of(file, 5), sector_of(formatted(), 5));
    EXPECT_EQ(sector_of(file, 6), pattern(3));
    EXPECT_FALSE(temp_files_left(dir));
    // Once the first run lets go, the next one may write.
    memcard_init_slots(nullptr, nullptr);
    EXPECT_EQ(in_child(log, [&] {
                  memcard_init_slots(dir.c_str(), nullptr);
                  return write_sector_through_protocol(7, 4) == 'G' ? 0 : 1;
              }),
              0);
    EXPECT_EQ(sector_of(psx_test_read_file(dir / "card1.mcd"), 7), pattern(4));
}

TEST_F(CardClaim, CardThatCannotBeWrittenRefusesSaves) {
    const fs::path path = m_dir.write("card1.mcd", formatted());
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(m_dir.path().c_str(), 0755), 0);
    const fs::path log = m_dir.path() / "run.log";
    const int run = in_child(log, [&] {
        // Root writes any file: the run takes the rights of a user without them.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 9;
        const MemcardSlotConfig slots[2] = {{path.c_str(), 1}, {nullptr, 0}};
        memcard_init_slots(nullptr, slots);
        if (!memcard_is_present(0)) return 1;
        return write_sector_through_protocol(5, 2) == 'N' && memcard_last_flush_result(0) == -2 ? 0 : 2;
    });
    chmod(m_dir.path().c_str(), 0700);
    EXPECT_EQ(run, 0);
    const std::string said = psx_test_read_file(log);
    EXPECT_EQ(said, "memcard: WARNING: " + path.string() +
                        " cannot be written; this run uses it read-only and refuses saves to it\n");
    EXPECT_EQ(psx_test_read_file(path), formatted());
    EXPECT_FALSE(temp_files_left(m_dir.path()));
}

TEST_F(CardClaim, LinkedCardIsWrittenThroughTheLinkAndKeepsItsMode) {
    fs::create_directories(m_dir.path() / "cards");
    fs::create_directories(m_dir.path() / "links");
    const fs::path real = m_dir.write("cards/real.mcd", formatted());
    ASSERT_EQ(chmod(real.c_str(), 0644), 0);
    const fs::path link = m_dir.path() / "links" / "card1.mcd";
    fs::create_symlink("../cards/real.mcd", link);
    EXPECT_EQ(bind(link.string()), "");
    ASSERT_EQ(write_sector_through_protocol(7, 5), 'G');
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../cards/real.mcd");
    EXPECT_EQ(sector_of(psx_test_read_file(real), 7), pattern(5));
    EXPECT_EQ(mode_of(real), 0644u);
    EXPECT_FALSE(temp_files_left(m_dir.path() / "cards"));
    EXPECT_FALSE(temp_files_left(m_dir.path() / "links"));
}

// Replacing the file would leave the other name with the old saves; it is written in place.
TEST_F(CardClaim, HardLinkedCardKeepsEveryNameOnTheSameSaves) {
    const fs::path card = m_dir.write("card1.mcd", formatted());
    const fs::path other = m_dir.path() / "shared.mcd";
    fs::create_hard_link(card, other);
    EXPECT_EQ(bind(card.string()), "memcard: " + card.string() +
                                       " has 2 names (hard links); it is written in place so that every name keeps "
                                       "the same saves\n");
    ASSERT_EQ(write_sector_through_protocol(3, 6), 'G');
    ASSERT_EQ(write_sector_through_protocol(8, 7), 'G');
    EXPECT_EQ(fs::hard_link_count(card), 2u);
    const std::string file = psx_test_read_file(other);
    EXPECT_EQ(file, psx_test_read_file(card));
    EXPECT_EQ(sector_of(file, 3), pattern(6));
    EXPECT_EQ(sector_of(file, 8), pattern(7));
    EXPECT_EQ(file.size(), (size_t)MEMCARD_SIZE);
    EXPECT_FALSE(temp_files_left(m_dir.path()));
}

// A kill in the middle of a publication leaves its temporary file; the next run that opens the
// card removes those of runs that ended (this process's id counts: ids come back) and no other.
TEST_F(CardClaim, OpeningACardRemovesTheTemporaryFilesOfEndedRuns) {
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const fs::path card = m_dir.write("card1.mcd", formatted());
    const std::string stale[] = {"card1.mcd.tmp." + std::to_string(ended) + ".7",
                                 "card1.mcd.tmp." + std::to_string(getpid()) + ".0"};
    const std::string kept[] = {"card1.mcd.tmp." + std::to_string(getppid()) + ".3", "card1.mcd.tmp.notes",
                                "card2.mcd.tmp." + std::to_string(ended) + ".1", "card1.mcd.tmp.12x.1"};
    for (const std::string &name : stale) m_dir.write(name, std::string(MEMCARD_SIZE, 'x'));
    for (const std::string &name : kept) m_dir.write(name, "x");
    EXPECT_EQ(bind(card.string()),
              "memcard: removed 2 temporary file(s) left beside " + card.string() + " by runs that ended\n");
    for (const std::string &name : stale) EXPECT_FALSE(fs::exists(m_dir.path() / name)) << name;
    for (const std::string &name : kept) EXPECT_TRUE(fs::exists(m_dir.path() / name)) << name;
    EXPECT_EQ(write_sector_through_protocol(2, 8), 'G');
}

}  // namespace
