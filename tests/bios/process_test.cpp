// Running an outside program: output as chunks and lines, exit status, start failure, time limit;
// a started process with its own environment, folder and standard input, and its group killed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "psx_process.h"
#include "psx_test_tempdir.h"

namespace {

// Runs small shell scripts through the process functions and checks what comes back: output, exit
// status, time-out and which processes are left. This record collects the output twice, as raw
// chunks and as split lines, through the two callbacks below. Tests of psx_process_run() go
// through run(); the started ones call start, read, wait and release themselves, in that order.
// Scripts that leave a child in the background show whether a kill reaches the whole process
// group.
struct Captured {
    std::string raw;
    std::vector<std::string> lines;
};

void on_chunk(void *ctx, const char *data, size_t size) { static_cast<Captured *>(ctx)->raw.append(data, size); }
void on_line(void *ctx, const char *text) { static_cast<Captured *>(ctx)->lines.push_back(text); }

// The null at the end closes argv, whose pointers lead into args, so args must live until the call
// returns. The result is 1 when the program ran, whatever its exit code, and 0 when it could not
// be started.
int run(const std::vector<std::string> &args, uint32_t timeout_ms, Captured *cap, PsxProcessResult *r,
        std::string *err = nullptr) {
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    PsxProcessOutput out{on_chunk, on_line, cap};
    char e[256] = "";
    int ok = psx_process_run(argv.data(), timeout_ms, &out, r, e, sizeof e);
    if (err) *err = e;
    return ok;
}

// A killed process is gone (or a zombie) once the kernel has run its exit: on a loaded machine
// that can take a while after the signal.
bool gone_within_30_s(pid_t pid) {
    auto gone = [pid] {
        if (kill(pid, 0) != 0) return true;
        std::string stat = psx_test_read_file("/proc/" + std::to_string(pid) + "/stat");
        // The program name stands in parentheses and may itself contain one, so the search is for
        // the last ')'. The state letter follows after a space; Z is a zombie, which kill(pid, 0)
        // still reports as present.
        size_t paren = stat.rfind(')');
        return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
    };
    // 3000 rounds of 10 ms make the 30 s.
    for (int i = 0; i < 3000 && !gone(); i++) {
        timespec ts{0, 10000000};
        nanosleep(&ts, nullptr);
    }
    return gone();
}

// Standard error arrives in the same stream as standard output. A line loses its newline but keeps
// a CR, and the unfinished "last" is delivered as a line when the output ends.
TEST(PsxProcess, StreamsLinesAndReportsExitStatus) {
    Captured cap;
    PsxProcessResult r;
    std::string script = "printf 'one\\ntwo\\r\\n'; printf 'err\\n' >&2; printf 'last'; exit 3";
    ASSERT_EQ(run({"/bin/sh", "-c", script, "ignored arg with \"quotes\" $HOME"}, 10000, &cap, &r), 1);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.timed_out, 0);
    EXPECT_EQ(cap.raw, "one\ntwo\r\nerr\nlast");
    EXPECT_EQ(cap.lines, (std::vector<std::string>{"one", "two\r", "err", "last"}));
}

// No shell stands between, so $(no) and the quotes arrive as plain characters.
TEST(PsxProcess, ArgumentsReachTheProgramUnchanged) {
    Captured cap;
    PsxProcessResult r;
    ASSERT_EQ(run({"/bin/echo", "a b", "$(no)", "\"q\""}, 10000, &cap, &r), 1);
    EXPECT_EQ(cap.lines, (std::vector<std::string>{"a b $(no) \"q\""}));
    EXPECT_EQ(r.exit_code, 0);
}

// 2500 bytes without a newline give two full pieces and a remainder; nothing is dropped at a cut.
TEST(PsxProcess, LongRunsAreCutIntoPieces) {
    Captured cap;
    PsxProcessResult r;
    ASSERT_EQ(run({"/bin/sh", "-c", "head -c 2500 /dev/zero | tr '\\0' x"}, 10000, &cap, &r), 1);
    ASSERT_EQ(cap.lines.size(), 3u);
    EXPECT_EQ(cap.lines[0].size(), (size_t)PSX_PROCESS_LINE_MAX);
    EXPECT_EQ(cap.lines[1].size(), (size_t)PSX_PROCESS_LINE_MAX);
    EXPECT_EQ(cap.lines[2].size(), 2500u - 2 * PSX_PROCESS_LINE_MAX);
}

