// The relaunch end to end: a driver process (a child of the test) records the job's path, calls
// the relaunch and ends; the started script or program is watched from outside.
#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "codegen_generate_support.h"
#include "launcher_relaunch.h"
#include "psx_env.h"
#include "psx_traps.h"

namespace {

using namespace codegen_test;
using codegen::state;

// Runs body in a child whose standard error goes to err_file; its exit status.
template <class F>
int in_driver(const fs::path &err_file, F body) {
    // Output still buffered at the fork would exist in both processes and could be written twice,
    // so it is flushed first.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        // The body is expected to end the process itself. Status 99 therefore means that it
        // returned.
        body();
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is given as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks every 50 ms until done answers true or the time is up. The condition is tested before the
// deadline, so one that already holds succeeds without a sleep. The steady clock keeps changes of
// the system time out of it.
bool wait_for(const std::function<bool()> &done, int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class CodegenRelaunch : public CodegenGenerateTest {
protected:
    void SetUp() override {
        CodegenGenerateTest::SetUp();
        // Blank, percent sign, dollar sign and quotes in the root put the quoting to the test
        // along the whole path from job to started program.
        use_root(dir() / "proj 100% $x 'q'");
        make_project(root, true);
        fs::copy(FAKE_SDK_DIR, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        make_pack(dir() / "mine/cmake-clang-v1", "1.0.15");
        ::setenv("TOOLCHAIN_DIR", (dir() / "mine").c_str(), 1);
        // A state folder of its own: ctest runs these tests side by side, and the script's log
        // lives in the state folder.
        const char *state = std::getenv("PSX_STATE_DIR");
        // An empty string stands for a variable that was not set, and TearDown then removes it
        // instead of setting it to nothing.
        saved_state = state ? state : "";
        ::setenv("PSX_STATE_DIR", (dir() / "state").c_str(), 1);
        // This has to come between setting the variable and asking psx_state_dir() for the log's
        // folder, so that no earlier answer is used for this test.
        psx_env_forget_all();
        log = fs::path(psx_state_dir()) / "zorvek_deferred_rebuild.log";
        disc = (dir() / "disc one.cue").string();
        write_text(disc, "x");
    }
    void TearDown() override {
        // The recorded path belongs to the whole process, so it is cleared here or the next test
        // would start with it.
        launcher_record_relaunch_exe(nullptr);
        if (saved_state.empty()) ::unsetenv("PSX_STATE_DIR");
        else ::setenv("PSX_STATE_DIR", saved_state.c_str(), 1);
        psx_env_forget_all();
        CodegenGenerateTest::TearDown();
    }
    // A driver that schedules the rebuild and relaunches; it is left unreaped so that the
    // script sees it alive; returns its pid.
    pid_t start_rebuild_driver() {
        // Flushed for the same reason as in in_driver: the child must not inherit unwritten
        // output.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open((dir() / "driver.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDERR_FILENO);
            char out[512] = "", err[256] = "";
            // The job runs in the child, so the host state it changes is the child's copy and the
            // test's own stays as it was. Status 98 marks a job that failed before any relaunch.
            if (!host_rebuild_game(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr)) {
                std::fprintf(stderr, "rebuild job: %s\n", err);
                ::_exit(98);
            }
            // The path has to be recorded before the relaunch, which otherwise reports that it has
            // no path and exits with 1.
            launcher_record_relaunch_exe(out);
            psxzorvek_codegen_host_relaunch_or_exit(disc.c_str());
        }
        return pid;
    }
    // Until this is called an ended driver keeps its process id, and the script goes on waiting.
    // Calling it is thus a step of the test and not just cleanup.
    int reap(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path log;
    std::string disc;
    std::string saved_state;   // the run's own state folder, given back at the end
};

TEST_F(CodegenRelaunch, TheScriptWaitsForTheDriverThenBuildsAndStartsTheProgram) {
    const pid_t driver = start_rebuild_driver();
    // Long enough for a script that does not wait to have started its build. The driver may have
    // ended by now, but its id is still taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(fs::exists(root / "fake_sdk_rebuild.args")) << "nothing builds while the driver is there";
    // Reaping frees the process id, which is what lets the script go on.
    ASSERT_EQ(reap(driver), 0) << read_text(dir() / "driver.err");
    EXPECT_NE(read_text(dir() / "driver.err").find("psxzorvek-codegen: starting deferred rebuild helper\n"),
              std::string::npos);
    // The script is no child of the test and cannot be waited for, so its progress is read from
    // the files it leaves.
    ASSERT_TRUE(wait_for([&] { return fs::exists(root / "rebuilt.cwd"); })) << read_text(log);
    EXPECT_TRUE(fs::exists(root / "fake_sdk_ensure-toolchain.args"));
    EXPECT_EQ(read_text(root / "rebuilt.args"), "--launcher\n");
    EXPECT_EQ(read_text(root / "rebuilt.cwd"), fs::canonical(root).string() + "\n");
    // The chosen disc is written both to the project root and to the build folder.
    EXPECT_EQ(read_text(root / "disc.cfg"), disc + "\n");
    EXPECT_EQ(read_text(root / "build-release/disc.cfg"), disc + "\n");
}

TEST_F(CodegenRelaunch, WithoutTheGeneratedCodeNothingStarts) {
    knobs("rebuild", "0\n@nogen\n");
    const pid_t driver = start_rebuild_driver();
    // The driver ends with 0 even though the build will fail, since it starts the script and does
    // not wait for its result.
    ASSERT_EQ(reap(driver), 0) << read_text(dir() / "driver.err");
    ASSERT_TRUE(wait_for([&] {
        return fs::exists(log) && read_text(log).find("game.toml disagrees with GEN_MARKER") != std::string::npos;
    })) << (fs::exists(log) ? read_text(log) : "no log");
    EXPECT_NE(read_text(log).find("Build finished but the generated game code is missing:"), std::string::npos);
    // A program started by mistake gets a moment to write its file before the test looks for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(root / "rebuilt.args"));
}

TEST_F(CodegenRelaunch, PlainRestartsAndFailures) {
    const fs::path program = dir() / "restart me.sh";
    // Renamed into place once written: the test waits for the file and then reads it whole.
    const std::string args = (dir() / "restart.args").string();
    // The program prints one argument to a line, so a second or split argument would show in the
    // comparison below.
    write_text(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + ".part' && mv '" + args + ".part' '" + args + "'\n");
    fs::permissions(program, fs::perms(0755));
    state().wizard_bios_explicit = 1;
    // The old path in the file must give way to an empty line, because the state says that the
    // BIOS was chosen explicitly and the choice is the built-in one.
    write_text(root / "bios.cfg", "/old/bios.bin\n");
    struct Case {
        const char *what;
        std::string recorded;
        int status;
        std::string says;
    };
    const std::vector<Case> cases{
        {"nothing recorded", "", 1, "psxzorvek-codegen: relaunch requested but no path\n"},
        {"a program that is not there", (dir() / "gone").string(), 1,
         "psxzorvek-codegen: could not start " + (dir() / "gone").string() + ": "},
        {"a plain restart", program.string(), 0, "psxzorvek-codegen: relaunching " + program.string() + "\n"},
    };
    // Each case runs in a child of its own, so what it records or sets does not reach the next
    // case.
    for (const Case &c : cases) {
        const int status = in_driver(dir() / "driver.err", [&] {
            launcher_record_relaunch_exe(c.recorded.c_str());
            // With 0 the recorded path is started as a program, which the message shows: it says
            // relaunching and not that a helper is started.
            state().relaunch_is_helper = 0;
            psxzorvek_codegen_host_relaunch_or_exit("");
        });
        EXPECT_EQ(status, c.status) << c.what;
        // The text is searched for and not compared whole, as the failed start goes on with a
        // reason after the colon.
        EXPECT_NE(read_text(dir() / "driver.err").find(c.says), std::string::npos) << c.what << ": "
                                                                                  << read_text(dir() / "driver.err");
    }
    ASSERT_TRUE(wait_for([&] { return fs::exists(dir() / "restart.args"); }));
    EXPECT_EQ(read_text(dir() / "restart.args"), "--launcher\n");
    EXPECT_EQ(read_text(root / "bios.cfg"), "\n") << "the built-in BIOS stays chosen";
}

TEST(CodegenRelaunchRecord, AnswersOnlyWhatWasRecorded) {
    // Eight bytes hold seven characters and the closing zero, so /a/long/path comes back as
    // /a/long. The first contents show whether a refused call leaves the buffer alone.
    char out[8] = "keep";
    launcher_record_relaunch_exe(nullptr);
    EXPECT_EQ(zorvek_launcher_relaunch_exe(out, sizeof out), 0);
    EXPECT_STREQ(out, "keep");
    launcher_record_relaunch_exe("/a/long/path");
    // A path is recorded at this point, so these two refusals are due to the null buffer and to
    // the size of 0.
    EXPECT_EQ(zorvek_launcher_relaunch_exe(nullptr, 8), 0);
    EXPECT_EQ(zorvek_launcher_relaunch_exe(out, 0), 0);
    EXPECT_EQ(zorvek_launcher_relaunch_exe(out, sizeof out), 1);
    EXPECT_STREQ(out, "/a/long");
    launcher_record_relaunch_exe(nullptr);
}

}  // namespace
