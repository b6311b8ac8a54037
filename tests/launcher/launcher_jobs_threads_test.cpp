// The launcher's worker with latch-held fake callbacks: one job at a time, progress under the
// lock, the results and follow-ups the poll brings back, a worker outliving its launcher, the BIOS
// jobs, and one run of the host's real disc converter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "disc_verdict.h"
#include "launcher_bios.h"
#include "launcher_fakes.h"
#include "launcher_game_file.h"
#include "launcher_jobs.h"
#include "launcher_model.h"

namespace fs = std::filesystem;

namespace {

// What the fake callbacks do: the n-th call waits at gates[n] (when set), then answers. Every
// field is set before the job starts.
struct FakeWork {
    // The latches belong to the test that sets them. A null entry lets its call through at once.
    std::latch *gates[4] = {};
    // Raised on the worker's thread while the test's thread reads it, hence atomic.
    std::atomic<int> calls{0};
    int ok = 1;
    std::string output;  // written to the output path
    std::string error;
};
// The callbacks are plain functions and their last argument is the job, so they reach the test's
// settings through this pointer. SetUp points it at the fixture's record; TearDown clears it.
FakeWork *g_work;

int fake_job(const char *, char *out, size_t out_size, char *err, size_t err_size, ZorvekLauncherProgress, void *) {
    // The count goes up before the wait, so a test that reads 2 knows the second call has been
    // entered even while its latch holds it. A fifth or later call does not wait.
    const int n = g_work->calls++;
    if (n < 4 && g_work->gates[n]) g_work->gates[n]->wait();
    std::snprintf(out, out_size, "%s", g_work->output.c_str());
    std::snprintf(err, err_size, "%s", g_work->error.c_str());
    return g_work->ok;
}

// Reports twice, each time waiting for the test to poll.
std::latch *g_reported[2], *g_go_on[2];
// A handshake in two rounds: report, tell the test, wait for its permission. The test can so poll
// between the reports and see each one alone. It returns success but leaves the output path
// unwritten.
int staged_job(const char *, char *, size_t, char *, size_t, ZorvekLauncherProgress progress, void *job) {
    progress(job, 0.25f, "Quarter");
    g_reported[0]->count_down();
    g_go_on[0]->wait();
    progress(job, -1.0f, "Still going");
    g_reported[1]->count_down();
    g_go_on[1]->wait();
    return 1;  // with no output path: a failure
}

// A BIOS preparation has no output path, so fake_job writes into a small scratch buffer, cut to
// its size. The gates, the call count and the answer are shared with the other jobs.
int fake_bios_prepare(const char *bios, char *err, size_t err_size, ZorvekLauncherProgress progress, void *job) {
    char out[8];
    return fake_job(bios, out, sizeof out, err, err_size, progress, job);
}

// Judges by the file's name alone: an empty path is the built-in BIOS and usable, "good.bin" is
// usable, "retail.bin" is not usable but can be prepared. The return value is 1 in each case; the
// verdict is in the record.
int fake_verify(const char *path, ZorvekLauncherCBiosVerify *v) {
    const std::string name = fs::path(path).filename().string();
    v->usable = !*path || name.rfind("good", 0) == 0;
    v->builtin = !*path;
    v->needs_prepare = name.rfind("retail", 0) == 0;
    return 1;
}

// Polls until m's job has ended (or a minute passed: a loaded machine is slow, a hang is not).
void finish(LauncherModel *m) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m->job_running && std::chrono::steady_clock::now() < until) {
        // Polling is what brings the worker's result into the model, so a loop that merely slept
        // would see job_running stay at 1.
        launcher_model_poll_prepare_disc(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A failed ASSERT leaves this function only; the calling test carries on with its own checks.
    ASSERT_EQ(m->job_running, 0) << "the job did not end";
}

// Waits for the worker's last act, so that the next test starts with a free record.
void wait_idle() {
    // This asks about the worker's shared record, not a model's job_running: a worker may still be
    // busy when no model is left to poll it, and a start made then is refused.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (lm_job_busy_for_test() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(lm_job_busy_for_test(), 0);
}

class LauncherJobs : public ::testing::Test {
protected:
    // Tests and derived fixtures change m_info after this and before they build a model from it.
    void SetUp() override {
        g_work = &m_work;
        m_game = m_box.dir.write("game.cue", "cue").string();
        m_info.system_name = "PLAYSTATION";
        m_info.setup_host_present = 1;
        m_info.generate = fake_job;
        m_info.rebuild = fake_job;
    }
    void TearDown() override {
        // The worker reads g_work, so the pointer may be cleared only when the worker is done with
        // it.
        wait_idle();
        g_work = nullptr;
    }
    LauncherSandbox m_box;
    FakeWork m_work;
    std::string m_game;
    ZorvekLauncherCGameInfo m_info{};
};

TEST_F(LauncherJobs, OneJobAtATime) {
    std::latch gate(1);
    m_work.gates[0] = &gate;
    m_work.output = m_game;
    auto m = launcher_test_model(m_info);
    auto other = launcher_test_model(m_info);
    launcher_model_start_prepare_disc(m.get(), m_game.c_str());
    ASSERT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->job_status, "Preparing disc image…");
    EXPECT_STREQ(m->job_title, "");
    EXPECT_EQ(m->job_progress, -1.0f);
    // The first job is held at its latch here, so both starts meet a running job. The call count
    // of 1 at the end shows that neither reached a callback.
    launcher_model_start_prepare_disc(m.get(), m_game.c_str());
    launcher_model_start_rebuild(m.get());
    // Another model's poll leaves the job alone, and its own start is refused.
    other->job_running = 1;
    launcher_model_poll_prepare_disc(other.get());
    EXPECT_EQ(other->job_running, 1);
    // The flag was set by hand to give the poll something to clear. It goes back to 0 so that the
    // refusal below comes from the other model's job and not from this flag.
    other->job_running = 0;
    launcher_model_start_prepare_disc(other.get(), m_game.c_str());
    EXPECT_EQ(other->job_running, 0);
    gate.count_down();
    finish(m.get());
    EXPECT_EQ(m_work.calls.load(), 1) << "the second starts did nothing";
    EXPECT_STREQ(m->job_status, "Disc ready.");
    EXPECT_EQ(m->disc_prepared, 1);
    EXPECT_EQ(launcher_model_rom_path(m.get()), m_game);
}