TEST(PsxProcess, ProgramThatCannotStart) {
    PsxTempDir dir;
    auto not_exec = dir.write("tool", "#!/bin/sh\nexit 0\n");
    Captured cap;
    PsxProcessResult r{};
    std::string err;
    EXPECT_EQ(run({not_exec.string()}, 1000, &cap, &r, &err), 0);
    EXPECT_NE(err.find("cannot start"), std::string::npos) << err;
    EXPECT_EQ(run({(dir.path() / "missing").string()}, 1000, &cap, &r, &err), 0);
}

// The shell would wait 30 s for its child, so the 2 s limit has to end it. The child's pid is on
// disk before "started" is printed, and the exit code is -1 because a signal ended the shell.
TEST(PsxProcess, TimeLimitKillsTheWholeGroup) {
    PsxTempDir dir;
    std::string pidfile = (dir.path() / "child.pid").string();
    Captured cap;
    PsxProcessResult r;
    ASSERT_EQ(run({"/bin/sh", "-c", "sleep 30 & echo $! > " + pidfile + "; echo started; wait"}, 2000, &cap, &r), 1);
    EXPECT_EQ(r.timed_out, 1) << "ended by the limit, not by the 30 s child";
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_EQ(cap.lines, (std::vector<std::string>{"started"}));
    pid_t child = (pid_t)std::stol(psx_test_read_file(pidfile));
    EXPECT_TRUE(gone_within_30_s(child)) << "the background child was killed with its group";
}

}  // namespace

namespace {

std::string read_all(PsxProcess *p) {
    std::string out;
    char buf[256];
    // The loop ends only when every holder of the pipe's write end has closed it, background
    // children included.
    for (long n; (n = psx_process_read(p, buf, sizeof buf)) > 0;) out.append(buf, (size_t)n);
    return out;
}

}  // namespace

// The environment given replaces the parent's completely, so $HOME comes out empty. cat returns at
// once because its standard input is empty; with an inherited one it could wait for ever.
TEST(PsxProcessStarted, GetsItsEnvironmentFolderAndAnEmptyStandardInput) {
    PsxTempDir dir;
    const char *argv[] = {"/bin/sh", "-c", "pwd; echo \"[$ONLY]\"; cat; echo \"[$HOME]\"; exit 4", nullptr};
    const char *envp[] = {"ONLY=mine", "PATH=/usr/bin:/bin", nullptr};
    const PsxProcessStart how{envp, dir.path().c_str(), 1};
    PsxProcess p;
    char err[256];
    ASSERT_EQ(psx_process_start(argv, &how, &p, err, sizeof err), 1) << err;
    EXPECT_EQ(getpgid(p.pid), p.pid) << "a process group of its own";
    EXPECT_EQ(read_all(&p), dir.path().string() + "\n[mine]\n[]\n");
    PsxProcessResult r;
    psx_process_wait(&p, &r);
    EXPECT_EQ(r.exit_code, 4);
    psx_process_release(&p);
    EXPECT_EQ(p.pid, 0);
    EXPECT_EQ(p.out_fd, -1);
}

TEST(PsxProcessStarted, KillingTheGroupEndsWhatTheProgramStarted) {
    const char *argv[] = {"/bin/sh", "-c", "sleep 600 & echo started; wait", nullptr};
    PsxProcess p;
    char err[256];
    ASSERT_EQ(psx_process_start(argv, nullptr, &p, err, sizeof err), 1) << err;
    char buf[16];
    // Waiting for the first output makes sure that the sleep has been started before the group is
    // killed. A sleep that survived would hold the pipe open and keep read_all() waiting for up to
    // 600 s.
    ASSERT_GT(psx_process_read(&p, buf, sizeof buf), 0);
    psx_process_kill_group(p.pid);
    EXPECT_EQ(read_all(&p), "") << "the output ends once the group is gone";
    PsxProcessResult r;
    psx_process_wait(&p, &r);
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_EQ(r.signal, SIGKILL);
    psx_process_release(&p);
}

