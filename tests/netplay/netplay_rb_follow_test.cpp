// A peer's episode announcement as the follower meets it, on the glue bound to a bare znet seat
// that never links and a booted machine: zombie epochs and loads refused with their text and one
// NACK, a BEGIN during a local episode stashed and applied after it, dual initiation won by the
// lower initiator bits, a JOIN for a load not reached yet; the baseline bursts (a light tip's
// first baseline once, later bursts eight), the ready handshake of both roles, a report of a seat
// outside the peer mask; and the replay-arming row test. A peer's episode after a movie is judged
// by its mismatch tick against the released lockstep window, not by this side's own tick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu_state.h"
#include "netplay_rb_internal.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "psx_test_machine.h"
#include "znet_session_harness.h"

namespace {

// Drives the rollback glue by direct calls in place of a linked peer, and reads the outcome from
// its shared state and its stderr lines. A test usually fills the snapshot ring, sets the
// simulation tick, and then either plays a peer's announcement through follow or opens a local
// episode with own_episode. Baseline tests go on to mark the snapshot as applied, send, and feed
// in a peer's report. Log text is part of what is checked, so each helper captures stderr and
// returns it. Time moves only when a test advances this clock, which makes the 40 ms limits exact.
uint64_t s_now = 1000;
uint64_t fake_now(void) { return s_now; }

// The search resumes one character after each hit, so overlapping matches would count too. It
// serves the checks that a repeated event is logged once.
size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class NetplayRbFollow : public ::testing::Test {
protected:
    static inline CPUState s_cpu;
    // The glue is given the addresses of these members, not their values, so a test can change
    // one, such as seats, and the glue sees it on its next call. It also means the binding must
    // not outlive the fixture.
    ZNetTestSeat seat;
    ZNetSession *session = nullptr;
    CPUState *cpu = &s_cpu;
    ZNetInputHistory history{};
    uint32_t bios = 0x1234, entry = 0x80010000;
    int32_t seats = 2, local = 0, delay = 5;

    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&s_cpu));
        // The clock is a global shared by the tests, so it goes back to 1000 before the glue
        // starts and can take a timestamp.
        s_now = 1000;
        const PsxNetplayHostHooks hooks = {.sleep_ms = nullptr, .mono_ms = fake_now, .force_sw_gpu = nullptr,
                                           .rb_snap_loaded = nullptr, .build_identity = nullptr};
        psx_netplay_set_host_hooks(&hooks);
        start(2, 0);
    }
    // Shutdown comes first, while the bound members are still alive, and the binding is then
    // dropped because it points into this fixture. The resume flag is a global of the run loop and
    // would otherwise carry over to the next test.
    void TearDown() override {
        psx_netplay_rb_shutdown();
        psx_netplay_rb_bind(nullptr);
        psx_netplay_set_host_hooks(nullptr);
        g_run_loop.top_level_resume = 0;
    }
    // Also called again by tests that need another seat count or local slot. The running glue is
    // shut down before the seat is recreated, as it works on the old session; session is then
    // refreshed and the history reset to the new count before binding.
    void start(int32_t n, int32_t slot) {
        psx_netplay_rb_shutdown();
        seats = n;
        local = slot;
        ASSERT_TRUE(seat.create((uint8_t)n, (uint8_t)slot, 5));
        session = seat.session;
        znet_ih_reset(&history, n);
        const PsxNetplayRbBinding b = {&session, &cpu, &history, nullptr, &bios, &entry, &seats, &local, &delay,
                                       nullptr, nullptr};
        psx_netplay_rb_bind(&b);
        testing::internal::CaptureStderr();
        psx_netplay_rb_start();
        testing::internal::GetCapturedStderr();
        ASSERT_NE(rb_glue().rb, nullptr);
    }
    // Both ends are included: 30 to 45 stores 16 snapshots, the snaps=16 in the follower's log
    // line. The blobs are placeholders with unset contents, enough for tests that ask whether the
    // ring has a tick.
    void fill(uint32_t lo, uint32_t hi) {
        for (uint32_t t = lo; t <= hi; ++t) {
            uint8_t *blob = (uint8_t *)std::malloc(8);
            ASSERT_TRUE(rbe_snap_ring_store(rb_glue().snaps, t, blob, 8));
        }
    }
    void at_sim(uint32_t tick) { znet_session_set_sim_tick(session, tick); }
    // The mismatch tick is fixed at one past the load, so a test that needs them further apart has
    // to call rb_begin_follower itself. An empty result means the call logged nothing, which
    // several tests take as proof of a silently dropped repeat.
    std::string follow(uint32_t epoch, uint32_t load, uint32_t target, int slot = 1, uint32_t flags = 0) {
        testing::internal::CaptureStderr();
        rb_begin_follower(epoch, load + 1, load, target, slot, flags);
        return testing::internal::GetCapturedStderr();
    }
    // An episode of this side's own, as the owner announced it.
    void own_episode(uint32_t epoch, uint32_t load, uint32_t target, uint8_t light = 0) {
        // Does by hand what opening a local episode needs: begin it, clear the wire state left by
        // an earlier one, then seal the inputs from load to target. Load 40 and target 44 seal
        // five ticks. The clearing must come after the begin and before any baseline traffic, or
        // old counts would show up in the new episode.
        ZNetRbEpisode ep{};
        ep.epoch_id = epoch;
        ep.mismatch_tick = load + 1;
        ep.load_tick = load;
        ep.target_tick = target;
        ep.corrected_seat = 1;
        ep.corr_flags = light;
        ASSERT_TRUE(znet_rb_begin_episode(rb_glue().rb, &ep));
        rb_clear_episode_wire_state();
        znet_rb_seal_inputs(rb_glue().rb, load, target);
    }
    // The episode awaits baselines and its snapshot is in: the baselines may go out.
    void snap_applied(void) {
        // Stands in for the real snapshot load: sets the phase and the applied flag and withdraws
        // the pending load. A baseline is not sent while the flag is missing, as
        // NoBaselineBeforeTheSnapshotIsApplied shows.
        znet_rb_set_phase(rb_glue().rb, ZNET_RB_BASELINE);
        rb_glue().episode_snap_applied = 1;
        rb_glue().pending_load_valid = 0;
    }
    std::string send_baseline(void) {
        testing::internal::CaptureStderr();
        rb_maybe_send_baseline();
        return testing::internal::GetCapturedStderr();
    }
    std::string accept(int from, uint32_t ready, uint32_t core = 0x1111) {
        testing::internal::CaptureStderr();
        // Epoch and load are read from the running episode, so the report always matches it and
        // the outcome depends on the seat, the ready flag and the core digest.
        rb_accept_peer_baseline(from, znet_rb_get_epoch_id(rb_glue().rb), znet_rb_get_load_tick(rb_glue().rb), core,
                                ready, 0x2222, 0x3333);
        return testing::internal::GetCapturedStderr();
    }
};