TEST_F(LauncherJobs, NegativeFractionKeepsTheProgressAndTakesTheText) {
    std::latch reported0(1), reported1(1), go0(1), go1(1);
    g_reported[0] = &reported0;
    g_reported[1] = &reported1;
    g_go_on[0] = &go0;
    g_go_on[1] = &go1;
    m_info.generate = staged_job;
    auto m = launcher_test_model(m_info);
    launcher_model_start_prepare_disc(m.get(), m_game.c_str());
    // Waiting for the report before polling makes the result certain: the worker has stored 0.25
    // and now stands at go0, so the poll can see neither an older nor a newer state.
    reported0.wait();
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_EQ(m->job_progress, 0.25f);
    EXPECT_STREQ(m->job_status, "Quarter");
    go0.count_down();
    reported1.wait();
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_EQ(m->job_progress, 0.25f);
    EXPECT_STREQ(m->job_status, "Still going");
    EXPECT_EQ(m->job_running, 1);
    // A report with no job behind it, made while the real job still runs; the real job must end as
    // it would have without it.
    prep_progress_cb(nullptr, 0.9f, "ignored");
    go1.count_down();
    finish(m.get());
    EXPECT_STREQ(m->job_message, "Disc prepare failed.") << "success without an output path";
    EXPECT_STREQ(m->job_status, "");
}

