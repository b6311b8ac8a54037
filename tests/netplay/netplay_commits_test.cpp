// Frame commits and the core-divergence check on a window of the test's own, with the rollback
// glue's record of rewinds: the host's fork-recovery timing and backoff, a guest that only
// reports, the first report printed once; the commit's digest sets, its skip rule and the boot
// digest-0 notes of both sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu_state.h"
#include "netplay_commits_link.h"
#include "netplay_digests.h"
#include "psx_netplay_rb.h"
#include "psx_test_machine.h"

namespace {

// The value fork_tick holds while no fork is being watched.
const uint32_t kNone = 0xFFFFFFFFu;

// Each test owns its window, but the fork watch, the commit ring and the record of rollback calls
// are shared by the whole process. They are cleared on both sides of a test so that counts start
// at 0 and no later test inherits them.
class NetplayCommits : public ::testing::Test {
protected:
    ZNetHashConfirm window{};
    void SetUp() override {
        znet_hc_reset(&window);
        np_commits_reset();
        psx_netplay_rb_clear_calls_for_tests();
    }
    void TearDown() override {
        np_commits_reset();
        psx_netplay_rb_clear_calls_for_tests();
    }
    // Ticks before t agree; t differs.
    void diverge_at(uint32_t t) {
        // With t = 40, ticks 0 to 39 get equal digests 0x1000 to 0x1027 on both sides, so 40 is
        // the first tick that both sides noted with different values.
        for (uint32_t i = 0; i < t; ++i) {
            znet_hc_note_local(&window, i, 0x1000 + i);
            znet_hc_note_peer(&window, i, 0x1000 + i);
        }
        znet_hc_note_local(&window, t, 0xAAAA);
        znet_hc_note_peer(&window, t, 0xBBBB);
    }
};

struct ForkCase {
    const char *name;
    // With 0 the step still reports the divergence but asks for no rewind and no heal keyframe.
    int may_recover;
    // Non-zero stretches the wait between two attempts from 32 sims to 256.
    int fork_cap;
    int seats;
    std::vector<uint32_t> attempts;   // the sims of the rewinds from 100 through 372
    int seat;                         // the corrected seat named
};

// NetplayCommits already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class NetplayForkRecovery : public NetplayCommits, public ::testing::WithParamInterface<ForkCase> {};

TEST_P(NetplayForkRecovery, PersistsSixteenTicksThenBacksOff) {
    const ForkCase &c = GetParam();
    diverge_at(40);
    NetplayForkWatch &w = np_fork_watch();
    std::vector<uint32_t> attempts;
    testing::internal::CaptureStderr();
    // The upper bound is inclusive because the second attempt under a fork cap falls exactly on
    // 372.
    for (uint32_t sim = 100; sim <= 372; ++sim) {
        const NetplayDivergeView view{&window, sim, c.may_recover, c.fork_cap, c.seats};
        // The step's own result is not looked at. An attempt is found by comparing the recorded
        // rewind count before and after the step, which gives the sim it happened on.
        const uint32_t before = psx_netplay_rb_calls_for_tests()->rewinds;
        np_core_diverge_step(&w, &view);
        if (psx_netplay_rb_calls_for_tests()->rewinds != before) attempts.push_back(sim);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->heal_kf_requests, c.attempts.size()) << "each attempt asks for a heal keyframe";
    if (!c.attempts.empty()) {
        EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewind_tick, 40u);
        EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewind_seat, c.seat);
        EXPECT_NE(err.find("psxzorvek: rb hc-fork recovery begin t=40 (persisted 16 ticks"), std::string::npos) << err;
        // The backoff text has to appear exactly when a cap is set, so the uncapped cases also
        // prove its absence.
        EXPECT_EQ(err.find("fork_cap backoff") != std::string::npos, c.fork_cap != 0) << err;
    }
    size_t reports = 0;
    // Restarting the search one character past each hit counts every occurrence. The 273 steps
    // over the same fork must leave one.
    for (size_t at = err.find("FIRST CORE DIVERGE"); at != std::string::npos; at = err.find("FIRST CORE DIVERGE", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << "every machine reports once";
    // The digests went straight into the window and no commit was written here, so the ring has no
    // entry for tick 40 and the report can't list its parts.
    EXPECT_NE(err.find("psxzorvek: rb FIRST CORE DIVERGE sim=40 local=0000aaaa peer=0000bbbb (local parts aged out"),
              std::string::npos)
        << err;
}

// The fork is first seen at 100 and must persist 16 ticks, which gives 116. Retries follow every
// 32 sims: 148, 180 and so on up to 372, nine attempts in all. Under a cap the next one is 116 +
// 256 = 372. The guest's seat value is not compared, since that check runs only when there were
// attempts.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayForkRecovery, ::testing::Values(
    ForkCase{"Host", 1, 0, 2, {116, 148, 180, 212, 244, 276, 308, 340, 372}, 1},
    ForkCase{"HostUnderAForkCap", 1, 1, 2, {116, 372}, 1},
    ForkCase{"OneSeatNamesSeatZero", 1, 0, 1, {116, 148, 180, 212, 244, 276, 308, 340, 372}, 0},
    ForkCase{"GuestOnlyReports", 0, 0, 2, {}, 0}),
    [](const testing::TestParamInfo<ForkCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayCommits, AgreementDropsTheWatchAndANewTickStartsItsOwnPersistence) {
    NetplayForkWatch &w = np_fork_watch();
    const NetplayDivergeView agree{&window, 100, 1, 0, 2};
    // The window is still empty here, so there is no disagreement to watch and fork_tick stays at
    // kNone.
    np_core_diverge_step(&w, &agree);
    EXPECT_EQ(w.fork_tick, kNone);
    diverge_at(40);
    testing::internal::CaptureStderr();
    // Ten steps, 100 to 109, start the watch but stay short of the 16 ticks an attempt needs.
    for (uint32_t sim = 100; sim < 110; ++sim) {
        const NetplayDivergeView v{&window, sim, 1, 0, 2};
        np_core_diverge_step(&w, &v);
    }
    EXPECT_EQ(w.fork_tick, 40u);
    EXPECT_EQ(w.first_sim, 100u);
    // The peer's digest of 40 corrected: the window resolves it, and 50 diverges next.
    znet_hc_reset(&window);
    // Refilling from tick 0 also makes tick 40 agree, which leaves 50 as the only difference.
    diverge_at(50);
    // At 125 the new fork is 15 ticks old. A watch that kept first_sim = 100 from tick 40 would
    // already have tried at 116, so zero rewinds shows that the count started again.
    for (uint32_t sim = 110; sim <= 125; ++sim) {
        const NetplayDivergeView v{&window, sim, 1, 0, 2};
        np_core_diverge_step(&w, &v);
    }
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewinds, 0u) << "50 was first seen at 110";
    // 126 - 110 = 16, the first sim at which the fork of tick 50 is old enough.
    const NetplayDivergeView v126{&window, 126, 1, 0, 2};
    np_core_diverge_step(&w, &v126);
    // The text is not needed, but the capture has to be ended before another one can begin.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewinds, 1u);
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewind_tick, 50u);
}

