// The deferred rebuild: the script against golden files and `sh -n`, the rebuild and FMV
// optimisation jobs, and the script run against the fake SDK in a project with awkward names.
#include <sys/wait.h>

#include "codegen_generate_support.h"

namespace {

using namespace codegen_test;
using codegen::state;

// Gives back the shell's own exit status, or -1 when psx_process_run reports that it could not run
// it; no shell status is negative, so the two cannot be mixed up. The argv entries point into
// args, which lives through the call, and the closing null ends the list.
int run_sh(const std::vector<std::string> &args) {
    std::vector<const char *> argv{"/bin/sh"};
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    PsxProcessResult r{};
    char err[256] = "";
    if (!psx_process_run(argv.data(), 120000, nullptr, &r, err, sizeof err)) return -1;
    return r.exit_code;
}

// A process id that is surely gone: a child reaped right away.
long gone_pid() {
    // The waitpid is what makes the id free: an ended child that nobody has reaped still holds its
    // process id, and a script probing that id would go on seeing a process.
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and the flush of stdio buffers that the child copied from the
    // test, so no output appears twice.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

class CodegenRebuild : public CodegenGenerateTest {
protected:
    // TOOLCHAIN_DIR names the folder above the pack, not the pack itself; the job test expects
    // TC_BIN to come out as mine/cmake-clang-v1/bin.
    void ready_toolchain() {
        make_pack(dir() / "mine/cmake-clang-v1", "1.0.15");
        ::setenv("TOOLCHAIN_DIR", (dir() / "mine").c_str(), 1);
    }
};

// Each input of the script is fixed here, down to process id 4242, so the text can be compared
// byte for byte with the golden files. The paths carry quotes, blanks, a percent sign and a dollar
// sign because those are what wrong quoting would break.
TEST_F(CodegenRebuild, ScriptMatchesGoldenFilesAndParses) {
    codegen::HostState &h = state();
    h.project_root = "/games/Skarn 'well' 100%";
    h.python = "/usr/bin/python3";
    h.cli_path = h.project_root + "/psxzorvek/psxzorvek_cli.py";
    h.game_toml = h.project_root + "/game.toml";
    h.build_dir = h.project_root + "/build-release";
    h.exe_path = h.build_dir + "/Skarnwell";
    h.toolchain_bin.clear();
    const std::string log = "/state/zorvek_deferred_rebuild.log";
    struct Case {
        bool pgo;
        const char *tc_bin, *golden;
    };
    // One case has no toolchain folder and no profile run; the other has both, with a blank and a
    // dollar sign in the folder's name.
    for (const Case &c : {Case{false, "", "zorvek_deferred_rebuild_plain.sh"},
                          Case{true, "/opt/tc $x/bin", "zorvek_deferred_rebuild_pgo.sh"}}) {
        h.toolchain_bin = c.tc_bin;
        const std::string text = codegen::deferred_rebuild_script(c.pgo, "/discs/it's $(x).cue", 4242, log);
        EXPECT_EQ(text, read_text(fs::path(CODEGEN_GOLDEN_DIR) / c.golden)) << c.golden;
        write_text(dir() / c.golden, text);
        // With -n the shell parses the script without running a command, so it does not matter
        // that these paths do not exist.
        EXPECT_EQ(run_sh({"-n", (dir() / c.golden).string()}), 0) << c.golden;
    }
}

TEST_F(CodegenRebuild, JobsCheckFirstThenPublishTheScript) {
    char out[512] = "", err[256] = "";
    // The readiness check comes first: with ready at 0 the job returns 0 and leaves its reason in
    // err.
    state().ready = 0;
    EXPECT_EQ(host_rebuild_game("", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "CMake build environment is not available.");
    state().ready = 1;
    make_project(root, true);
    // The host is ready now, so the refusal can come from the disc image, which does not exist.
    EXPECT_EQ(host_pgo_optimize((dir() / "none.cue").c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Select a playable disc image before optimizing FMV.");
    // Neither refusal may leave a script behind.
    EXPECT_FALSE(fs::exists(root / "build-release/zorvek_deferred_rebuild.sh"));

    ready_toolchain();
    // The captured text is dropped. The result is asserted after the capture has ended, since a
    // failed ASSERT_EQ returns from the test and would leave standard error captured.
    testing::internal::CaptureStderr();
    const int ok = host_rebuild_game("", out, sizeof out, err, sizeof err, nullptr, nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(ok, 1) << err;
    const fs::path script = root / "build-release/zorvek_deferred_rebuild.sh";
    EXPECT_EQ(std::string(out), script.string());
    EXPECT_EQ(state().relaunch_is_helper, 1);
    EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms(0755));
    const std::string text = read_text(script);
    // The job ran inside the test process, so the parent that the script waits for is the test
    // itself.
    EXPECT_NE(text.find("PARENT_PID='" + std::to_string(::getpid()) + "'\n"), std::string::npos);
    EXPECT_NE(text.find("TC_BIN='" + (dir() / "mine/cmake-clang-v1/bin").string() + "'\n"), std::string::npos);
    EXPECT_NE(text.find("--no-pgo"), std::string::npos);
}

TEST_F(CodegenRebuild, ScriptBuildsAndStartsTheRebuiltProgramInAnAwkwardRoot) {
    use_root(dir() / "it's 100% $HOME here");
    make_project(root, true);
    // make_project has already written files here; overwrite_existing lets the copy replace those
    // of the same name, where a plain copy would throw.
    fs::copy(FAKE_SDK_DIR, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    state().python = PSX_PYTHON3;
    const fs::path log = dir() / "rebuild.log";
    write_text(root / "build-release/zorvek_deferred_rebuild.sh",
               codegen::deferred_rebuild_script(false, "", gone_pid(), log.string()));
    ASSERT_EQ(run_sh({(root / "build-release/zorvek_deferred_rebuild.sh").string()}), 0) << read_text(log);
    // Arguments are split at NUL bytes, so the blanks in the root show up inside one argument and
    // a badly quoted path would show up as several.
    EXPECT_EQ(split_nul(read_text(root / "fake_sdk_ensure-toolchain.args")),
              (std::vector<std::string>{"ensure-toolchain", "--project-root", root.string()}));
    EXPECT_EQ(split_nul(read_text(root / "fake_sdk_rebuild.args")),
              (std::vector<std::string>{"rebuild", "--project-root", root.string(), "--config",
                                        (root / "game.toml").string(), "--build-dir", (root / "build-release").string(),
                                        "--target", "psx-runtime", "--exe-basename", "Skarnwell", "--no-pgo",
                                        "--prune-after", "build-intermediates"}));
    EXPECT_EQ(read_text(root / "rebuilt.args"), "--launcher\n") << "the published name's program";
    // The resolved path is compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(read_text(root / "rebuilt.cwd"), fs::canonical(root).string() + "\n");
    // Searching backwards from position 0 can match at the very start alone, so this text must be
    // the log's first line.
    EXPECT_EQ(read_text(log).rfind("Skarnwell - rebuilding\n", 0), 0u);

    // The build loses the generated code: nothing starts, the log says why, status 1.
    fs::remove(root / "rebuilt.args");
    // The fake rebuild still reports status 0, so the script has to look for the generated file
    // itself.
    knobs("rebuild", "0\n@nogen\n");
    EXPECT_EQ(run_sh({(root / "build-release/zorvek_deferred_rebuild.sh").string()}), 1);
    EXPECT_FALSE(fs::exists(root / "rebuilt.args"));
    EXPECT_NE(read_text(log).find("Build finished but the generated game code is missing:\n  " +
                                  (root / "generated/ZKRN_418.05_dispatch.cpp").string() + "\n"),
              std::string::npos);

    // This failure ends with status 1 just as the one before did, so it is the log text that tells
    // which step stopped the run.
    knobs("ensure-toolchain", "1\n");
    EXPECT_EQ(run_sh({(root / "build-release/zorvek_deferred_rebuild.sh").string()}), 1);
    EXPECT_NE(read_text(log).find("Toolchain missing. Download cmake-clang-v1 or set\n"), std::string::npos);
}

}  // namespace