TEST_F(LauncherJobs, PrepareChainsARebuildWithTheSourcesReadyText) {
    std::latch hold_rebuild(1);
    // The prepare is call 0 and runs through; the rebuild chained to it is call 1 and stops here,
    // which leaves time to read the status between the two.
    m_work.gates[1] = &hold_rebuild;
    m_work.output = m_game;
    m_info.rebuild_after_prepare = 1;
    auto m = launcher_test_model(m_info);
    launcher_model_start_prepare_disc(m.get(), m_game.c_str());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // finish() would wait for the end of both jobs, which the latch prevents. The loop must poll,
    // since the poll starts the rebuild. That poll runs on this thread, so by the time two calls
    // are seen here its status text is set.
    while (m_work.calls.load() < 2 && std::chrono::steady_clock::now() < until) {
        launcher_model_poll_prepare_disc(m.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->job_status, "Sources ready — starting build…");
    hold_rebuild.count_down();
    finish(m.get());
    EXPECT_STREQ(m->job_status, "Build complete.");
    EXPECT_EQ(m->rebuilt_exe_path, m_game);
    // A finished build alone does not ask the launcher to close; with restart_after_build, as in
    // the next test, the result becomes 3.
    EXPECT_EQ(m->result, 0);
}

TEST_F(LauncherJobs, RebuildWithRestartRelaunches) {
    m_work.output = m_game;
    m_info.restart_after_build = 1;
    auto m = launcher_test_model(m_info);
    launcher_model_set_rom(m.get(), m_game.c_str());
    launcher_model_start_rebuild(m.get());
    EXPECT_STREQ(m->job_status, "Building game…");
    finish(m.get());
    EXPECT_STREQ(m->job_status, "Build complete — restarting…");
    EXPECT_EQ(m->result, 3);
}

TEST_F(LauncherJobs, MissingCallbackFailsWithItsText) {
    m_info.rebuild = nullptr;
    auto m = launcher_test_model(m_info);
    LauncherJobRequest req{};
    req.kind = LAUNCHER_JOB_REBUILD;
    req.input = m_game.c_str();
    // Goes straight to the start function under the model's own ones. The start itself succeeds
    // with 1 even without a callback; the failure arrives through the poll, as a job message.
    ASSERT_EQ(lm_job_start(m.get(), req, "", "Building game…"), 1);
    finish(m.get());
    EXPECT_STREQ(m->job_message, "No rebuild callback.");
}

// An FMV optimisation asked for from the settings page: the model's status message says it
// started, then how it ended; a rebuild leaves the message alone.
struct StatusCase {
    const char *name;
    int kind;  // LAUNCHER_JOB_PGO or LAUNCHER_JOB_FMV_TIMING
    int ok;
    const char *error;
    const char *started, *ended;
};
class OptimisationStatus : public LauncherJobs, public ::testing::WithParamInterface<StatusCase> {};

// The latch holds the job between the two messages. The accept functions of the two confirmations
// start the job themselves, so no start call is needed here.
TEST_P(OptimisationStatus, StartedThenEnded) {
    const StatusCase &c = GetParam();
    std::latch gate(1);
    m_work.gates[0] = &gate;
    m_work.ok = c.ok;
    // A failing row leaves the output empty, so that the failure comes from the answer and its
    // text, as it would from a host that built nothing.
    m_work.output = c.ok ? m_game : "";
    m_work.error = c.error;
    (c.kind == LAUNCHER_JOB_PGO ? m_info.pgo : m_info.fmv_timing) = fake_job;
    auto m = launcher_test_model(m_info);
    launcher_model_set_rom(m.get(), m_game.c_str());
    if (c.kind == LAUNCHER_JOB_PGO)
        launcher_model_pgo_confirm_accept(m.get());
    else
        launcher_model_fmv_timing_confirm_accept(m.get());
    ASSERT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->status_message, c.started);
    gate.count_down();
    finish(m.get());
    EXPECT_STREQ(m->status_message, c.ended);
    // A marker that no job writes, so any message set by the rebuild would show. The rebuild
    // answers with the row's own ok value, so the failing rows cover a failed rebuild as well.
    std::snprintf(m->status_message, sizeof m->status_message, "%s", "kept");
    m_work.gates[0] = nullptr;
    launcher_model_start_rebuild(m.get());
    finish(m.get());
    EXPECT_STREQ(m->status_message, "kept");
}
// With an empty error the ending is the general failure text; an error given by the callback is
// shown in its place. The first field also becomes the test's name, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, OptimisationStatus,
    ::testing::Values(StatusCase{"PgoDone", LAUNCHER_JOB_PGO, 1, "", "Optimizing FMV (instrument → train → rebuild)…",
                                 "FMV optimize complete."},
                      StatusCase{"PgoFailed", LAUNCHER_JOB_PGO, 0, "",
                                 "Optimizing FMV (instrument → train → rebuild)…", "FMV optimize failed."},
                      StatusCase{"PgoFailedWithItsText", LAUNCHER_JOB_PGO, 0, "Training run crashed.",
                                 "Optimizing FMV (instrument → train → rebuild)…", "Training run crashed."},
                      StatusCase{"TimingDone", LAUNCHER_JOB_FMV_TIMING, 1, "", "Regenerating sources and rebuilding…",
                                 "FMV timing applied."}),
    [](const auto &i) { return std::string(i.param.name); });