// The guest's commit of the fork's first tick lost: the ticks after it disagree, and the
// recovery starts from the tick the window could not confirm.
TEST_F(NetplayCommits, AForkBehindALostCommitIsRecoveredFromThatTick) {
    for (uint32_t i = 0; i < 40; ++i) {
        znet_hc_note_local(&window, i, 0x1000 + i);
        znet_hc_note_peer(&window, i, 0x1000 + i);
    }
    // Only the local side is noted, so tick 40 can be neither confirmed nor found different. 41 is
    // the first tick with two digests to compare.
    znet_hc_note_local(&window, 40, 0xAAAA);
    for (uint32_t i = 41; i < 60; ++i) {
        znet_hc_note_local(&window, i, 0xA000 + i);
        znet_hc_note_peer(&window, i, 0xB000 + i);
    }
    NetplayForkWatch &w = np_fork_watch();
    testing::internal::CaptureStderr();
    // Seventeen steps from 100 to 116 reach exactly the first attempt.
    for (uint32_t sim = 100; sim <= 116; ++sim) {
        const NetplayDivergeView v{&window, sim, 1, 0, 2};
        np_core_diverge_step(&w, &v);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewinds, 1u);
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewind_tick, 40u);
    EXPECT_NE(err.find("psxzorvek: rb hc-fork recovery begin t=40 (persisted 16 ticks"), std::string::npos) << err;
    // The report names tick 40, where the recovery starts, but prints the digests of tick 41, the
    // first pair that differs: 0xA000 + 41 = 0xa029 and 0xB000 + 41 = 0xb029.
    EXPECT_NE(err.find("psxzorvek: rb FIRST CORE DIVERGE sim=40 local=0000a029 peer=0000b029"), std::string::npos) << err;
}