struct RefuseCase {
    const char *name;
    int commit;          // the epoch was just committed
    uint32_t agreed;     // agreed watermark end (0: none)
    uint32_t flags;
    uint32_t sim;
    const char *line;
    int keyframes_off;   // PSX_NET_FMV_MEDIA_KF=0
};

class NetplayRbFollowRefuse : public NetplayRbFollow, public ::testing::WithParamInterface<RefuseCase> {};

// Each case uses epoch 9, load 40 and target 44 with tick 40 in the ring and the simulation at 50.
// The snapshot is present and the load is past, so the refusal has to come from the one condition
// the case sets up. An agreed tip of 42 makes load 40 too old, and one of 38 makes it too new.
TEST_P(NetplayRbFollowRefuse, RefusedWithItsTextAndOneNack) {
    const RefuseCase &c = GetParam();
    if (c.keyframes_off) rb_fmv_set_media_kf_for_tests(0);
    fill(30, 45);
    at_sim(c.sim);
    if (c.commit) rb_set_last_commit_epoch(9);
    // Zero leaves the agreed mark invalid, so that check cannot decide the cases that are about
    // something else.
    if (c.agreed) {
        rb_glue().agreed_valid = 1;
        rb_glue().agreed_through = c.agreed;
    }
    std::string err = follow(9, 40, 44, 1, c.flags);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb follow NACK epoch=9 load=40"), std::string::npos) << err;
    EXPECT_FALSE(rb_episode_active());
    EXPECT_TRUE(rb_follow_nack().pending);
    EXPECT_EQ(rb_follow_nack().sends, 1u);
    // The silent repeat is checked for the committed epoch and for the load behind the agreed tip;
    // the agreed value 38 fails this condition, as do the media case's zeros.
    if (c.commit || c.agreed > 40) {
        err = follow(9, 40, 44, 1, c.flags);
        EXPECT_EQ(err, "") << "a repeat is only counted";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayRbFollowRefuse,
    ::testing::Values(
        RefuseCase{"ZombieEpoch", 1, 0, 0, 50,
                   "psxzorvek: rb follow REFUSED epoch=9 load=40 — already committed (zombie epoch)"},
        RefuseCase{"ZombieLoad", 0, 42, 0, 50,
                   "psxzorvek: rb follow REFUSED epoch=9 load=40 — behind agreed tip=42 (zombie load)"},
        RefuseCase{"MediaEpisodeWithoutKeyframes", 0, 0, 4, 50,
                   "psxzorvek: rb follow REFUSED epoch=9 — MEDIA-KF disabled but peer requested media episode", 1},
        RefuseCase{"PastTheFrontier", 0, 38, 0, 50,
                   "psxzorvek: rb follow REFUSED epoch=9 load=40 — past frontier=38 (unconfirmed tip)"}),
    [](const testing::TestParamInfo<RefuseCase> &i) { return std::string(i.param.name); });

// After a movie's lockstep window was released at both seats (through tick 140), the peer that
// reached 140 first invents there and mispredicts: its episode is followed although this side,
// a tick behind, is still inside the window; a mismatch inside the window is still refused.
struct MovieLockstepCase {
    const char *name;
    uint32_t mismatch;
    int keyframes;
    bool followed;
};

class NetplayRbFollowMovieLockstep : public NetplayRbFollow,
                                     public ::testing::WithParamInterface<MovieLockstepCase> {};

// Both settings of the keyframe switch must give the same verdict. A mismatch at 140 is followed
// and one at 139 refused, so the window's end tick itself already counts as outside.
TEST_P(NetplayRbFollowMovieLockstep, JudgedByTheMismatchTick) {
    const MovieLockstepCase &c = GetParam();
    rb_fmv_set_media_kf_for_tests(c.keyframes);
    RbFmv &f = rb_fmv();
    f.media_lo = 30;
    f.media_hi = f.media_end_sim = 50;
    f.settle_until = 74;
    f.lockstep_until = 140;
    f.lockstep_released = 1;
    fill(120, 139);
    // One tick short of 140, so the next assertion can confirm that this side may not invent input
    // yet.
    at_sim(139);
    ASSERT_EQ(psx_netplay_rb_lockstep_no_invent(), 1) << "this side's own tick is inside the window";
    testing::internal::CaptureStderr();
    // Called directly because follow would place the mismatch at 129, inside the window, for load
    // 128. That load lies within the filled span 120 to 139, so a missing snapshot cannot be the
    // reason for a refusal.
    rb_begin_follower(9, c.mismatch, 128, c.mismatch + 2, 1, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rb_episode_active(), c.followed) << err;
    // The comparison is true when the text is absent, so the refusal line must appear exactly in
    // the cases that are not followed.
    EXPECT_EQ(err.find("psxzorvek: rb follow REFUSED epoch=9 load=128 — FMV lockstep") == std::string::npos, c.followed)
        << err;
    EXPECT_EQ(rb_follow_nack().pending, !c.followed) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayRbFollowMovieLockstep,
    ::testing::Values(MovieLockstepCase{"PastTheWindow", 140, 1, true},
                      MovieLockstepCase{"PastTheWindowKeyframesOff", 140, 0, true},
                      MovieLockstepCase{"InsideTheWindow", 139, 1, false},
                      MovieLockstepCase{"InsideTheWindowKeyframesOff", 139, 0, false}),
    [](const testing::TestParamInfo<MovieLockstepCase> &i) { return std::string(i.param.name); });

// The ring ends at 35 and the simulation is at 50, so tick 40 has been passed without a snapshot
// and waiting would not bring one. A load still ahead is deferred instead, see
// ABeginAheadOfTheSimulationJoinsWhenItArrives.
TEST_F(NetplayRbFollow, AMissingSnapshotIsRefusedOnceThePeerLoadIsPast) {
    fill(30, 35);
    at_sim(50);
    const std::string err = follow(9, 40, 44);
    EXPECT_NE(err.find("psxzorvek: rb follow REFUSED epoch=9 load=40 — snap missing (ring count=6 newest=35)"),
              std::string::npos)
        << err;
    EXPECT_TRUE(rb_follow_nack().pending);
}

// Ticks 40 to 44 give the five exported rows. They belong to the local slot 0, so the episode
// stays in the seal phase until slot 1's rows arrive. The epoch number carries a counter above its
// three lowest bits: 9 >> 3 = 1, and the low bits, 1, name the initiator.
TEST_F(NetplayRbFollow, AFollowerEpisodeSealsAndExports) {
    fill(30, 45);
    at_sim(50);
    const std::string err = follow(9, 40, 44);
    EXPECT_NE(err.find("psxzorvek: rb follow epoch=9 mismatch=41 load=40 target=44 media_kf=0 (snaps=16 local_slot=0)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("psxzorvek: rb seal export slot=0 rows=5"), std::string::npos) << err;
    EXPECT_TRUE(rb_episode_active());
    EXPECT_TRUE(znet_rb_is_from_peer_notify(rb_glue().rb));
    EXPECT_EQ(znet_rb_get_phase(rb_glue().rb), (uint32_t)ZNET_RB_SEAL) << "the peer's rows are not in yet";
    EXPECT_EQ(rb_glue().epoch, 1u) << "the epoch counter follows the upper bits";
    EXPECT_NE(rb_seal_wait_ms(), 0u);
    EXPECT_EQ(follow(9, 40, 44), "") << "a duplicate of the running epoch is dropped";
}

// There is room for one stashed BEGIN. Epoch 17 is stored and logged, then 25 takes its place
// without a second line. After the abort the stash is applied like a fresh announcement, which
// works because load 42 is in the ring, and the stash is empty again.
TEST_F(NetplayRbFollow, ABeginDuringALocalEpisodeIsStashedAndAppliedAfter) {
    fill(30, 45);
    at_sim(50);
    follow(9, 40, 44);
    ASSERT_TRUE(rb_episode_active());
    std::string err = follow(17, 41, 45);
    err += follow(25, 42, 45);
    EXPECT_EQ(count_of(err, "psxzorvek: rb BEGIN stashed"), 1u) << err;
    EXPECT_NE(err.find("psxzorvek: rb BEGIN stashed epoch=17 load=41 target=45"), std::string::npos) << err;
    uint32_t stashed = 0;
    ASSERT_TRUE(rb_begin_stashed(&stashed));
    EXPECT_EQ(stashed, 25u) << "a newer BEGIN replaces the stash";
    EXPECT_EQ(rb_apply_stashed_begin(), 0) << "not while the local episode runs";
    testing::internal::CaptureStderr();
    rb_abort_episode("test");
    EXPECT_EQ(rb_apply_stashed_begin(), 1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb BEGIN unstash epoch=25 load=42 target=45"), std::string::npos) << err;
    EXPECT_EQ(znet_rb_get_epoch_id(rb_glue().rb), 25u);
    EXPECT_FALSE(rb_begin_stashed(nullptr));
}

TEST_F(NetplayRbFollow, AStashOfACommittedEpochIsDropped) {
    fill(30, 45);
    at_sim(50);
    follow(9, 40, 44);
    follow(17, 41, 45);
    testing::internal::CaptureStderr();
    rb_abort_episode("test");
    testing::internal::GetCapturedStderr();
    // Set after 17 was stashed and before it is applied, so the committed check has to be made
    // when the stash is taken out, not just when a BEGIN arrives.
    rb_set_last_commit_epoch(17);
    EXPECT_EQ(rb_apply_stashed_begin(), 0);
    EXPECT_FALSE(rb_episode_active());
}

struct TieCase {
    const char *name;
    int32_t local;
    uint32_t ours, theirs;
    int ours_kept;
    const char *line;
};

class NetplayRbTieBreak : public NetplayRbFollow, public ::testing::WithParamInterface<TieCase> {};

// Epochs 8 and 9 share the counter 1 and differ in the initiator bits, 0 and 1, so both seats
// started an episode for the same load at once. Both sides must reach the same choice without
// talking: slot 0 keeps 8 and drops 9, and slot 1 gives up 9 and follows 8.
TEST_P(NetplayRbTieBreak, TheLowerInitiatorBitsKeepTheirEpisode) {
    const TieCase &c = GetParam();
    // SetUp has already started as slot 0; the second case needs the view from slot 1, so the seat
    // is rebuilt.
    start(2, c.local);
    fill(30, 45);
    at_sim(50);
    own_episode(c.ours, 40, 44);
    const std::string err = follow(c.theirs, 40, 44, 0);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    ASSERT_TRUE(rb_episode_active());
    EXPECT_EQ(znet_rb_get_epoch_id(rb_glue().rb), c.ours_kept ? c.ours : c.theirs) << err;
    // After a yield the running episode is marked as coming from the peer, so this side now acts
    // as its follower.
    EXPECT_EQ(znet_rb_is_from_peer_notify(rb_glue().rb), c.ours_kept ? 0 : 1);
    EXPECT_EQ(psx_netplay_rb_aborted_count(), 0u) << "a yielded episode is followed, not failed";
    EXPECT_EQ(rb_replay().yielded, c.ours_kept ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayRbTieBreak,
    ::testing::Values(TieCase{"OursWins", 0, 8, 9, 1,
                              "psxzorvek: rb tie-break WIN our epoch=8 over peer epoch=9 (slot 0 beats 1) — drop"},
                      TieCase{"TheirsWins", 1, 9, 8, 0,
                              "psxzorvek: rb tie-break YIELD our epoch=9 to peer epoch=8 (slot 0 beats 1)"}),
    [](const testing::TestParamInfo<TieCase> &i) { return std::string(i.param.name); });

// The first win is logged and the next two, for the same epoch 9, are counted. A different epoch,
// 17, ends the series, and its line reports those 2.
TEST_F(NetplayRbFollow, RepeatedWinsAreCountedThenNamed) {
    fill(30, 45);
    at_sim(50);
    own_episode(8, 40, 44);
    std::string err = follow(9, 40, 44);
    err += follow(9, 40, 44);
    err += follow(9, 40, 44);
    EXPECT_EQ(count_of(err, "tie-break WIN our epoch=8"), 1u) << err;
    err = follow(17, 40, 44);
    EXPECT_NE(err.find("psxzorvek: rb tie-break WIN (suppressed 2 repeats)"), std::string::npos) << err;
}

// Load 40 is ahead of the simulation at 38, so the announcement is remembered and not refused. Its
// repeat adds no second line. Once ticks 40 and 41 are stored and the simulation stands at 41, the
// join starts the episode and clears the pending entry.
TEST_F(NetplayRbFollow, ABeginAheadOfTheSimulationJoinsWhenItArrives) {
    fill(30, 39);
    at_sim(38);
    rb_glue().agreed_valid = 1;
    rb_glue().agreed_through = 39;
    std::string err = follow(9, 40, 44);
    err += follow(9, 40, 44);
    EXPECT_EQ(count_of(err, "psxzorvek: rb follow DEFER epoch=9 load=40 — not reached yet (sim=38); joining when it "
                            "arrives"),
              1u)
        << err;
    uint32_t load = 0;
    ASSERT_TRUE(rb_join_pending(nullptr, &load));
    EXPECT_EQ(load, 40u);
    EXPECT_EQ(rb_apply_due_join(), 0) << "the simulation has not passed the load";
    fill(40, 41);
    at_sim(41);
    // An agreed tip of 41 would make a fresh BEGIN for load 40 a zombie load, so this value proves
    // the join takes another path.
    rb_glue().agreed_through = 41;   // the JOIN path skips the agreed-tip refusal
    testing::internal::CaptureStderr();
    EXPECT_EQ(rb_apply_due_join(), 1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb follow epoch=9"), std::string::npos) << err;
    EXPECT_FALSE(rb_join_pending(nullptr, nullptr));
}

struct BurstCase {
    const char *name;
    uint8_t light;
    uint32_t first, after_39, after_40;
    const char *line;
};

class NetplayRbBurst : public NetplayRbFollow, public ::testing::WithParamInterface<BurstCase> {};

// The clock goes from 1000 to 1039 and then 1040. At 1039 the count must not move, and at 1040
// another eight go out: 1 + 8 = 9 for a light episode, 8 + 8 = 16 for a full one. The light flag
// shortens the first burst alone.
TEST_P(NetplayRbBurst, FirstBaselineThenBurstsOfEight) {
    const BurstCase &c = GetParam();
    fill(30, 45);
    at_sim(50);
    own_episode(8, 40, 44, c.light);
    snap_applied();
    const std::string err = send_baseline();
    EXPECT_EQ(rb_baseline().sends, c.first);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    s_now += 39;
    // Both later calls are collected in one text, because the waiting and retransmit lines are
    // required without fixing which call prints them.
    std::string later = send_baseline();
    EXPECT_EQ(rb_baseline().sends, c.after_39) << "at most one burst per 40 ms";
    s_now += 1;
    later += send_baseline();
    EXPECT_EQ(rb_baseline().sends, c.after_40);
    EXPECT_NE(later.find("psxzorvek: rb waiting peer baseline (local core="), std::string::npos) << later;
    EXPECT_NE(later.find("psxzorvek: rb baseline rexmit load=40"), std::string::npos) << later;
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplayRbBurst,
                         ::testing::Values(BurstCase{"LightTip", 1, 1, 1, 9, "(burst=1 light=1)"},
                                           BurstCase{"Full", 0, 8, 8, 16, "(burst=8 light=0)"}),
                         [](const testing::TestParamInfo<BurstCase> &i) { return std::string(i.param.name); });

// The episode is open but snap_applied is left out, so sending has to do nothing: no log line and
// no count.
TEST_F(NetplayRbFollow, NoBaselineBeforeTheSnapshotIsApplied) {
    fill(30, 45);
    at_sim(50);
    own_episode(8, 40, 44);
    EXPECT_EQ(send_baseline(), "");
    EXPECT_EQ(rb_baseline().sends, 0u);
}

// A follower answers ready as soon as it holds the peer's baseline, even though the report itself
// says ready=0. The owner, in the next test, waits for the peer's ready first; if both waited,
// neither would answer.
TEST_F(NetplayRbFollow, TheFollowerAnswersReadyOnceItHoldsThePeerBaseline) {
    fill(30, 45);
    at_sim(50);
    follow(9, 40, 44);
    snap_applied();
    send_baseline();
    const uint32_t before = rb_baseline().sends;
    // Five milliseconds after the first burst is well inside the 40 ms limit, so the eight extra
    // sends must come from the ready answer.
    s_now += 5;
    const std::string err = accept(1, 0);
    EXPECT_TRUE(rb_baseline().peer_ok);
    EXPECT_NE(err.find("psxzorvek: rb baseline ready-ACK sent load=40 (burst=8)"), std::string::npos) << err;
    EXPECT_EQ(rb_baseline().sends, before + 8) << "the first ready burst is not rate limited";
    EXPECT_TRUE(rb_baseline().local_ready_sent);
    EXPECT_NE(err.find("psxzorvek: rb peer baseline seat=1 epoch=9 load=40 core=00001111 av=00002222 ext=00003333 "
                       "ready=0 (local_applied=1 phase=2)"),
              std::string::npos)
        << err;
    EXPECT_EQ(accept(1, 0).find("psxzorvek: rb peer baseline seat="), std::string::npos)
        << "an unchanged report is not logged again";
}

TEST_F(NetplayRbFollow, TheOwnerAnswersReadyOnlyAfterEveryPeerDid) {
    fill(30, 45);
    at_sim(50);
    own_episode(8, 40, 44);
    snap_applied();
    send_baseline();
    // The clock moves past the 40 ms limit before each report, so the missing ready after the
    // first one is a decision and not the rate limit.
    s_now += 40;
    accept(1, 0);
    EXPECT_TRUE(rb_baseline().peer_ok);
    EXPECT_FALSE(rb_baseline().local_ready_sent) << "the owner waits for the peers' ready";
    s_now += 40;
    const std::string err = accept(1, 1);
    EXPECT_NE(err.find("psxzorvek: rb peer baseline ready-ACK received load=40 (every seat)"), std::string::npos) << err;
    EXPECT_TRUE(rb_baseline().peer_ready);
    EXPECT_TRUE(rb_baseline().local_ready_sent);
    EXPECT_EQ(rb_baseline().peer_core, 0x1111u);
}

struct SeatCase {
    const char *name;
    int32_t seats;
    int from;
    int counted;
};

class NetplayRbBaselineSeat : public NetplayRbFollow, public ::testing::WithParamInterface<SeatCase> {};

// With two seats there is one possible sender, so a report is credited to it whatever seat number
// it carries, even 5 or 0. With three seats the number decides: 2 is a peer and counts, while 0 is
// the local seat and 5 does not exist, so both are dropped and add one to forged.
TEST_P(NetplayRbBaselineSeat, ASeatOutsideThePeerMask) {
    const SeatCase &c = GetParam();
    start(c.seats, 0);
    fill(30, 45);
    at_sim(50);
    own_episode(8, 40, 44);
    // The counter is compared as a difference, so an earlier count does not matter.
    const uint32_t forged = rb_baseline().forged;
    accept(c.from, 0);
    // (1 << seats) - 2 has a bit for each seat except seat 0: 2 for two seats, 6 for three. The
    // missing set still equals it when nothing was counted; a report from seat 2 of three leaves
    // 2.
    EXPECT_EQ(znet_rb_quorum_missing(&rb_baseline().q) != (uint32_t)((1u << c.seats) - 2), c.counted != 0);
    EXPECT_EQ(rb_baseline().forged - forged, c.counted ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplayRbBaselineSeat,
                         ::testing::Values(SeatCase{"TwoSeatsSoleSeatTakesIt", 2, 5, 1},
                                           SeatCase{"TwoSeatsLocalSeatSoleSeatTakesIt", 2, 0, 1},
                                           SeatCase{"ThreeSeatsDropsAndCounts", 3, 5, 0},
                                           SeatCase{"ThreeSeatsLocalSeatDropsAndCounts", 3, 0, 0},
                                           SeatCase{"ThreeSeatsPeerCounts", 3, 2, 1}),
                         [](const testing::TestParamInfo<SeatCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayRbFollow, AnEarlyReportCountsOnceItsEpisodeAwaitsBaselines) {
    fill(30, 45);
    at_sim(50);
    rb_stash_peer_baseline(1, 9, 40, 0x1111, 0, 0x2222, 0x3333);
    rb_stash_peer_baseline(1, 17, 40, 0x4444, 0, 0, 0);   // replaces it: one entry per seat
    // Puts the epoch 9 report back in the seat's one entry; with epoch 17 still there, nothing
    // would match the episode opened next.
    rb_stash_peer_baseline(1, 9, 40, 0x1111, 0, 0x2222, 0x3333);
    own_episode(9, 40, 44);
    testing::internal::CaptureStderr();
    // Entering the phase schedules the snapshot load and also takes in the stashed report, so the
    // peer's baseline counts before the local snapshot has been applied.
    rb_enter_awaiting_baseline();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb episode load_tick=40 (snap pending)"), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb baseline unstash seat=1 epoch=9 dig=00001111 ready=0"), std::string::npos) << err;
    EXPECT_EQ(znet_rb_get_phase(rb_glue().rb), (uint32_t)ZNET_RB_BASELINE);
    EXPECT_TRUE(rb_glue().pending_load_valid);
    EXPECT_TRUE(rb_baseline().peer_ok);
    EXPECT_EQ(rb_baseline().peer_core, 0x1111u);
}

// Arming is held back just for ticks inside a sealed span: without an episode, or at 46 when 40 to
// 44 are sealed, the answer is 1. At 41 the other seat's rows are missing, so it is 0, and the
// second call does not log again.
TEST_F(NetplayRbFollow, ReplayArmingWaitsForThePeersRows) {
    EXPECT_EQ(rb_arm_rows_ready(41), 1) << "nothing sealed";
    fill(30, 45);
    at_sim(50);
    own_episode(8, 40, 44);
    EXPECT_EQ(rb_arm_rows_ready(46), 1) << "outside the sealed span";
    testing::internal::CaptureStderr();
    EXPECT_EQ(rb_arm_rows_ready(41), 0);
    EXPECT_EQ(rb_arm_rows_ready(41), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "psxzorvek: rb arm wait rows sim=41 slot="), 1u) << err;
    // Takes effect through the bound address; with no seat to look at there is no row to wait for.
    seats = 0;
    EXPECT_EQ(rb_arm_rows_ready(41), 1) << "no seats in the binding never block";
}

// The four calls fall at 1000, 1010, 1040 and 1080, on both sides of the 40 ms step. The
// retransmit line is expected once for the epoch, however many calls follow.
TEST_F(NetplayRbFollow, TheOwnerReannouncesEveryFortyMilliseconds) {
    fill(30, 45);
    at_sim(50);
    own_episode(8, 40, 44);
    testing::internal::CaptureStderr();
    rb_maybe_rexmit_begin();
    s_now += 10;
    rb_maybe_rexmit_begin();
    s_now += 30;
    rb_maybe_rexmit_begin();
    s_now += 40;
    rb_maybe_rexmit_begin();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "psxzorvek: rb BEGIN rexmit epoch=8 load=40 target=44"), 1u) << err;
}

TEST_F(NetplayRbFollow, TheRingsSnapshotIsPinnedAsAnOwnedCopy) {
    uint8_t *blob = (uint8_t *)std::malloc(4);
    blob[0] = 7;
    ASSERT_TRUE(rbe_snap_ring_store(rb_glue().snaps, 40, blob, 4));
    testing::internal::CaptureStderr();
    rb_pin_baseline_from_ring(40);
    // The ring holds no tick 41, so this call must fail without disturbing the pin just made for
    // 40.
    rb_pin_baseline_from_ring(41);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb baseline pinned tick=40 bytes=4"), std::string::npos) << err;
    EXPECT_TRUE(rb_pin_holds(40));
    EXPECT_FALSE(rb_pin_holds(41)) << "a tick the ring lacks leaves the pin";
    // Removes the ring's entry, so the byte read below can come only from the pin's own memory.
    ASSERT_TRUE(rbe_snap_ring_drop_tick(rb_glue().snaps, 40));
    uint64_t size = 0;
    const uint8_t *pinned = rb_pin_blob(nullptr, &size);
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(pinned[0], 7) << "the pin survives the ring's eviction";
}

// Here the pin is made from the booted machine, not from the ring's placeholder. The ring's entry
// for 40 is replaced by the same state, and the five later entries, 41 to 45, are dropped because
// they no longer follow from it.
TEST_F(NetplayRbFollow, ThePinFromTheMachineRefreshesTheRingUpToItsTick) {
    fill(30, 45);
    testing::internal::CaptureStderr();
    ASSERT_EQ(rb_pin_baseline_from_cpu(40), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb baseline pinned from CPU tick=40 bytes="), std::string::npos) << err;
    EXPECT_NE(err.find("(ring refresh; dropped_after=5)"), std::string::npos) << err;
    EXPECT_TRUE(rb_pin_holds(40));
    EXPECT_EQ(rbe_snap_ring_newest_tick(rb_glue().snaps), 40u) << "no ring entry after the pinned tick";
    EXPECT_GE(rb_glue().auth_snap_through, 40u);
    uint64_t ring_size = 0, pin_size = 0;
    // Same size and bytes at two different addresses: ring and pin agree on the state, yet
    // evicting one leaves the other intact.
    const uint8_t *ring = rbe_snap_ring_peek(rb_glue().snaps, 40, &ring_size);
    const uint8_t *pin = rb_pin_blob(nullptr, &pin_size);
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(ring_size, pin_size);
    EXPECT_GT(pin_size, 8u) << "a machine blob, not the placeholder";
    EXPECT_NE(ring, pin) << "the pin is its own copy";
    EXPECT_EQ(std::memcmp(ring, pin, pin_size), 0);
}

}  // namespace