// A worker of an earlier launcher still running when the next launcher's model starts a job.
TEST_F(LauncherJobs, WorkerOutlivingItsLauncherRefusesTheNextStart) {
    std::latch gate(1);
    m_work.gates[0] = &gate;
    m_work.output = m_game;
    auto first = launcher_test_model(m_info);
    launcher_model_start_prepare_disc(first.get(), m_game.c_str());
    ASSERT_EQ(first->job_running, 1);
    // The model goes while its worker stands at the latch. The worker keeps its record, which is
    // shared by the models of this process.
    first.reset();  // the launcher closed without taking the result
    auto next = launcher_test_model(m_info);
    launcher_model_start_prepare_disc(next.get(), m_game.c_str());
    EXPECT_EQ(next->job_running, 0) << "refused while the earlier worker writes the record";
    gate.count_down();
    // Nobody polls for the first job's result, yet the record becomes free once the worker ends,
    // and the same model can then start.
    wait_idle();
    launcher_model_start_prepare_disc(next.get(), m_game.c_str());
    EXPECT_EQ(next->job_running, 1);
    finish(next.get());
    // One call from the closed launcher's job and one from the second try; the refused start made
    // none.
    EXPECT_EQ(m_work.calls.load(), 2);
    EXPECT_STREQ(next->job_status, "Disc ready.");
}

// The setup's toolchain step: what the ensure step starts (kind 2 with its mode, title and
// status) or answers at once, from the host's offer and the player's choices.
std::atomic<int> g_ensure_mode{-1};
// A plain string written on the worker, so the test reads it after finish(). A null path is kept
// as "(null)" to tell it from an empty one.
std::string g_ensure_zip;
int g_toolchain_is_ready, g_toolchain_has_update;
int fake_ensure(int mode, const char *zip, char *, size_t, ZorvekLauncherProgress, void *) {
    g_ensure_zip = zip ? zip : "(null)";
    g_ensure_mode = mode;
    return 1;
}
int fake_toolchain_ready() { return g_toolchain_is_ready; }
// Both version texts are filled in whatever the answer is; the return value alone says whether
// there is an update.
int fake_toolchain_update(char *current, size_t current_size, char *latest, size_t latest_size) {
    std::snprintf(current, current_size, "1.0.15");
    std::snprintf(latest, latest_size, "1.0.16");
    return g_toolchain_has_update;
}

