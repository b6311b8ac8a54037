// Autocompile with the script compiler: a run whose modules are prepared off the main thread and
// committed one per poll, runs that fail in each way the child can fail them, the retry delays on
// a fake clock with the report after the third failure, a hung run ended by shutdown, the child's
// environment, the status object, the command limit and the result-line grammar.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "autocompile.h"
#include "capture_test_util.h"
#include "overlay_fixture.h"
#include "overlay_loader.h"

namespace fs = std::filesystem;

namespace {

// Stands still unless a test moves it, so the real time a run takes does not eat into a retry
// delay.
uint64_t s_now = 0;
uint64_t fake_now() { return s_now; }

std::string tier_rel(const OvCache &cache, const fs::path &tier) { return fs::relative(tier, cache.root()).string(); }

// The static buffer is overwritten by each call, but the caller gets its own copy as a string.
std::string status() {
    static char buf[16384];
    autocompile_status_json(buf, sizeof buf);
    return buf;
}

// Reads the number after the first "key":, or gives -999 when the key is missing, a value no check
// expects. The +3 skips two quotes and the colon. The leading quote is part of the search, so
// "fails" does not match inside "consecutive_fails".
int status_int(const std::string &s, const std::string &key) {
    const size_t at = s.find("\"" + key + "\":");
    return at == std::string::npos ? -999 : std::atoi(s.c_str() + at + key.size() + 3);
}

// Gives each test a booted CPU, its own shard cache and an empty capture store. The autocompile
// state is global, so it is reset on both sides of a test, and the clock with it.
class Autocompile : public ::testing::Test {
protected:
    void SetUp() override {
        autocompile_reset_for_test();
        autocompile_set_clock_for_test(nullptr);
        ov_boot(&cpu);
        ov_init(cache);
        tier = cache.tier("gcc");
        cache.tier("gcc", "seg-KSEG1");
        store = dir.write("store/overlay_captures.json", "[\n\n]\n");
    }
    void TearDown() override {
        autocompile_reset_for_test();
        autocompile_set_clock_for_test(nullptr);
    }

    // Builds the shell command: script, mode, fixture folder, tier path relative to the cache
    // root. The quotes keep paths with spaces in one piece; mode is not quoted and must be a
    // single word.
    void configure(const std::string &mode) {
        const std::string cmd = "sh '" + std::string(FAKE_COMPILER) + "' " + mode + " '" + OVERLAY_FIXTURE_DIR + "' '" +
                                tier_rel(cache, tier) + "'";
        autocompile_configure(cmd.c_str(), nullptr);
        autocompile_set_cache_paths(cache.root().c_str(), store.c_str());
    }

