// The mod commit before launch against a fake provider: PLAY's synchronous and background paths,
// the worker's results and exceptions, report's clamping, cancel, and a close in the middle of a
// job. The worker runs on a real thread (tools/test.sh runs this program under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "launcher_mod_commit.h"
#include "launcher_model.h"

namespace {

// Runs the launcher's mod commit against a scripted provider and checks the result, view and
// message left in the model. A background commit goes through a fixed order:
// request_mod_commit_launch marks the job, lui_commit_start_requested starts the worker, the
// worker calls the provider and sets done, and lui_commit_collect brings the outcome into the
// model on the calling thread. The fixture ties the fake, the provider table, the model and the
// preparation together. Plain fields of the fake are set before a worker starts, while those
// touched during its run are atomic.
enum class Commit { Ok, Fail, ThrowStd, ThrowOther, UntilCanceled };

// Travels as the provider's user pointer, and the callbacks cast it back. The counters are atomic
// because commit may run on the worker while the test thread reads them.
struct Fake {
    Commit mode = Commit::Ok;
    const char *error_text = "";
    int prepare_status = 0;
    bool token_throws = false;
    std::atomic<int> commits{0}, tokens{0};
    std::atomic<bool> release{false};  // UntilCanceled: report until this or a cancel
};

int commit(void *user, const char *) {
    Fake *f = static_cast<Fake *>(user);
    // Counted before the switch, so an attempt that throws or fails counts too.
    ++f->commits;
    switch (f->mode) {
    case Commit::Fail: return 0;
    case Commit::ThrowStd: throw std::runtime_error("the pack is damaged");
    // An int is not a std::exception, so a handler for that type misses it and only a catch-all
    // can stop it from ending the worker thread.
    case Commit::ThrowOther: throw 42;
    default: return 1;
    }
}

int commit_with_progress(void *user, const char *disc, ZorvekLauncherModProgress report, void *job) {
    Fake *f = static_cast<Fake *>(user);
    // The other modes go to commit, which does its own counting, so one call still adds one.
    if (f->mode != Commit::UntilCanceled) return commit(user, disc);
    ++f->commits;
    // The limit keeps a lost cancel from hanging the test program: after a minute the loop ends
    // and the commit reports success.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!f->release && std::chrono::steady_clock::now() < limit) {
        // A zero from report is how a cancel reaches the provider, which then gives up with a
        // failure result.
        if (!report(job, 0.5f, "Unpacking")) return 0;
        std::this_thread::yield();
    }
    return 1;
}

const char *error(void *user) { return static_cast<Fake *>(user)->error_text; }
int prepare_status(void *user, const char *) { return static_cast<Fake *>(user)->prepare_status; }
void *prepare_token(void *user) {
    Fake *f = static_cast<Fake *>(user);
    // Counted before the throw, so the retry test can count requests that failed.
    ++f->tokens;
    if (f->token_throws) throw 7;
    // The token is the fake's own address, so it is non-null and stays the same from one request
    // to the next.
    return f;
}

int unusable_bios(const char *, ZorvekLauncherCBiosVerify *v) {
    // The verdict is carried by usable and message, apart from the return value, which stays 1.
    v->usable = 0;
    std::snprintf(v->message, sizeof v->message, "BIOS image is damaged.");
    return 1;
}

// Polls instead of joining, so a stuck worker gives false after a minute. The final read of done
// still accepts a job that finished just as the time ran out.
bool wait_done(LauncherModCommitJob &job) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!job.done && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    return job.done;
}