TEST_F(LauncherJobs, EnsureToolchainStartsTheStepsJobOrAnswersAtOnce) {
    // ensure says whether the callback is set at all, keep is the player's wish to stay with the
    // current tools, and automatic allows the download. mode is what the callback must receive.
    struct Row {
        const char *name;
        int step, ensure, ready, update, keep, automatic;
        const char *archive;
        int mode;  // -1: no job
        const char *title, *status, *message;
    };
    // The rows differ in few values, so each shows what decides. Ready with an update and keep 1
    // uses the present tools; keep 0 starts mode 2. Not ready with automatic 1 starts mode 1; with
    // automatic 0 it takes a zip path for mode 0, or asks for one when the path is empty.
    const Row rows[] = {
        {"no toolchain step", 0, 1, 0, 0, 0, 1, "", -1, "", "", ""},
        {"ready, no update", 1, 1, 1, 0, 0, 1, "", -1, "", "Using existing portable toolchain.", ""},
        {"ready, update kept", 1, 1, 1, 1, 1, 1, "", -1, "", "Using existing portable toolchain.", ""},
        {"no ensure callback", 1, 0, 0, 0, 0, 1, "", -1, "", "", "Toolchain install is not available in this build."},
        {"download", 1, 1, 0, 0, 0, 1, "", 1, "Installing build tools…", "Downloading portable cmake/clang…", ""},
        {"update", 1, 1, 1, 1, 0, 1, "", 2, "Updating build tools…", "Downloading toolchain update…", ""},
        {"from a zip", 1, 1, 0, 0, 0, 0, "/packs/t.zip", 0, "Installing build tools…", "Installing toolchain from zip…",
         ""},
        {"nothing to install from", 1, 1, 0, 0, 0, 0, "", -1, "", "",
         "Select a cmake-clang-v1 toolchain zip, or enable automatic download."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Reset for each row, or the mode of an earlier row could pass for this one's.
        g_ensure_mode = -1;
        g_toolchain_is_ready = r.ready;
        g_toolchain_has_update = r.update;
        ZorvekLauncherCGameInfo info = m_info;
        info.toolchain_step = r.step;
        info.toolchain_ready = fake_toolchain_ready;
        info.toolchain_update = fake_toolchain_update;
        info.ensure_toolchain = r.ensure ? fake_ensure : nullptr;
        auto m = launcher_test_model(info);
        m->toolchain_keep_current = (uint8_t)r.keep;
        m->toolchain_auto_download = (uint8_t)r.automatic;
        std::snprintf(m->toolchain_archive_path, sizeof m->toolchain_archive_path, "%s", r.archive);
        // Clears what building the model may have written, so an empty text in the table means
        // that this call wrote nothing.
        m->job_status[0] = m->job_message[0] = 0;
        launcher_model_start_ensure_toolchain(m.get());
        EXPECT_EQ(m->job_running, r.mode >= 0 ? 1 : 0);
        EXPECT_STREQ(m->job_title, r.title);
        EXPECT_STREQ(m->job_status, r.status);
        EXPECT_STREQ(m->job_message, r.message);
        if (r.mode < 0) {
            // Without a job, an empty message means that the step is over, either skipped or
            // already satisfied. A message means that the player must act first.
            if (!r.message[0]) {
                EXPECT_EQ(m->toolchain_step_done, 1);
            }
            continue;
        }
        launcher_model_start_ensure_toolchain(m.get());  // a second start while it runs does nothing
        finish(m.get());
        EXPECT_EQ(g_ensure_mode.load(), r.mode);
        EXPECT_EQ(g_ensure_zip, r.mode == 0 ? r.archive : "(null)");
        EXPECT_STREQ(m->job_status, "Build tools ready — continue with BIOS and disc.");
        EXPECT_EQ(m->toolchain_ready, 1);
        EXPECT_EQ(m->toolchain_step_done, 1);
        // The next row builds a new model, whose start would be refused if this row's worker still
        // held the record.
        wait_idle();
    }
}

class BiosJobs : public LauncherJobs {
protected:
    void SetUp() override {
        // The base fixture comes first: it sets the game file and the common host callbacks that
        // the BIOS fields are added to.
        LauncherJobs::SetUp();
        m_info.bios_choice_offered = 1;
        m_info.bios_verify = fake_verify;
        m_info.bios_prepare = fake_bios_prepare;
        // Set-up writes neither file; fake_verify looks only at the names.
        m_good = (m_box.work() / "good.bin").string();
        m_retail = (m_box.work() / "retail.bin").string();
    }
    std::string m_good, m_retail;
};

TEST_F(BiosJobs, ConfirmationOutsideSetupStartsThePrepareJob) {
    auto m = launcher_test_model(m_info, m_good.c_str());
    launcher_model_set_rom(m.get(), m_game.c_str());
    // Outside the setup, asking for a BIOS that needs work opens a confirmation, and the job
    // starts on accept. During the setup the same request takes effect at once, as the next test
    // shows.
    m->setup_active = 0;
    std::latch gate(1);
    m_work.gates[0] = &gate;
    launcher_model_request_bios_path(m.get(), m_retail.c_str());
    ASSERT_EQ(m->bios_confirm_open, 1);
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->job_title, "Prepare this BIOS");
    EXPECT_STREQ(m->job_status, "Compiling your BIOS for this build…");
    EXPECT_STREQ(m->settings.bios_path, m_retail.c_str());
    gate.count_down();
    finish(m.get());
    EXPECT_STREQ(m->job_status, "BIOS ready.");
    EXPECT_STREQ(m->settings.bios_path, m_retail.c_str());
    // After a success there is nothing to go back to, so the remembered earlier choice is dropped
    // and the new path is what the file holds.
    EXPECT_EQ(m->bios_previous_saved, 0);
    EXPECT_EQ(psx_test_read_file("bios.cfg"), m_retail + "\n");
}