TEST(PsxProcessRunWith, ChildGetsItsFolderAndReplacedVariablesWhileTheParentKeepsItsOwn) {
    PsxTempDir dir;
    ::setenv("PSX_PT_KEEP", "kept", 1);
    ::setenv("PSX_PT_SWAP", "parent", 1);
    ::setenv("PSX_PT_GONE", "parent", 1);
    // A null value removes the variable. The script's ${PSX_PT_GONE-unset} tells a removed
    // variable from an empty one.
    const PsxEnvVar vars[] = {{"PSX_PT_SWAP", "child"}, {"PSX_PT_GONE", nullptr}, {"PSX_PT_NEW", "a=b"}};
    const std::vector<std::string> env = psx_process_environment_with(vars, 3);
    // envp holds only pointers, so env has to stay alive and unchanged until the child has been
    // started.
    const std::vector<const char *> envp = psx_process_envp(env);
    const PsxProcessStart how{envp.data(), dir.path().c_str(), 1};
    const char *argv[] = {"/bin/sh", "-c",
                          "pwd; echo \"$PSX_PT_KEEP|$PSX_PT_SWAP|${PSX_PT_GONE-unset}|$PSX_PT_NEW\"; exit 5", nullptr};
    Captured cap;
    PsxProcessOutput out{on_chunk, on_line, &cap};
    PsxProcessResult r;
    char err[256] = "";
    ASSERT_EQ(psx_process_run_with(argv, &how, 10000, &out, &r, err, sizeof err), 1) << err;
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(cap.lines, (std::vector<std::string>{dir.path().string(), "kept|child|unset|a=b"}));
    EXPECT_STREQ(std::getenv("PSX_PT_SWAP"), "parent");
    EXPECT_STREQ(std::getenv("PSX_PT_GONE"), "parent");
    EXPECT_EQ(std::getenv("PSX_PT_NEW"), nullptr);
    // A replaced variable must appear once: with two entries of one name, which of them a program
    // sees is not fixed.
    size_t swaps = 0;
    for (const std::string &e : env) swaps += e.rfind("PSX_PT_SWAP=", 0) == 0;
    EXPECT_EQ(swaps, 1u);
    ::unsetenv("PSX_PT_KEEP");
    ::unsetenv("PSX_PT_SWAP");
    ::unsetenv("PSX_PT_GONE");
}

// The script writes child.pid by a relative name, so finding it in dir also shows that the folder
// was set. No output callbacks are given here.
TEST(PsxProcessRunWith, ATimedOutChildInAnotherFolderIsKilledWithItsGroup) {
    PsxTempDir dir;
    const PsxProcessStart how{nullptr, dir.path().c_str(), 1};
    const char *argv[] = {"/bin/sh", "-c", "sleep 600 & echo $! > child.pid; wait", nullptr};
    PsxProcessResult r;
    char err[256] = "";
    ASSERT_EQ(psx_process_run_with(argv, &how, 300, nullptr, &r, err, sizeof err), 1) << err;
    EXPECT_EQ(r.timed_out, 1);
    const pid_t grandchild = (pid_t)std::stol(psx_test_read_file((dir.path() / "child.pid").string()));
    EXPECT_TRUE(gone_within_30_s(grandchild)) << "the grandchild went with the group";
}

TEST(PsxProcessDetached, OwnSessionOnlyTheStandardDescriptorsAndItsOutputAppended) {
    PsxTempDir dir;
    const std::string out = (dir.path() / "out.log").string();
    { std::FILE *f = std::fopen(out.c_str(), "w"); std::fputs("before\n", f); std::fclose(f); }
    const int leaked = ::open("/dev/null", O_RDONLY);   // inheritable on purpose
    ASSERT_GE(leaked, 0);
    // sed cuts /proc/PID/stat after the program name, which leaves state, parent, group and
    // session as $1 to $4. A session equal to the pid means that the process leads its own. The
    // descriptors listed are those of the shell, $$, and not those of ls; the expected 0 1 2 shows
    // that the leaked one did not get through.
    const std::string script = "pwd; read line || echo \"[eof]\"; echo \"[$ONLY]\"; "
                               "set -- $(cat /proc/$$/stat | sed 's/.*) //'); echo \"sid=$4 pid=$$\"; "
                               "ls /proc/$$/fd | tr '\\n' ' '; echo; echo err >&2; echo done > done";
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    const char *envp[] = {"ONLY=mine", "PATH=/usr/bin:/bin", nullptr};
    const PsxDetachedStart how{envp, dir.path().c_str(), "/dev/null", out.c_str()};
    int pid = 0;
    char err[256];
    ASSERT_EQ(psx_process_start_detached(argv, &how, &pid, err, sizeof err), 1) << err;
    ::close(leaked);
    int status = 0;
    // The detached program is still a child of this process, so it can be waited for, and the log
    // is complete once it has ended.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::FILE *f = std::fopen(out.c_str(), "r");
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += (char)c;
    std::fclose(f);
    const std::string ps = std::to_string(pid);
    EXPECT_EQ(text, "before\n" + dir.path().string() + "\n[eof]\n[mine]\nsid=" + ps + " pid=" + ps + "\n0 1 2 \nerr\n");

    // The failed exec happens in the new process, yet its reason has to reach the caller as a 0
    // result and the system's error text.
    const char *missing[] = {"/nonexistent/program", nullptr};
    EXPECT_EQ(psx_process_start_detached(missing, nullptr, &pid, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("No such file"), std::string::npos) << err;
}