struct LauncherModCommit : ::testing::Test {
    // Members are destroyed in reverse order, so prep goes first and joins its worker while the
    // model, the provider and the fake still exist. Moving prep above them would let a worker use
    // dead objects.
    Fake fake;
    ZorvekLauncherCModProvider provider{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    std::unique_ptr<LauncherModPreparation> prep = std::make_unique<LauncherModPreparation>();

    void SetUp() override {
        ZorvekLauncherCGameInfo info{};
        info.system_name = "PLAYSTATION";
        launcher_model_init(m.get(), nullptr, &info, "/games/demo.cue");
        provider.user = &fake;
        provider.commit = commit;
        provider.error = error;
        // The model keeps a pointer, so changes a test makes to provider after SetUp still reach
        // it.
        m->mod_provider = &provider;
        // With a loop set, PLAY can hand its commit to prep. Tests of the direct path set the loop
        // back to null.
        lui_commit_set_loop(prep.get());
    }
    void TearDown() override {
        // Frees a worker that is still looping when a failed ASSERT left the test early. Without
        // it, destroying prep could depend on the cancel alone.
        fake.release = true;
        // The loop pointer outlives the fixture, so it must be cleared before prep is destroyed.
        lui_commit_set_loop(nullptr);
    }
    void background() {
        provider.prepare_in_background = 1;
        provider.prepare_status = prepare_status;
        provider.prepare_token = prepare_token;
    }
    // The frame loop's part: start the worker, wait for it, collect.
    int run_job(bool close_requested = false) {
        lui_commit_start_requested(prep.get());
        // EXPECT is needed here because the ASSERT macros return without a value and do not
        // compile in a function returning int.
        EXPECT_TRUE(wait_done(*prep));
        return lui_commit_collect(prep.get(), m.get(), close_requested);
    }
};

TEST_F(LauncherModCommit, PlayWithoutAProviderStartsAndClearsTheMessage) {
    m->mod_provider = nullptr;
    std::snprintf(m->mod_message, sizeof m->mod_message, "old failure");
    request_mod_commit_launch(m.get());
    EXPECT_EQ(m->result, 1);
    EXPECT_STREQ(m->mod_message, "");
}

// With no loop to start and collect a job, the commit runs inside the call, so result is already 1
// when it returns.
TEST_F(LauncherModCommit, WithoutAFrameLoopPlayCommitsAtOnce) {
    lui_commit_set_loop(nullptr);
    request_mod_commit_launch(m.get());
    EXPECT_EQ(m->result, 1);
    EXPECT_EQ(fake.commits, 1);
}

struct FailCase {
    const char *name;
    const char *provider_text;
    const char *shown;
};
class LauncherModCommitFailure : public LauncherModCommit, public ::testing::WithParamInterface<FailCase> {};

// A refused commit must leave result at 0, since 1 is what starts the game, and must open the page
// where the message can be read.
TEST_P(LauncherModCommitFailure, ShowsTheTextOnTheModsPageAndDoesNotStart) {
    fake.mode = Commit::Fail;
    fake.error_text = GetParam().provider_text;
    request_mod_commit_launch(m.get());
    EXPECT_EQ(m->result, 0);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_MODS);
    EXPECT_STREQ(m->mod_message, GetParam().shown);
}

// The cases keep raw pointers into these strings, so they live at namespace scope. The message
// keeps 255 of the 400 characters.
const std::string kLong(400, 'e'), kCut(255, 'e');
INSTANTIATE_TEST_SUITE_P(Texts, LauncherModCommitFailure, ::testing::Values(
    FailCase{"provider_text", "Missing file: music.pack", "Missing file: music.pack"},
    FailCase{"empty_text", "", "The mod operation failed."},
    FailCase{"long_text_cut_to_255", kLong.c_str(), kCut.c_str()}),
    [](const auto &i) { return std::string(i.param.name); });

// The BIOS is checked again after the commit: a BIOS the commit left unusable keeps the game from
// starting, in the frame loop's PLAY as in the commit without one.
TEST_F(LauncherModCommit, SynchronousPlayRechecksTheBiosAfterTheCommit) {
    m->host.bios_choice_offered = 1;
    m->host.bios_verify = unusable_bios;
    // The cast gives both list elements one type, which the braced list needs to deduce its
    // element type.
    for (LauncherModPreparation *loop : {prep.get(), (LauncherModPreparation *)nullptr}) {
        lui_commit_set_loop(loop);
        // Both fields are reset so the second round cannot pass on what the first one left.
        m->result = 0;
        m->mod_message[0] = 0;
        request_mod_commit_launch(m.get());
        EXPECT_EQ(m->result, 0) << (loop ? "frame loop" : "no frame loop");
        EXPECT_STREQ(m->mod_message, "BIOS image is damaged.");
    }
    // One commit per round shows that the BIOS verdict did not replace the commit but followed it.
    EXPECT_EQ(fake.commits, 2);
}

TEST_F(LauncherModCommit, ResumeModeCommitsSynchronouslyThoughTheProviderPreparesInTheBackground) {
    background();
    m->resume_mode = 1;
    request_mod_commit_launch(m.get());
    EXPECT_EQ(m->result, 1);
    EXPECT_FALSE(prep->running);
    // No token was requested, so the background path was not entered at all.
    EXPECT_EQ(fake.tokens, 0);
}