TEST_F(BiosJobs, SetupTriesTheChoiceAtOnceAndRestoresItWhenTheJobFails) {
    auto m = launcher_test_model(m_info, m_good.c_str());
    ASSERT_EQ(m->setup_active, 1) << "no game file";
    launcher_model_set_rom(m.get(), m_game.c_str());
    launcher_model_request_bios_path(m.get(), m_retail.c_str());
    EXPECT_EQ(m->bios_confirm_open, 0);
    EXPECT_STREQ(m->settings.bios_path, m_retail.c_str());
    // The earlier path is kept from the moment the new one is tried; the failure further down
    // restores it from here.
    EXPECT_STREQ(m->bios_previous_path, m_good.c_str());
    EXPECT_EQ(m->bios_needs_prepare, 1);
    ASSERT_EQ(launcher_model_can_start_bios_regen(m.get()), 1);
    m_work.ok = 0;
    m_work.error = "Compiler not found.";
    launcher_model_setup_start_bios_regen(m.get());
    EXPECT_EQ(m->setup_active, 0) << "paused while the job runs";
    finish(m.get());
    EXPECT_STREQ(m->job_message, "Compiler not found.");
    EXPECT_STREQ(m->settings.bios_path, m_good.c_str());
    EXPECT_EQ(m->bios_usable, 1);
    EXPECT_EQ(m->setup_active, 1);
    // The way back covers the file too: not only the settings but also bios.cfg names the earlier
    // BIOS again, and the setup page is active once more.
    EXPECT_EQ(psx_test_read_file("bios.cfg"), m_good + "\n");
}

// The host's converter delivers its image as the new game file.
TEST_F(LauncherJobs, RealDiscConverterDeliversTheGameFile) {
    const std::string script = psx_test_read_file(fs::path(PSX_SOURCE_DIR) / "tools" / "prepare_disc.py");
    ASSERT_FALSE(script.empty());
    fs::create_directories(m_box.exe_dir() / "tools");
    m_box.dir.write("exe/tools/prepare_disc.py", script);
    std::string sectors(2352 * 4, '\0'), dump;
    // The pattern repeats after 256 bytes, but 2352 is not a multiple of that: the four sectors
    // start with 0, 208, 160 and 112. A lost, doubled or swapped sector therefore changes the
    // result.
    for (size_t i = 0; i < sectors.size(); i++) sectors[i] = (char)(i * 31);
    // Each sector is followed by 96 bytes of filler, so the dump has 4 * 2448 = 9792 bytes. The
    // converter must take the filler out and give back the 9408 bytes of the sectors.
    for (size_t at = 0; at < sectors.size(); at += 2352) dump += sectors.substr(at, 2352) + std::string(96, '\x7f');
    const std::string raw = m_box.dir.write("raw.img", dump).string();
    // With generate unset, the same start call goes to the host's prepare_disc callback.
    m_info.generate = nullptr;
    m_info.prepare_disc = ae_prepare_disc;
    auto m = launcher_test_model(m_info);
    launcher_model_start_prepare_disc(m.get(), raw.c_str());
    ASSERT_EQ(m->job_running, 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m->job_running && std::chrono::steady_clock::now() < until) {
        launcher_model_poll_prepare_disc(m.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(m->job_running, 0);
    EXPECT_STREQ(m->job_message, "");
    const fs::path cue = m_box.exe_dir() / "kvel" / "prepared.cue";
    // Both sides are made canonical, since the launcher may spell the same file's path in another
    // way.
    EXPECT_EQ(fs::weakly_canonical(launcher_model_rom_path(m.get())), fs::weakly_canonical(cue));
    EXPECT_EQ(psx_test_read_file(m_box.exe_dir() / "kvel" / "prepared.bin"), sectors);
    EXPECT_EQ(m->disc_prepared, 1);
}

}  // namespace