    // Polls once a millisecond until the run is over; the registered count after each poll.
    std::vector<int> run_to_end() {
        std::vector<int> seen;
        for (int i = 0; i < 30000 && autocompile_busy(); i++) {
            autocompile_poll_main();
            seen.push_back(overlay_loader_registered_count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(autocompile_busy()) << status();
        return seen;
    }

    CPUState cpu{};
    OvCache cache;
    PsxTempDir dir;
    fs::path tier, store;
};

TEST_F(Autocompile, ScriptRunCommitsItsModulesOnePerPoll) {
    configure("ok");
    EXPECT_EQ(autocompile_configured(), 1);
    ASSERT_EQ(autocompile_request(), 1);
    EXPECT_EQ(autocompile_request(), 0) << "one run at a time";
    const std::vector<int> seen = run_to_end();
    int last = 0;
    for (int count : seen) {
        // One module registers kOvFunctions functions. A larger jump between two polls would mean
        // that two modules were committed in one.
        EXPECT_LE(count - last, kOvFunctions) << "at most one module per poll";
        last = count;
    }
    EXPECT_EQ(overlay_loader_registered_count(), 2 * kOvFunctions);
    const std::string s = status();
    EXPECT_TRUE(cap_json_ok(s)) << s;
    EXPECT_NE(s.find("\"state\":\"idle\",\"runs\":1,\"fails\":0,"), std::string::npos) << s;
    EXPECT_EQ(status_int(s, "shard_ok"), 2);
    EXPECT_EQ(status_int(s, "publish_prepare_count"), 2);
    // Two modules were prepared, yet never more than one stood ready: the next one waits for the
    // commit of the one before.
    EXPECT_EQ(status_int(s, "publish_ready_highwater"), 1);
    EXPECT_EQ(status_int(s, "last_exit"), 0);
    EXPECT_EQ(status_int(s, "rescans"), 3) << "two commits and the run's end";
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
}

TEST_F(Autocompile, TheChildGetsItsOwnEnvironment) {
    // A value the child must not inherit; the block below has to show the cache's own tmp folder
    // in its place.
    setenv("TMPDIR", "/elsewhere", 1);
    configure("env");
    ASSERT_EQ(autocompile_request(), 1);
    run_to_end();
    unsetenv("TMPDIR");
    const std::string s = status();
    const std::string tmp = (cache.root() / "tmp").string();
    // In the order of the child's environment block: sorted by name.
    const std::string want = "PSX_OVERLAY_ARCH_ABI=linux-x64\\nPSX_OVERLAY_CACHE_DIR=" + cache.root().string() +
                             "\\nPSX_OVERLAY_CAPTURES=" + store.string() +
                             "\\nPSX_OVERLAY_FLAVOR=0\\nPSX_OVERLAY_LIVE_AUTOCOMPILE=1\\nTEMP=" + tmp + "\\nTMP=" + tmp +
                             "\\nTMPDIR=" + tmp + "\\n";
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n" << s;
    EXPECT_EQ(s.find("/elsewhere"), std::string::npos);
    EXPECT_EQ(getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr) << "nothing is set in the runtime's own environment";
    EXPECT_TRUE(fs::is_directory(tmp));
}

struct FailCase {
    const char *mode;
    const char *field;   // a status counter the failure moves
    int value;
};

// Adds a parameter to the fixture above; SetUp runs anew for each mode, so the counters start from
// 0.
class AutocompileFails : public Autocompile, public ::testing::WithParamInterface<FailCase> {};

TEST_P(AutocompileFails, TheRunFailsAndTheOverlayStaysInterpreted) {
    const FailCase &c = GetParam();
    configure(c.mode);
    ASSERT_EQ(autocompile_request(), 1);
    run_to_end();
    const std::string s = status();
    EXPECT_EQ(status_int(s, "fails"), 1) << s;
    EXPECT_EQ(status_int(s, "consecutive_fails"), 1);
    EXPECT_EQ(status_int(s, c.field), c.value) << s;
    // For these two modes the run counts as failed, but nothing is claimed about how many
    // functions were registered. In the others no function may be registered.
    if (std::string(c.mode) != "failed" && std::string(c.mode) != "unterminated") {
        EXPECT_EQ(overlay_loader_registered_count(), 0) << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AutocompileFails,
                         ::testing::Values(FailCase{"unterminated", "shard_result_seen", 1},
                                           FailCase{"exit1", "last_exit", 1},
                                           FailCase{"failed", "shard_fail_total", 1},
                                           FailCase{"outside", "publish_prepare_giveup", 1},
                                           FailCase{"corrupt", "publish_prepare_retry", 2}),
                         [](const auto &info) { return std::string(info.param.mode); });

TEST_F(Autocompile, FailedRunsWaitLongerAndTheThirdIsReported) {
    autocompile_set_clock_for_test(fake_now);
    s_now = 1000000;
    configure("exit1");
    // The delay doubles with each failure in a row, from 1000 ms to 16000 ms after the fifth.
    const uint64_t waits[] = {1000, 2000, 4000, 8000, 16000};
    std::string out;
    for (int run = 0; run < 5; run++) {
        // The warning is printed during the third run, so only that run's output is captured.
        if (run == 2) testing::internal::CaptureStdout();
        ASSERT_EQ(autocompile_request(), 1) << run;
        run_to_end();
        if (run == 2) out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status_int(status(), "retry_ms"), (int)waits[run]);
        // One millisecond short is refused and the full wait is accepted at the top of the next
        // round: after the first run 1000999 is too early and 1001000 is not. The refused request
        // does not lengthen the wait.
        s_now += waits[run] - 1;
        EXPECT_EQ(autocompile_request(), 0) << "still waiting after run " << run;
        s_now += 1;
    }
    const char *reason = autocompile_degraded_reason();
    ASSERT_NE(reason, nullptr);
    // rfind from position 0 tests for a prefix. Five runs have failed by now, but the reason still
    // names three: it keeps the text of the third failure.
    EXPECT_EQ(std::string(reason).rfind("overlay autocompile failed 3 consecutive runs (last exit 1); nothing is being "
                                        "compiled to native code",
                                        0),
              0u)
        << reason;
    EXPECT_NE(out.find("psxzorvek: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 1).\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  Last compiler output:\nfake_compiler: broken on purpose\n"), std::string::npos) << out;
}

TEST_F(Autocompile, ShutdownEndsAHungRunWithItsWholeGroup) {
    configure("hang");
    ASSERT_EQ(autocompile_request(), 1);
    // Waits for the script's own output, which proves that the child is up and hanging before it
    // is ended. Nothing polls here, so output reaches the status without the main thread's help.
    for (int i = 0; i < 60000 && status().find("hanging") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The child's group: the shell leads it, so its id is the shell's pid, the first child of ours.
    const std::string s = status();
    ASSERT_NE(s.find("hanging"), std::string::npos) << s;
    pid_t group = 0;
    for (int i = 0; i < 5000 && !group; i++) {
        // Linux lists here the children started by this very thread. The list may still be empty
        // or unreadable, so it is read again until a pid turns up.
        std::ifstream stat("/proc/self/task/" + std::to_string(gettid()) + "/children");
        stat >> group;
    }
    // Needed before the kill below: with 0 it would address the test's own process group, which
    // exists in any case.
    ASSERT_GT(group, 0);
    // A negative id means the whole group, and signal 0 is not delivered: it only asks whether the
    // group exists.
    EXPECT_EQ(kill(-group, 0), 0);
    // The return value tells what was going on when shutdown was called; afterwards nothing is
    // busy.
    EXPECT_EQ(autocompile_shutdown(), AUTOCOMPILE_RUNNING);
    // The killed grandchild, reparented, may stay a zombie of the group for a while on a loaded
    // machine, until it is reaped.
    int gone = 0;
    for (int i = 0; i < 30000 && !gone; i++) {
        errno = 0;
        // Only ESRCH means that the group is empty. Another error, such as a missing permission,
        // would mean that processes are still there.
        gone = kill(-group, 0) == -1 && errno == ESRCH;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(gone) << "no process of the group is left";
    EXPECT_EQ(autocompile_busy(), 0);
}

TEST(AutocompileConfig, CommandLimitInterpreterAndToolchainHash) {
    autocompile_reset_for_test();
    // "true" and the padding make exactly AUTOCOMPILE_COMMAND_MAX characters, which is still
    // accepted. One more space and the command is refused whole, not cut short, and without a
    // degraded reason.
    const std::string longest = "true" + std::string(AUTOCOMPILE_COMMAND_MAX - 4, ' ');
    autocompile_configure(longest.c_str(), nullptr);
    EXPECT_EQ(autocompile_configured(), 1);
    autocompile_configure((longest + " ").c_str(), nullptr);
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);

    // A missing interpreter is the reason; its two-byte character comes out as two escapes.
    autocompile_configure("\"caf\xC3\xA9-missing\" --x", nullptr);
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    static char buf[8192];
    autocompile_status_json(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"degraded\":1,\"degraded_reason\":\"overlay autocompile interpreter \\\"caf\\u00c3\\u00a9-missing\\\" does not resolve on PATH;"),
              std::string::npos)
        << buf;
    EXPECT_TRUE(cap_json_ok(buf));

    // Clears the reason above; otherwise the check for a null reason after the matching hash would
    // fail.
    autocompile_reset_for_test();
    PsxTempDir inc;
    inc.write("overlay_codegen_hash.h", "#pragma once\n#define PSX_OVERLAY_CODEGEN_HASH 0x3d3adb8c\n");
    // The hashes are compared as numbers, so the lower-case digits in the header match. A match
    // returns 1 and leaves no reason; a different value returns 0 and names both hashes.
    EXPECT_EQ(autocompile_check_toolchain_hash(inc.path().c_str(), 0x3D3ADB8Cu), 1);
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(autocompile_check_toolchain_hash(inc.path().c_str(), 0x12345678u), 0);
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("names codegen hash 0x3d3adb8c but this runtime was built with 0x12345678"),
              std::string::npos);

    // A --recompiler that is not there.
    autocompile_reset_for_test();
    // A relative recompiler path is resolved against the folder given as second argument. sh
    // itself is found, so the reason can only be about the recompiler.
    autocompile_configure("sh x.py --recompiler=missing/psxzorvek-game", inc.path().c_str());
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("--recompiler \"missing/psxzorvek-game\" does not exist (resolved to \"" +
                                                              inc.path().string() + "/missing/psxzorvek-game\")"),
              std::string::npos)
        << autocompile_degraded_reason();
    autocompile_reset_for_test();
}

// The three numbers count only when result is true.
struct LineCase {
    const char *line;
    bool result;
    unsigned ok, failed, skipped;
};

TEST(AutocompileResultLine, Grammar) {
    // The marker must open the line and all three counts must follow. Blanks between the parts may
    // be missing, as in ok=1failed=2, or stand after the equals sign. Behind the counts only white
    // space or complete name=number pairs are accepted, so "done", "n=" and "=5" each spoil the
    // line.
    const LineCase cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2", true, 3, 1, 2},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=0 elapsed_ms=120 cache_hits=7", true, 3, 0, 0},
        {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0\t\r", true, 1, 0, 0},
        {"PSX_SHARD_RESULTok=1failed=2skipped=3", true, 1, 2, 3},
        {"PSX_SHARD_RESULT ok= 4 failed= 5 skipped= 6", true, 4, 5, 6},
        {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 done", false, 0, 0, 0},
        {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 n=", false, 0, 0, 0},
        {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 =5", false, 0, 0, 0},
        {"PSX_SHARD_RESULT ok=1 failed=0", false, 0, 0, 0},
        {"done: PSX_SHARD_RESULT ok=1 failed=0 skipped=0", false, 0, 0, 0},
        {"PSX_SHARD_RESULT ok=x failed=0 skipped=0", false, 0, 0, 0},
    };
    for (const LineCase &c : cases) {
        // 99 appears in no case, so an accepted line that leaves an output unset fails the
        // comparison.
        unsigned ok = 99, failed = 99, skipped = 99;
        EXPECT_EQ(autocompile_result_line(c.line, &ok, &failed, &skipped), c.result) << c.line;
        if (!c.result) continue;
        EXPECT_EQ(ok, c.ok) << c.line;
        EXPECT_EQ(failed, c.failed) << c.line;
        EXPECT_EQ(skipped, c.skipped) << c.line;
    }
}

}  // namespace
