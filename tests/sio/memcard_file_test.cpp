// Card files: creation of a missing card, loading with extension bytes, the refused and empty
// cases with their messages, atomic write-back (also when the file size limit makes it fail),
// formatting, inspection and the sandbox hand-off.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "card_fixture.h"

namespace fs = std::filesystem;

namespace {

using CardFile = CardFileTest;

TEST_F(CardFile, MissingCardIsCreatedFormattedAndPrivate) {
    const fs::path path = m_dir.path() / "card1.mcd";
    EXPECT_EQ(bind(path.string()), "");
    EXPECT_EQ(memcard_is_present(0), 1);
    const std::string file = psx_test_read_file(path);
    ASSERT_EQ(file.size(), (size_t)MEMCARD_SIZE);
    EXPECT_EQ(file, formatted());
    EXPECT_EQ(file.substr(63 * 128, 128), file.substr(0, 128));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(temp_files_left(m_dir.path()));
}

TEST_F(CardFile, DefaultNamesInTheCardFolder) {
    const fs::path dir = m_dir.path() / "cards" / "sub";
    memcard_init_slots(dir.c_str(), nullptr);
    EXPECT_TRUE(fs::exists(dir / "card1.mcd"));
    EXPECT_TRUE(fs::exists(dir / "card2.mcd"));
    EXPECT_EQ(memcard_is_present(1), 1);
}

TEST_F(CardFile, TrailingBytesAreWrittenBackUnchanged) {
    const std::string tail(100, '\x5A');
    const fs::path path = m_dir.write("card1.mcd", formatted() + tail);
    EXPECT_EQ(bind(path.string()), "");
    EXPECT_EQ(write_sector_through_protocol(9, 1), 'G');
    const std::string file = psx_test_read_file(path);
    ASSERT_EQ(file.size(), (size_t)MEMCARD_SIZE + 100);
    EXPECT_EQ(file.substr(MEMCARD_SIZE), tail);
    EXPECT_EQ((uint8_t)file[9 * 128 + 5], 6);
}

TEST_F(CardFile, TooManyExtensionBytesLoadButRefuseEveryWrite) {
    const std::string content = formatted() + std::string(MEMCARD_SIZE + 1, '\x01');
    const fs::path path = m_dir.write("card1.mcd", content);
    const std::string err = bind(path.string());
    EXPECT_NE(err.find(path.string()), std::string::npos) << err;
    EXPECT_NE(err.find("writes to it are refused"), std::string::npos) << err;
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(write_sector_through_protocol(2, 1), 'N');
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    EXPECT_EQ(psx_test_read_file(path), content);
}

struct BadCardCase {
    const char *name;
    std::function<fs::path(const PsxTempDir &)> make;
    const char *message;
};

class CardFileRefused : public CardFile, public ::testing::WithParamInterface<BadCardCase> {};

TEST_P(CardFileRefused, SlotStaysEmptyAndNothingIsWritten) {
    const BadCardCase &c = GetParam();
    const fs::path path = c.make(m_dir);
    std::error_code ec;
    const bool was_file = fs::is_regular_file(path, ec);
    const std::string before = was_file ? psx_test_read_file(path) : "";
    const std::string err = bind(path.string());
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_NE(err.find(path.string()), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    if (was_file) {
        EXPECT_EQ(psx_test_read_file(path), before);
    }
    EXPECT_FALSE(temp_files_left(m_dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, CardFileRefused,
    ::testing::Values(
        BadCardCase{"short_file", [](const PsxTempDir &d) { return d.write("card1.mcd", std::string(100000, 'x')); },
                    "shorter than a 131072-byte card image"},
        BadCardCase{"fifo",
                    [](const PsxTempDir &d) {
                        const fs::path p = d.path() / "card1.mcd";
                        mkfifo(p.c_str(), 0600);
                        return p;
                    },
                    "not a regular file"},
        BadCardCase{"folder",
                    [](const PsxTempDir &d) {
                        const fs::path p = d.path() / "card1.mcd";
                        fs::create_directory(p);
                        return p;
                    },
                    "not a regular file"},
        BadCardCase{"parent_is_a_file",
                    [](const PsxTempDir &d) { return d.write("plain", "x") / "card1.mcd"; }, "cannot open"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(CardFile, ImageWithoutHeaderLoadsWithAWarning) {
    const fs::path path = m_dir.write("card1.mcd", std::string(MEMCARD_SIZE, '\0'));
    const std::string err = bind(path.string());
    EXPECT_NE(err.find("WARNING"), std::string::npos) << err;
    EXPECT_NE(err.find(path.string()), std::string::npos) << err;
    EXPECT_EQ(memcard_is_present(0), 1);
}

TEST_F(CardFile, FailedPublicationAnswersNAndKeepsTheOldFile) {
    const fs::path path = m_dir.path() / "card1.mcd";
    bind(path.string());
    const std::string before = psx_test_read_file(path);
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit lim = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &lim);
        freopen("/dev/null", "w", stderr);
        const int result = write_sector_through_protocol(4, 9);
        _exit(result == 'N' && memcard_last_flush_result(0) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(psx_test_read_file(path), before);
    EXPECT_FALSE(temp_files_left(m_dir.path()));
}

TEST_F(CardFile, FormattingReplacesOrRefusesToReplace) {
    const fs::path path = m_dir.write("new.mcd", "old");
    EXPECT_EQ(zorvekui_memcard_format_file(path.c_str()), -1);
    EXPECT_EQ(psx_test_read_file(path), "old");
    EXPECT_EQ(memcard_format_file(path.c_str()), 0);
    EXPECT_EQ(psx_test_read_file(path), formatted());
    const fs::path fresh = m_dir.path() / "fresh.mcd";
    EXPECT_EQ(zorvekui_memcard_format_file(fresh.c_str()), 0);
    EXPECT_EQ(psx_test_read_file(fresh), formatted());
    EXPECT_EQ(memcard_format_file(""), -1);
    EXPECT_FALSE(temp_files_left(m_dir.path()));
}

TEST_F(CardFile, SummaryCountsUsedBlocks) {
    std::string image = formatted();
    image[1 * 128] = 0x51;
    image[3 * 128] = 0x52;
    const fs::path path = m_dir.write("c.mcd", image);
    PsxMemcardSummary s;
    ASSERT_EQ(memcard_summary_path(path.c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_blocks, 2);
    EXPECT_EQ(s.total_blocks, 15);
    EXPECT_EQ(s.used[0], 1);
    EXPECT_EQ(s.used[1], 0);
    EXPECT_EQ(s.used[2], 1);
    EXPECT_EQ(s.size, MEMCARD_SIZE);
    EXPECT_EQ(memcard_summary_path((m_dir.path() / "none").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0);
    EXPECT_EQ(memcard_summary_path(path.c_str(), nullptr), -1);
}

TEST_F(CardFile, UnbindKeepsTheImageAndImportNeedsAPath) {
    const fs::path path = m_dir.path() / "card1.mcd";
    bind(path.string());
    std::vector<uint8_t> image(MEMCARD_SIZE, 0x33);
    EXPECT_EQ(memcard_import_raw(1, image.data()), -1);
    EXPECT_EQ(memcard_rebind_path(0, ""), 0);
    EXPECT_EQ(memcard_is_present(0), 0);
    uint8_t first[2];
    memcard_debug_info(0, nullptr, first, nullptr, nullptr);
    EXPECT_EQ(first[0], 'M');
    const fs::path moved = m_dir.path() / "sandbox" / "c.mcd";
    EXPECT_EQ(memcard_rebind_path(0, moved.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(moved.parent_path()));
    EXPECT_EQ(memcard_import_raw(0, image.data()), 0);
    EXPECT_EQ(psx_test_read_file(moved), std::string(MEMCARD_SIZE, '\x33'));
    std::vector<uint8_t> out(MEMCARD_SIZE);
    EXPECT_EQ(memcard_export_raw(0, out.data()), 0);
    EXPECT_EQ(out, image);
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_SIZE - 4, 100, out.data()), 4u);
}

TEST_F(CardFile, RebindDirWritesTheCardsThereAndReloadReadsThemBack) {
    bind((m_dir.path() / "card1.mcd").string());
    const fs::path sandbox = m_dir.path() / "net";
    EXPECT_EQ(memcard_rebind_dir(sandbox.c_str()), 0);
    EXPECT_EQ(psx_test_read_file(sandbox / "card1.mcd"), formatted());
    EXPECT_FALSE(fs::exists(sandbox / "card2.mcd"));
    fs::remove(sandbox / "card1.mcd");
    EXPECT_EQ(memcard_reload_bound(), 0);
    EXPECT_EQ(memcard_is_present(0), 0);
}

TEST_F(CardFile, ExtensionCodecRefusesWritesOfCardsLoadedBeforeIt) {
    bind((m_dir.path() / "card1.mcd").string());
    memcard_set_extension_codec([](int, const uint8_t *, const uint8_t *, uint32_t) { return 0; },
                                [](int, const uint8_t *, uint8_t *, uint32_t) { return 0; });
    EXPECT_EQ(memcard_extension_codec_active(), 1);
    EXPECT_EQ(write_sector_through_protocol(1, 0), 'N');
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    memcard_set_extension_codec(nullptr, nullptr);
    EXPECT_EQ(write_sector_through_protocol(1, 0), 'G');
}

}  // namespace
