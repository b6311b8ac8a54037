// Quoting arguments for a command line, joining them, and a relaunch that keeps the argument
// vector (through a helper program that relaunches itself once).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_cmdline.h"
#include "psx_test_tempdir.h"
#include <cstring>

extern char **environ;

namespace {

struct QuoteCase {
    const char *name;
    const char *arg;
    const char *want;
};

class CmdlineQuote : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(CmdlineQuote, QuotesByTheSplitterRules) {
    const QuoteCase &c = GetParam();
    char out[128];
    EXPECT_EQ(psx_win_cmdline_quote(c.arg, nullptr, 0), std::strlen(c.want));
    EXPECT_EQ(psx_win_cmdline_quote(c.arg, out, sizeof out), std::strlen(c.want));
    EXPECT_STREQ(out, c.want);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CmdlineQuote, ::testing::Values(
    QuoteCase{"plain", "abc", "abc"},
    QuoteCase{"space", "a b", "\"a b\""},
    QuoteCase{"empty", "", "\"\""},
    QuoteCase{"backslash_quote", "a\\\"b", "\"a\\\\\\\"b\""},
    QuoteCase{"trailing_backslash", "C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
    QuoteCase{"lone_quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
    QuoteCase{"inner_backslashes", "a\\\\b c", "\"a\\\\b c\""},
    QuoteCase{"tab", "a\tb", "\"a\tb\""},
    QuoteCase{"backslash_no_space", "a\\b", "a\\b"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(CmdlineQuote, CutsToTheBufferAndAlwaysTerminates) {
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(psx_win_cmdline_quote("a b c", out, sizeof out), 7u);
    EXPECT_STREQ(out, "\"a ");
}

TEST(CmdlineJoin, QuotesEachArgumentAndSeparatesWithSpaces) {
    char a0[] = "psxzorvek", a1[] = "--disc", a2[] = "my disc.cue", a3[] = "";
    char *argv[] = {a0, a1, a2, a3};
    char *line = psx_win_cmdline_join(4, argv);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "psxzorvek --disc \"my disc.cue\" \"\"");
    std::free(line);
    line = psx_win_cmdline_join(0, argv);
    EXPECT_STREQ(line, "");
    std::free(line);
}

TEST(Relaunch, TheNewProcessGetsTheSameArguments) {
    PsxTempDir dir;
    const std::string out = (dir.path() / "args.txt").string();
    std::vector<std::string> args = {RELAUNCH_HELPER, out, "two words", "", "quote\"d", "back\\slash\\"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, RELAUNCH_HELPER, nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first process ends with 0 once the second started";
    std::string got;
    for (int i = 0; i < 1500 && got.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream f(out + ".done");
        if (f) {
            std::ifstream g(out, std::ios::binary);
            std::stringstream ss;
            ss << g.rdbuf();
            got = ss.str();
        }
    }
    std::string want;
    for (size_t i = 1; i < args.size(); i++) want += args[i] + '\n';
    EXPECT_EQ(got, want);
}

}  // namespace