TEST_F(NetplayCommits, ClearForgetsTheForkButNotTheReport) {
    diverge_at(40);
    NetplayForkWatch &w = np_fork_watch();
    testing::internal::CaptureStderr();
    // Ends on 116, so one attempt has been made before the watch is cleared.
    for (uint32_t sim = 100; sim <= 116; ++sim) {
        const NetplayDivergeView v{&window, sim, 1, 0, 2};
        np_core_diverge_step(&w, &v);
    }
    psx_netplay_hc_fork_recovery_clear();
    EXPECT_EQ(w.fork_tick, kNone);
    EXPECT_EQ(w.last_attempt_sim, 0u);
    // 133 - 117 = 16. Without the clear the next attempt would wait until 116 + 32 = 148, so a
    // second rewind inside this range can only come from a restarted watch.
    for (uint32_t sim = 117; sim <= 133; ++sim) {
        const NetplayDivergeView v{&window, sim, 1, 0, 2};
        np_core_diverge_step(&w, &v);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewinds, 2u) << "a cleared watch persists again from 117 and tries at 133";
    // The first and the last occurrence coincide, so the fork seen again after the clear printed
    // no second report.
    EXPECT_EQ(err.find("FIRST CORE DIVERGE"), err.rfind("FIRST CORE DIVERGE"));
}

class NetplayCommitWrite : public NetplayCommits {
protected:
    // Shared by the tests of this fixture rather than rebuilt with each test object. Every test
    // that uses it boots it first.
    static inline CPUState s_ctx;
};

TEST_F(NetplayCommitWrite, FullSetOnTickZeroAndEveryThirtySecondWithTheBootNotes) {
    ASSERT_TRUE(psx_test_boot(&s_ctx));
    testing::internal::CaptureStderr();
    // Nothing runs between the writes, so the machine's state stays the same. That is why one core
    // digest taken after the loop can be compared with all the commits.
    for (uint32_t t = 0; t <= 33; ++t) np_commit_write(t, &s_ctx, &window, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    const uint32_t core = netplay_core_digest(&s_ctx);
    // These ticks lie on both sides of the full-set boundary: 0 and 32 carry every digest, while
    // 1, 31 and 33 carry the core alone.
    for (uint32_t t : {0u, 1u, 31u, 32u, 33u}) {
        const NetplayCommitRingEntry *e = np_commit_ring_entry(t);
        ASSERT_NE(e, nullptr) << t;
        EXPECT_EQ(e->core, core);
        uint32_t noted = 0;
        ASSERT_EQ(znet_hc_local_digest(&window, t, &noted), 1);
        EXPECT_EQ(noted, core);
        const bool full = t % 32 == 0;
        EXPECT_EQ(e->av == netplay_av_digest() && e->spu == netplay_spu_digest() && e->aux == netplay_aux_digest(),
                  full)
            << t;
        if (!full) {
            // The OR of the five fields is 0 only when each of them is 0, so a core-only commit
            // must leave no stale part behind.
            EXPECT_EQ(e->av | e->cd | e->spu | e->mdec | e->aux, 0u) << t;
        }
    }
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->dig0_local_notes, 1u) << "only tick 0 feeds the boot gate";
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->dig0_local, core);
    EXPECT_NE(err.find("psxzorvek: rb live dig local sim=0 core="), std::string::npos);
    EXPECT_NE(err.find("psxzorvek: rb live dig local sim=32 core="), std::string::npos);
    // The trailing space limits the match to tick 1 itself and keeps sim=10 or sim=16 from
    // matching.
    EXPECT_EQ(err.find("sim=1 "), std::string::npos) << err;
    // 161 equals 33 modulo 128, so a lookup that went by slot alone would return tick 33's entry.
    // The entry's own tick has to match as well.
    EXPECT_EQ(np_commit_ring_entry(33 + 128), nullptr) << "a tick the ring does not hold";

    // Two peer commits, of which only tick 0 may reach the boot note. Tick 1 must still land in
    // the window, as read back below.
    np_commit_take_peer(&window, 1, 0, 0x1234, 0);
    np_commit_take_peer(&window, 1, 1, 0x5678, 0);
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->dig0_peer_notes, 1u);
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->dig0_peer, 0x1234u);
    uint32_t peer = 0;
    ASSERT_EQ(znet_hc_peer_digest(&window, 1, &peer), 1);
    EXPECT_EQ(peer, 0x5678u);
}

