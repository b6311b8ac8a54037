// psxrun arms PGXP from the environment and writes the vertices drawn with --vertex-log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pgxp/pgxp_mesh.h"
#include "psx_test_tempdir.h"

namespace {

struct RunOutcome {
    int status;
    std::string err;
};

RunOutcome psxrun(std::vector<std::string> args, const std::vector<std::string> &env) {
    PsxTempDir dir;
    args.insert(args.begin(), PSXRUN_BIN);
    std::vector<char *> argv, envp;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (std::string &e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string err = (dir.path() / "err").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    RunOutcome r{-1, ""};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.err = psx_test_read_file(err);
    return r;
}

TEST(PsxrunVertexLog, GeometryCorrectionFromTheEnvironmentLogsEveryVertex) {
    PsxTempDir dir;
    const std::string log = (dir.path() / "vertices.txt").string();
    const RunOutcome r = psxrun({"--exe", PSX_GUEST_DIR_PGXP "/pgxp_mesh.exe", "--vertex-log", log}, {"PSX_GEOMETRY_CORRECTION=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(psx_test_read_file(log));
    std::string line;
    int lines = 0;
    std::set<int> kinds;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        unsigned frame;
        std::string word;
        int x, y, kind, px, py;
        ASSERT_TRUE(bool(f >> frame >> word >> x >> y >> kind >> px >> py)) << line;
        EXPECT_EQ(word.size(), 8u);
        const uint32_t w = uint32_t(std::stoul(word, nullptr, 16));
        EXPECT_EQ(x, int(int16_t(w & 0xFFFF)));
        EXPECT_EQ(y, int(int16_t(w >> 16)));
        if (kind == 0) {
            EXPECT_EQ(px, x * 65536);
        }
        EXPECT_NEAR(px / 65536.0, x, 1.0);
        kinds.insert(kind);
        lines++;
    }
    EXPECT_EQ(lines, 3 * PGXP_MESH_TRIANGLES * PGXP_MESH_FRAMES);
    EXPECT_TRUE(kinds.count(2)) << "vertices from their shadows";
}

TEST(PsxrunVertexLog, WithoutCorrectionTheLogIsEmptyAndABadPathFails) {
    PsxTempDir dir;
    const std::string log = (dir.path() / "vertices.txt").string();
    RunOutcome r = psxrun({"--exe", PSX_GUEST_DIR_PGXP "/pgxp_mesh.exe", "--vertex-log", log}, {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(psx_test_read_file(log), "");
    r = psxrun({"--exe", PSX_GUEST_DIR_PGXP "/pgxp_mesh.exe", "--vertex-log", (dir.path() / "no/such/dir/v.txt").string()},
               {"PSX_GEOMETRY_CORRECTION=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no/such/dir"), std::string::npos) << r.err;
}

}  // namespace
