// A test's temporary folder when its process ends with exit(), past the destructors (a death
// test's child builds its own fixture): the process that made it removes it at exit, and a
// forked child never removes its parent's, at exit or in a destructor it runs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "psx_test_tempdir.h"

namespace {

enum class Child { MakesItsOwn, ExitsBesideTheParents, DestroysTheParents };

struct ExitCase {
    const char *name;
    Child child;
};

class TempFolderAtExit : public ::testing::TestWithParam<ExitCase> {};

PsxTempDir *s_childs;   // the child's own folder, held to its exit (no leak to report)

TEST_P(TempFolderAtExit, OnlyItsMakerRemovesIt) {
    auto *parents = new PsxTempDir;   // never destroyed here, as a static's would be at exit
    parents->write("kept.txt", "x");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        std::string made;
        if (GetParam().child == Child::MakesItsOwn) {
            s_childs = new PsxTempDir;
            made = s_childs->write("left.txt", "y").parent_path();
        }
        if (GetParam().child == Child::DestroysTheParents) delete parents;
        made += '\n';
        if (write(fds[1], made.data(), made.size()) != (ssize_t)made.size()) _exit(2);
        std::exit(0);
    }
    close(fds[1]);
    std::string made;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') made += c;
    close(fds[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (GetParam().child == Child::MakesItsOwn) {
        ASSERT_FALSE(made.empty());
        EXPECT_FALSE(std::filesystem::exists(made)) << made;
    }
    EXPECT_TRUE(std::filesystem::exists(parents->path() / "kept.txt")) << "the parent's folder stays";
    const std::filesystem::path at = parents->path();
    delete parents;
    EXPECT_FALSE(std::filesystem::exists(at));
}

INSTANTIATE_TEST_SUITE_P(Cases, TempFolderAtExit,
                         ::testing::Values(ExitCase{"ChildMakesItsOwn", Child::MakesItsOwn},
                                           ExitCase{"ChildExitsBesideTheParents", Child::ExitsBesideTheParents},
                                           ExitCase{"ChildDestroysTheParents", Child::DestroysTheParents}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