TEST_F(NetplayCommitWrite, ReportNamesTheLocalPartsWhileTheRingHoldsTheTick) {
    ASSERT_TRUE(psx_test_boot(&s_ctx));
    testing::internal::CaptureStderr();
    np_commit_write(0, &s_ctx, &window, nullptr);
    np_commit_take_peer(&window, 1, 0, 0xDEAD, 0);
    // One step at sim 1 is enough: the report does not wait for the 16 ticks that a recovery
    // needs.
    const NetplayDivergeView v{&window, 1, 0, 0, 2};
    np_core_diverge_step(&np_fork_watch(), &v);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb FIRST CORE DIVERGE sim=0 "), std::string::npos) << err;
    EXPECT_NE(err.find("peer=0000dead | local parts cpu="), std::string::npos) << err;
}

struct SkipCase {
    const char *name;
    // In the order of np_commit_skipped's arguments.
    int cpu, session, rollback, holding, resim, depth24, mdec;
    int skipped;
};

class NetplayCommitSkip : public ::testing::TestWithParam<SkipCase> {};

TEST_P(NetplayCommitSkip, Rule) {
    const SkipCase &c = GetParam();
    EXPECT_EQ(np_commit_skipped(c.cpu, c.session, c.rollback, c.holding, c.resim, c.depth24, c.mdec), c.skipped);
}

// A movie means depth24 and mdec together, since a 24-bit still is committed. In rollback a movie
// tick is skipped live but committed when it is resimulated. The holding flag counts only in
// rollback and only outside a resimulation, so delay sync ignores it.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayCommitSkip, ::testing::Values(
    SkipCase{"Plain", 1, 1, 0, 0, 0, 0, 0, 0},
    SkipCase{"NoCpu", 0, 1, 0, 0, 0, 0, 0, 1},
    SkipCase{"NoSession", 1, 0, 0, 0, 0, 0, 0, 1},
    SkipCase{"TwentyFourBitMovie", 1, 1, 0, 0, 0, 1, 1, 1},
    SkipCase{"TwentyFourBitStill", 1, 1, 0, 0, 0, 1, 0, 0},
    SkipCase{"MovieResimulatedInRollback", 1, 1, 1, 0, 1, 1, 1, 0},
    SkipCase{"MovieLiveInRollback", 1, 1, 1, 0, 0, 1, 1, 1},
    SkipCase{"HoldingAtTheTip", 1, 1, 1, 1, 0, 0, 0, 1},
    SkipCase{"HoldingWhileResimulating", 1, 1, 1, 1, 1, 0, 0, 0},
    SkipCase{"HoldFlagInDelaySync", 1, 1, 0, 1, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<SkipCase> &i) { return std::string(i.param.name); });

}  // namespace