TEST_F(LauncherModCommit, BackgroundPlayStartsOneJobAndPlaysWhenItSucceeds) {
    provider.prepare_in_background = 1;  // no status or token: a job at once
    request_mod_commit_launch(m.get());
    request_mod_commit_launch(m.get());  // ignored while the job is requested
    ASSERT_TRUE(prep->running);
    // The request by itself does not start the game; result changes when the finished job is
    // collected.
    EXPECT_EQ(m->result, 0);
    lui_commit_start_requested(prep.get());
    request_mod_commit_launch(m.get());  // ignored while it works
    ASSERT_TRUE(wait_done(*prep));
    // The return value tells the frame loop whether to quit. It is 0 even on success, and the
    // start is signalled by result.
    EXPECT_EQ(lui_commit_collect(prep.get(), m.get(), false), 0);
    // Three PLAY requests led to a single commit.
    EXPECT_EQ(fake.commits, 1);
    EXPECT_EQ(m->result, 1);
    EXPECT_FALSE(prep->running);
}

struct WorkerCase {
    const char *name;
    Commit mode;
    const char *provider_text;
    const char *shown;
};
class LauncherModCommitWorker : public LauncherModCommit, public ::testing::WithParamInterface<WorkerCase> {};

// An exception must not leave the worker thread, so it is turned into text there and shown by
// collect like an ordinary refusal.
TEST_P(LauncherModCommitWorker, FailureReachesTheModsPage) {
    provider.prepare_in_background = 1;
    fake.mode = GetParam().mode;
    fake.error_text = GetParam().provider_text;
    request_mod_commit_launch(m.get());
    EXPECT_EQ(run_job(), 0);
    EXPECT_EQ(m->result, 0);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_MODS);
    EXPECT_STREQ(m->mod_message, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Results, LauncherModCommitWorker, ::testing::Values(
    WorkerCase{"refused", Commit::Fail, "Pack refused", "Pack refused"},
    WorkerCase{"refused_silently", Commit::Fail, "", "The mod operation failed."},
    WorkerCase{"standard_exception", Commit::ThrowStd, "", "the pack is damaged"},
    WorkerCase{"other_exception", Commit::ThrowOther, "", "The mod operation raised an exception."}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(LauncherModCommit, CancelStopsTheWorkerThroughReport) {
    provider.prepare_in_background = 1;
    provider.commit_with_progress = commit_with_progress;
    fake.mode = Commit::UntilCanceled;
    request_mod_commit_launch(m.get());
    lui_commit_start_requested(prep.get());
    // Set while the worker may be inside its loop. The next report answers 0, the commit returns
    // 0, and collect shows the cancel text instead of the general failure text.
    prep->cancel = true;
    ASSERT_TRUE(wait_done(*prep));
    EXPECT_EQ(lui_commit_collect(prep.get(), m.get(), false), 0);
    EXPECT_EQ(m->result, 0);
    EXPECT_STREQ(m->mod_message, "Preparation canceled.");
    EXPECT_EQ(m->view, LAUNCHER_VIEW_MODS);
}

TEST_F(LauncherModCommit, ACloseDuringTheJobWaitsForItThenQuits) {
    provider.prepare_in_background = 1;
    provider.commit_with_progress = commit_with_progress;
    fake.mode = Commit::UntilCanceled;
    request_mod_commit_launch(m.get());
    lui_commit_start_requested(prep.get());
    EXPECT_EQ(lui_commit_collect(prep.get(), m.get(), true), 0);  // still working: the close waits
    EXPECT_TRUE(prep->running);
    fake.release = true;
    ASSERT_TRUE(wait_done(*prep));
    // Now that the job is done the close is granted with 1, and result stays 0 so quitting does
    // not start the game.
    EXPECT_EQ(lui_commit_collect(prep.get(), m.get(), true), 1);
    EXPECT_EQ(m->result, 0);
}

TEST_F(LauncherModCommit, APreparationDestroyedMidJobCancelsAndJoinsItsWorker) {
    provider.prepare_in_background = 1;
    provider.commit_with_progress = commit_with_progress;
    fake.mode = Commit::UntilCanceled;
    request_mod_commit_launch(m.get());
    lui_commit_start_requested(prep.get());
    // Cleared first, so the loop pointer does not refer to a destroyed preparation.
    lui_commit_set_loop(nullptr);
    // release stays false here, so without the cancel this join would last until the callback's
    // one-minute limit.
    prep.reset();  // joins: the worker saw cancel through report
    EXPECT_EQ(fake.commits, 1);
}

struct ReportCase {
    const char *name;
    float fraction;
    float stored;
};
class LauncherModCommitReport : public ::testing::TestWithParam<ReportCase> {};

// Both ends, 0 and 1, are in range; anything else is stored as -1. NaN is a case of its own
// because comparisons such as f < 0 and f > 1 are both false for it.
TEST_P(LauncherModCommitReport, StoresAFractionInRangeElseUnknown) {
    LauncherModCommitJob job;
    EXPECT_EQ(LauncherModCommitJob::report(&job, GetParam().fraction, "step"), 1);
    EXPECT_EQ(job.progress, GetParam().stored);
    EXPECT_STREQ(job.label, "step");
}

INSTANTIATE_TEST_SUITE_P(Fractions, LauncherModCommitReport, ::testing::Values(
    ReportCase{"zero", 0.0f, 0.0f}, ReportCase{"one", 1.0f, 1.0f}, ReportCase{"half", 0.5f, 0.5f},
    ReportCase{"above", 1.5f, -1.0f}, ReportCase{"below", -0.25f, -1.0f},
    ReportCase{"nan", std::numeric_limits<float>::quiet_NaN(), -1.0f}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(LauncherModCommitReportLabel, KeepsTheFirst1023CharactersAndANullAsEmpty) {
    LauncherModCommitJob job;
    const std::string long_label(2000, 'x');
    LauncherModCommitJob::report(&job, 0.1f, long_label.c_str());
    EXPECT_EQ(std::string(job.label), long_label.substr(0, 1023));
    // Sent after a long label, so the empty result shows that null clears the old text instead of
    // keeping it.
    LauncherModCommitJob::report(&job, 0.2f, nullptr);
    EXPECT_STREQ(job.label, "");
}

TEST(LauncherModCommitReportLabel, AfterCancelAnswersZeroAndKeepsTheProgress) {
    LauncherModCommitJob job;
    LauncherModCommitJob::report(&job, 0.3f, "a");
    job.cancel = true;
    // After a cancel, report answers 0 and writes nothing, so 0.3 and the first label remain.
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.9f, "b"), 0);
    EXPECT_EQ(job.progress, 0.3f);
    EXPECT_STREQ(job.label, "a");
}

TEST_F(LauncherModCommit, AFailedBackgroundPreparationIsRetriedOnlyForAnotherDisc) {
    background();
    fake.token_throws = true;
    m->rom_selected = 1;
    std::snprintf(m->rom_path, sizeof m->rom_path, "/games/a.cue");
    // The token callback throws inside this check. The exception becomes a message, and failed is
    // set to hold back further attempts.
    lui_commit_background_check(prep.get(), m.get(), false, false);
    EXPECT_STREQ(m->mod_message, "The mod preparation callback raised an exception.");
    EXPECT_TRUE(prep->failed);
    m->view = LAUNCHER_VIEW_DASHBOARD;
    lui_commit_background_check(prep.get(), m.get(), false, false);
    EXPECT_EQ(fake.tokens, 1);  // same disc, same provider: not asked again
    std::snprintf(m->rom_path, sizeof m->rom_path, "/games/b.cue");
    lui_commit_background_check(prep.get(), m.get(), false, false);
    // A new path lifts the block, and the second request is counted although it throws as well.
    EXPECT_EQ(fake.tokens, 2);
}

TEST_F(LauncherModCommit, AnUnchangedBackgroundObservationStartsNoJob) {
    background();
    fake.prepare_status = 1;  // ready
    m->rom_selected = 1;
    std::snprintf(m->rom_path, sizeof m->rom_path, "/games/a.cue");
    lui_commit_background_check(prep.get(), m.get(), false, false);
    EXPECT_TRUE(prep->observed);
    fake.prepare_status = 0;  // would start a job, but nothing changed
    lui_commit_background_check(prep.get(), m.get(), false, false);
    EXPECT_FALSE(prep->running);
    // Both requests returned the same address and the path did not change, so the second check had
    // nothing new to act on and did not start a job for the changed status.
    EXPECT_EQ(fake.tokens, 2);
}

TEST_F(LauncherModCommit, ModNoteErrorFallsBackWithoutAProvider) {
    m->mod_provider = nullptr;
    mod_note_error(m.get());
    EXPECT_STREQ(m->mod_message, "The mod operation failed.");
}

}  // namespace
