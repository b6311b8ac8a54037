// The tip hold: its release rule as a table and as a property over seeded wire and clock
// sequences (every hold commits within 2000 ms), on a test clock; and through the glue bound to a
// bare znet seat and a booted machine, the entry, the release step's commits, the extensions
// absorbed while holding (raised, deferred, flushed from the live state, capped by the seal
// span), a yield to another seat, the abandon after a peer's commit, the commit clamp, and the
// dense window's trimming while holding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "cpu_state.h"
#include "netplay_rb_internal.h"
#include "netplay_rb_tip_hold.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "psx_test_machine.h"
#include "znet_session_harness.h"

namespace {

// ---- The release rule ----

const uint64_t kNow = 100000;

// Baseline from which the table's rows start: nothing is held or pending, the peer's tip sits on
// the target, and the live tick 110 is past target + slack (102) but short of the hold's end
// (124). So the quiet test can run, while neither the hold's end nor a peer ahead interferes. The
// elapsed time is passed in separately from the clock, so a row can set a quiet start without
// changing the hold's age.
RbTipReleaseIn calm(uint64_t elapsed) {
    RbTipReleaseIn in{};
    in.has_entry = 1;
    in.elapsed_ms = elapsed;
    in.now_ms = kNow;
    in.through = 100;
    in.sim = 110;
    in.remote_tip = 100;
    in.hold_until = 124;
    in.slack = 2;
    in.runway = 24;
    return in;
}

// One row of the decision table. The rows are filled positionally, so a new field belongs at the
// end or every row has to change.
struct ReleaseCase {
    const char *name;
    RbTipReleaseIn in;
    int commit;
    RbTipNote note;
    // Compared only when the expected note is kRbTipNoteCap; rows with another note pass nullptr.
    const char *label;   // with kRbTipNoteCap
    // Compared for the cap and thrash notes. It is not simply the elapsed limit: the RACE row
    // commits at 250 ms with 24 here, and the PEER-AHEAD row commits at 2000 ms with 400.
    uint32_t cap;
    bool quiet_running;   // the quiet start is set afterwards
};

// The edit runs on the finished baseline, so whatever the lambda sets wins. For example, setting
// sim to 101 leaves the target at 100 and the slack at 2, which puts the live tick one short of
// the 102 the quiet test needs.
template <class F>
RbTipReleaseIn with(uint64_t elapsed, F f) {
    RbTipReleaseIn in = calm(elapsed);
    f(in);
    return in;
}

// A distinct suite name is needed because TEST_P and the instantiation below are matched through
// this class.
class NetplayRbTipRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(NetplayRbTipRelease, Decides) {
    const ReleaseCase &c = GetParam();
    const RbTipReleaseOut out = rb_tip_release_decide(c.in);
    EXPECT_EQ(out.commit, c.commit);
    EXPECT_EQ(out.note, c.note);
    // The label and cap are left unchecked for rows whose note is not a cap, so the 0 and nullptr
    // in those rows promise nothing about the output.
    if (c.note == kRbTipNoteCap) {
        EXPECT_STREQ(out.label, c.label);
        EXPECT_EQ(out.cap, c.cap);
    }
    if (c.note == kRbTipNoteThrash) { EXPECT_EQ(out.cap, c.cap); }
    // A quiet start of 0 means that no quiet period is running. That is why the clock value used
    // in the table is far from 0: a start such as kNow - 9000 must not be mistaken for none.
    EXPECT_EQ(out.quiet_t0_ms != 0, c.quiet_running);
}

using In = RbTipReleaseIn;
// Limits are pinned from both sides where possible: quiet 149/150 ms, thrash 99/100, the first
// caps 249/250, a peer ahead 399/400, a remote button 499/500, and held buttons 1999/2000. When a
// limit is changed, both rows of its pair have to move. The case names become test names through
// the lambda at the end, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, NetplayRbTipRelease, ::testing::Values(
    ReleaseCase{"QuietStarts", calm(50), 0, kRbTipNoteNone, nullptr, 0, true},
    ReleaseCase{"QuietOf150msCommits", with(200, [](In &i) { i.quiet_t0_ms = kNow - 150; }), 1, kRbTipNoteNone,
                nullptr, 0, true},
    ReleaseCase{"QuietNotYet", with(200, [](In &i) { i.quiet_t0_ms = kNow - 149; }), 0, kRbTipNoteNone, nullptr, 0,
                true},
    ReleaseCase{"ShortRunwayQuietOf100ms", with(200, [](In &i) { i.runway = 5; i.quiet_t0_ms = kNow - 100; }), 1,
                kRbTipNoteNone, nullptr, 0, true},
    ReleaseCase{"RunwayZeroNeverCommitsQuietly", with(200, [](In &i) { i.runway = 0; i.quiet_t0_ms = kNow - 9000; }),
                0, kRbTipNoteNone, nullptr, 0, true},
    ReleaseCase{"BelowTheSlackResetsTheQuiet", with(100, [](In &i) { i.sim = 101; i.quiet_t0_ms = kNow - 500; }), 0,
                kRbTipNoteNone, nullptr, 0, false},
    ReleaseCase{"PendingReleaseResetsTheQuiet", with(100, [](In &i) { i.pending = 1; i.quiet_t0_ms = kNow - 500; }), 0,
                kRbTipNoteNone, nullptr, 0, false},
    ReleaseCase{"BlockQuietWithAPendingRelease", with(100, [](In &i) { i.pending = 1; i.block_quiet = 1; }), 0,
                kRbTipNoteNone, nullptr, 0, false},
    ReleaseCase{"HoldEndPassedCommits", with(10, [](In &i) { i.hold_until = 105; }), 1, kRbTipNoteNone, nullptr, 0,
                false},
    ReleaseCase{"HoldEndPassedButHeldWaits", with(10, [](In &i) { i.hold_until = 105; i.held_local = 1; }), 0,
                kRbTipNoteNone, nullptr, 0, false},
    ReleaseCase{"ThrashCapAt100ms", with(100, [](In &i) { i.coalesce_n = 2; i.sim = 101; }), 1, kRbTipNoteThrash,
                nullptr, 100, false},
    ReleaseCase{"ThrashBelow100msBelowSlackWaits", with(99, [](In &i) { i.coalesce_n = 2; i.sim = 101; }), 0,
                kRbTipNoteNone, nullptr, 0, false},
    ReleaseCase{"ThrashSkipsTheBlockedQuietTest", with(99, [](In &i) { i.coalesce_n = 3; i.block_quiet = 1; }), 0,
                kRbTipNoteNone, nullptr, 0, true},
    ReleaseCase{"LocalHeldBelowTheCapDefers", with(300, [](In &i) { i.held_local = 1; }), 0,
                kRbTipNoteSafetyDeferred, nullptr, 0, false},
    ReleaseCase{"LocalHeldAbsoluteAt2000", with(2000, [](In &i) { i.held_local = 1; }), 1, kRbTipNoteCap, "ABSOLUTE",
                2000, false},
    ReleaseCase{"RemoteHeldAloneCapsAt500", with(500, [](In &i) { i.held_remote = 1; }), 1, kRbTipNoteCap,
                "REMOTE-HELD", 500, false},
    ReleaseCase{"RemoteHeldAt499Defers", with(499, [](In &i) { i.held_remote = 1; }), 0, kRbTipNoteSafetyDeferred,
                nullptr, 0, false},
    ReleaseCase{"BothHeldWaitFor2000", with(1999, [](In &i) { i.held_remote = i.held_local = 1; }), 0,
                kRbTipNoteSafetyDeferred, nullptr, 0, false},
    ReleaseCase{"PendingNothingHeldSafetyAt250", with(250, [](In &i) { i.pending = 1; }), 1, kRbTipNoteCap, "SAFETY",
                250, false},
    ReleaseCase{"Below250TheCapsWait", with(249, [](In &i) { i.pending = 1; }), 0, kRbTipNoteNone, nullptr, 0, false},
    ReleaseCase{"PeerAheadEarlyWaitsForThePeer", with(300, [](In &i) { i.remote_tip = 105; }), 0,
                kRbTipNoteDeferPeer, nullptr, 0, false},
    ReleaseCase{"PeerAheadDeferPeerAt400", with(400, [](In &i) { i.remote_tip = 105; }), 1, kRbTipNoteCap,
                "DEFER-PEER", 400, false},
    ReleaseCase{"PeerEightAheadWaitsBelow400", with(399, [](In &i) { i.remote_tip = 108; }), 0, kRbTipNoteDeferPeer,
                nullptr, 0, false},
    ReleaseCase{"FarAheadRaceAt250", with(250, [](In &i) { i.remote_tip = 125; }), 1, kRbTipNoteCap, "RACE", 24,
                false},
    ReleaseCase{"FarAheadWithARedoPendingDefers", with(300, [](In &i) { i.remote_tip = 125; i.rereplay_pending = 1; }),
                0, kRbTipNoteRaceDeferred, nullptr, 0, false},
    ReleaseCase{"FarAheadDeferPeerAt400", with(400, [](In &i) { i.remote_tip = 125; i.rereplay_pending = 1; }), 1,
                kRbTipNoteCap, "DEFER-PEER", 400, false},
    ReleaseCase{"FarAheadAt2000IsPeerAhead", with(2000, [](In &i) { i.remote_tip = 125; }), 1, kRbTipNoteCap,
                "PEER-AHEAD", 400, false},
    ReleaseCase{"HeldAndAheadEarlyWaitsForThePeer", with(300, [](In &i) { i.held_local = 1; i.remote_tip = 105; }), 0,
                kRbTipNoteDeferPeer, nullptr, 0, false},
    ReleaseCase{"HeldAndAheadAbsoluteAt2000", with(2000, [](In &i) { i.held_local = 1; i.remote_tip = 105; }), 1,
                kRbTipNoteCap, "ABSOLUTE", 2000, false},
    ReleaseCase{"RemoteHeldAheadDeferPeerAt500", with(500, [](In &i) { i.held_remote = 1; i.remote_tip = 105; }), 1,
                kRbTipNoteCap, "DEFER-PEER", 400, false},
    ReleaseCase{"WithoutEntryTimeOnlyTheQuietTest", with(5000, [](In &i) { i.has_entry = 0; i.held_local = 1; }), 0,
                kRbTipNoteNone, nullptr, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The block is an input and an output of the rule: the caller feeds the returned value into the
// next pass. It drops to 0 on the first pass with a silent wire, and either a pending release or a
// held button is enough to keep it. The age of 10 ms keeps the caps out of the picture.
TEST(NetplayRbTipReleaseRule, BlockQuietClearsOnlyWhenNothingHeldOrPending) {
    EXPECT_EQ(rb_tip_release_decide(with(10, [](In &i) { i.block_quiet = 1; })).block_quiet, 0);
    EXPECT_EQ(rb_tip_release_decide(with(10, [](In &i) { i.block_quiet = 1; i.pending = 1; })).block_quiet, 1);
    EXPECT_EQ(rb_tip_release_decide(with(10, [](In &i) { i.block_quiet = 1; i.held_remote = 1; })).block_quiet, 1);
}

// A runway in ticks and the quiet time in milliseconds expected for it.
struct QuietCase {
    uint32_t runway, ms;
};
class NetplayRbTipQuiet : public ::testing::TestWithParam<QuietCase> {};
// A short runway gets the shorter wait: 1, 5 and 6 ticks give 100 ms, and 9 ticks or more give
// 150. A runway of 0 gives 0, which does not mean an immediate commit: the table above shows that
// such a hold never commits quietly.
TEST_P(NetplayRbTipQuiet, LengthOfTheRunway) { EXPECT_EQ(rb_tip_quiet_ms(GetParam().runway), GetParam().ms); }
INSTANTIATE_TEST_SUITE_P(Runways, NetplayRbTipQuiet,
                         ::testing::Values(QuietCase{0, 0}, QuietCase{1, 100}, QuietCase{5, 100}, QuietCase{6, 100},
                                           QuietCase{9, 150}, QuietCase{10, 150}, QuietCase{24, 150},
                                           QuietCase{32, 150}));

// Seeded holds: each pass the clock moves on by 0..60 ms and the wire changes at random (buttons
// held and released, a release pending, the peer's tip anywhere from behind the target to far
// past it, extensions coalesced, redos deferred, the quiet blocked and unblocked); the rule's
// quiet start and block-quiet carry over as the glue carries them.
TEST(NetplayRbTipReleaseRule, EveryHoldCommitsWithin2000Milliseconds) {
    // Counted over all the seeds together, to show afterwards that the random inputs reached both
    // kinds of exit.
    uint32_t commits_by_cap = 0, commits_quiet = 0;
    for (uint32_t seed = 1; seed <= 10000; ++seed) {
        std::mt19937 rng(seed);
        // Taking the remainder of mt19937's output avoids the standard distributions, whose
        // results differ between libraries. A seed printed by a failure can therefore be run alone
        // to get the same hold again in the same build.
        auto pick = [&rng](uint32_t n) { return (uint32_t)(rng() % n); };
        // Starting at 1 or later keeps each clock value nonzero, since a quiet start of 0 would
        // read as not running.
        const uint64_t enter = 1 + pick(1u << 30);
        RbTipReleaseIn in{};
        in.has_entry = 1;
        in.through = 1 + pick(100000);
        in.sim = in.through + pick(3);
        // Four holds in five use the usual 24 ticks; the rest draw 0 to 32, which includes the
        // runway of 0 where the quiet commit is off and the hold has to end another way.
        in.runway = pick(5) ? 24 : pick(33);
        in.slack = pick(4) ? 2 : pick(9);
        in.hold_until = pick(8) ? in.through + in.runway : 0;
        // 0 idle with the peer behind, 1 local held, 2 remote held, 3 everything at random.
        const uint32_t style = pick(4);
        bool committed = false;
        // The first pass has an age of 0, and a step of 0 ms is allowed, so the rule is also asked
        // twice at the same instant. Nothing but a commit or a failed assertion ends the loop.
        for (uint64_t now = enter; !committed; now += pick(61)) {
            in.now_ms = now;
            in.elapsed_ms = now - enter;
            // The bound that keeps the loop finite. The largest step is 60 ms, so a pass at 1999
            // ms is followed by one at 2059 at the latest, and that pass has to commit. Reaching
            // an age above 2060 would mean that a pass at or after 2000 ms had failed to do so.
            ASSERT_LE(in.elapsed_ms, 2060u) << "seed " << seed << " ran past its last chance";
            // The live tick moves on in about one pass in three, so a hold may start below the
            // slack and cross it later, or run past its end.
            if (pick(3) == 0) in.sim++;
            // In style 1 the button is down in about 19 passes of 20. The rare pass with it up
            // lets a quiet period start, and the next press has to cancel it.
            in.held_local = style == 1 ? pick(20) != 0 : style == 3 ? pick(2) : 0;
            in.held_remote = style == 2 ? pick(20) != 0 : style == 3 ? pick(2) : 0;
            in.pending = style == 3 ? pick(3) == 0 : 0;
            // Outside style 0 the peer lands from 4 ticks behind the target to 47 past it. With a
            // target of 100 that is 96 to 147, on both sides of the usual runway's end at 124, so
            // the peer-ahead and far-ahead branches both get exercised.
            in.remote_tip = style == 0 ? in.through - pick(3) : in.through + pick(48) - (pick(2) ? 0 : pick(5));
            if (pick(10) == 0) in.coalesce_n++;
            if (pick(12) == 0) in.rereplay_pending = !in.rereplay_pending;
            if (pick(15) == 0) in.block_quiet = 1;
            const RbTipReleaseOut out = rb_tip_release_decide(in);
            // The 250 ms floor covers this note alone. A thrash commit has its own note and may
            // come from 100 ms on, so it must not be checked here.
            if (out.note == kRbTipNoteCap) {
                ASSERT_LE(out.cap, 2000u);
                ASSERT_GE(in.elapsed_ms, 250u) << "seed " << seed;
            }
            // At 2000 ms the commit is unconditional, whatever is held, pending or deferred at
            // that moment. A new reason to defer must not get past this.
            if (in.elapsed_ms >= 2000) { ASSERT_TRUE(out.commit) << "seed " << seed << " at " << in.elapsed_ms << " ms"; }
            // Without this carry-over each pass would start the quiet period afresh and it would
            // never reach its 100 or 150 ms.
            in.quiet_t0_ms = out.quiet_t0_ms;
            in.block_quiet = out.block_quiet;
            committed = out.commit != 0;
            // The conditional yields one of the two counters itself, which is then incremented. A
            // commit without a note counts as quiet even when it came from the hold's end being
            // passed, and a thrash commit counts among the caps.
            if (committed) (out.note == kRbTipNoteNone ? commits_quiet : commits_by_cap)++;
        }
    }
    // Both ways out are taken: the property is not won by the caps alone.
    EXPECT_GT(commits_quiet, 100u);
    // Guards against a rule that would release each hold quietly and leave the caps untested.
    EXPECT_GT(commits_by_cap, 100u);
}

// ---- Through the glue ----

uint64_t s_now = 1000;
// Installed as the glue's millisecond clock. Time stands still unless a test assigns s_now, so a
// wait of 150 ms can be tested to the exact millisecond.
uint64_t fake_now(void) { return s_now; }

// Binds the glue to state the test can reach: one local seat of two, an input history, a hash
// window and a booted machine. The binding takes the addresses of these members, so they must stay
// alive until TearDown has removed it. The helpers below build an episode in steps: rows and
// snapshots, then a verified episode, then the hold.
class NetplayRbTipHold : public ::testing::Test {
protected:
    // Shared by the tests of this fixture, and booted again in each SetUp so that no machine state
    // is relied on from the test before.
    static inline CPUState s_cpu;
    ZNetTestSeat seat;
    ZNetSession *session = nullptr;
    CPUState *cpu = &s_cpu;
    ZNetInputHistory history{};
    ZNetHashConfirm window{};
    uint32_t bios = 0x1234, entry = 0x80010000;
    int32_t seats = 2, local = 0, delay = 5;
    // The value is 40, the epoch=40 seen in the expected log lines. The follower test sets the low
    // bit as well, giving 41, and must do so before the hold is built, because the episode copies
    // this value.
    uint32_t epoch = 5u << 3;

    // Order matters here: the clock and hooks are in place before the glue starts, and the seat is
    // created before its session pointer is bound. A failed assertion skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&s_cpu));
        s_now = 1000;
        const PsxNetplayHostHooks hooks = {.sleep_ms = nullptr, .mono_ms = fake_now, .force_sw_gpu = nullptr,
                                           .rb_snap_loaded = nullptr, .build_identity = nullptr};
        psx_netplay_set_host_hooks(&hooks);
        ASSERT_TRUE(seat.create(2, 0, 5));
        session = seat.session;
        znet_ih_reset(&history, 2);
        znet_hc_reset(&window);
        const PsxNetplayRbBinding b = {&session, &cpu, &history, &window, &bios, &entry, &seats, &local, &delay,
                                       nullptr, nullptr};
        psx_netplay_rb_bind(&b);
        // Startup messages are captured and dropped to keep the test output readable. Googletest
        // allows one stderr capture at a time, so the helpers that capture must not be called
        // while another capture is open.
        testing::internal::CaptureStderr();
        psx_netplay_rb_start();
        testing::internal::GetCapturedStderr();
        ASSERT_NE(rb_glue().rb, nullptr);
    }
    // The glue is shut down while its binding is still valid, and only then unbound. The resume
    // flag belongs to the run loop's global state, so it is cleared to keep it from reaching the
    // next test.
    void TearDown() override {
        psx_netplay_rb_shutdown();
        psx_netplay_rb_bind(nullptr);
        psx_netplay_set_host_hooks(nullptr);
        g_run_loop.top_level_resume = 0;
    }
    // Writes the same input for a seat at each tick from lo to hi, both ends included. The buttons
    // are active low: 0xFFFF is nothing held, and 0xBFFF, with one bit cleared, counts as a held
    // button. A failed assertion leaves only this helper, not the calling test.
    void rows(int s, uint32_t lo, uint32_t hi, uint16_t buttons) {
        for (uint32_t t = lo; t <= hi; ++t) {
            ZNetInputRow r{};
            r.tick = t;
            r.buttons = buttons;
            r.valid = 1;
            r.right_x = r.right_y = 0x80;
            ASSERT_TRUE(znet_ih_put(&history, s, &r));
        }
    }
    // Gives the ring an entry for each tick from lo to hi, both ends included. The tests using it
    // check which tick the ring has or which one is chosen, not what the block contains. The block
    // goes to the ring, and nothing here releases it.
    void fill(uint32_t lo, uint32_t hi) {
        for (uint32_t t = lo; t <= hi; ++t) {
            uint8_t *blob = (uint8_t *)std::malloc(8);
            ASSERT_TRUE(rbe_snap_ring_store(rb_glue().snaps, t, blob, 8));
        }
    }
    // An episode of this side's own, verified at its target with the local POST sent; the peer
    // seat's rows at the target hold peer_buttons.
    void verified(uint32_t load, uint32_t target, uint16_t peer_buttons = 0xFFFF) {
        // The rows come first because the seal below covers load to target. With load 40 and
        // target 44, five rows per seat are written, the live tick becomes 45 and the mismatch is
        // placed at 41.
        rows(0, load, target, 0xFFFF);
        rows(1, load, target, peer_buttons);
        znet_session_set_sim_tick(session, target + 1);
        ZNetRbEpisode ep{};
        ep.epoch_id = epoch;
        ep.mismatch_tick = load + 1;
        ep.load_tick = load;
        ep.target_tick = target;
        ep.corrected_seat = 1;
        ASSERT_TRUE(znet_rb_begin_episode(rb_glue().rb, &ep));
        ASSERT_TRUE(znet_rb_seal_inputs(rb_glue().rb, load, target));
        // The phase is set directly, so no replay has to run before the hold can be entered.
        znet_rb_set_phase(rb_glue().rb, ZNET_RB_VERIFY);
        rb_glue().episode_load_tick = load;
        RbReplay &r = rb_replay();
        r.local_post_sent = 1;
        r.post_target = target;
        // The wait for the peer starts at the test clock's present value, so no time has passed in
        // it yet when the hold is entered.
        r.verify_wait_ms = s_now;
    }
    // Returns the log of the entry. The check is an EXPECT because googletest's fatal assertions
    // can only be used in functions returning void.
    std::string hold(uint32_t load, uint32_t target, uint16_t peer_buttons = 0xFFFF) {
        verified(load, target, peer_buttons);
        testing::internal::CaptureStderr();
        EXPECT_EQ(rb_enter_tip_hold(target), 1);
        return testing::internal::GetCapturedStderr();
    }
    // Takes an absolute clock value, not a step. The hold is entered at 1000, so pump_at(1300) is
    // a hold of age 300 ms.
    std::string pump_at(uint64_t now) {
        s_now = now;
        testing::internal::CaptureStderr();
        psx_netplay_rb_pump();
        return testing::internal::GetCapturedStderr();
    }
    // Reports a mismatch at tick m for the given seat. The glue's answer goes to took and the log
    // is the result, so a test can check both.
    std::string extend(uint32_t m, int slot, int *took) {
        testing::internal::CaptureStderr();
        *took = psx_netplay_rb_begin_rewind(m, slot);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(NetplayRbTipHold, EntryHoldsAtTheTipAndAgreesThroughIt) {
    const std::string err = hold(40, 44);
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_COMMIT);
    // The hold's end, 69, is 24 ticks past the live tick 45 that the verified episode left behind.
    EXPECT_NE(err.find("psxzorvek: rb tip-hold through=44 until=69 invent_slack=2"), std::string::npos) << err;
    EXPECT_TRUE(rb_glue().agreed_valid);
    EXPECT_EQ(rb_glue().agreed_through, 44u);
    EXPECT_EQ(rb_glue().agreed_span_lo, 40u);
    EXPECT_EQ(rb_glue().local_advertised_through, 44u);
    EXPECT_EQ(rb_replay().local_post_sent, 0) << "the POST exchange is over";
    EXPECT_EQ(psx_netplay_rb_tip_hold_invent_slack(), 2u);
    EXPECT_EQ(rb_enter_tip_hold(44), 0) << "only a verify enters the hold";
}

// The quiet period is counted from the first pass at or past target + slack (44 + 2 = 46), not
// from the hold's entry. It starts at 1060, is 149 ms old at 1209 and 150 at 1210. The hold is
// then 210 ms old, still under the 250 ms at which the caps begin, so the commit can only be the
// quiet one.
TEST_F(NetplayRbTipHold, QuietHoldCommitsAfter150MillisecondsOncePastTheSlack) {
    hold(40, 44);
    znet_session_set_sim_tick(session, 45);
    EXPECT_EQ(pump_at(1050).find("episode commit"), std::string::npos) << "sim below target + slack";
    znet_session_set_sim_tick(session, 46);
    pump_at(1060);   // the quiet period starts
    EXPECT_EQ(pump_at(1209).find("episode commit"), std::string::npos);
    const std::string err = pump_at(1210);
    EXPECT_NE(err.find("psxzorvek: rb episode commit through=44 (tip-hold)"), std::string::npos) << err;
    EXPECT_EQ(psx_netplay_rb_phase(), 0);
    EXPECT_EQ(psx_netplay_rb_episode_count(), 1u);
    EXPECT_EQ(rb_glue().post_tip_hold_holdoff_t0_ms, 1210u);
    EXPECT_EQ(rb_pin_blob(nullptr, nullptr), nullptr) << "the pin goes with the episode";
}

// Live tick 50 is past the slack and short of the hold's end, so the held button alone keeps the
// hold open. At age 300 the caps are already looked at but deferred, and the message for that is
// logged once although the pass at 400 defers again. Age 500 ends it.
TEST_F(NetplayRbTipHold, ARemoteButtonHeldAtTheTargetCapsAt500Milliseconds) {
    hold(40, 44, 0xBFFF);
    znet_session_set_sim_tick(session, 50);
    std::string err = pump_at(1300);
    EXPECT_NE(err.find("psxzorvek: rb tip-hold SAFETY deferred (digital held) through=44 elapsed=300 ms held_local=0 "
                       "held_remote=1"),
              std::string::npos)
        << err;
    EXPECT_EQ(pump_at(1400).find("SAFETY deferred"), std::string::npos) << "once per target";
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_COMMIT);
    err = pump_at(1500);
    EXPECT_NE(err.find("psxzorvek: rb tip-hold REMOTE-HELD CAP 500 — commit through=44 held=1 pending=0 held_local=0 "
                       "held_remote=1"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_rb_phase(), 0);
}

TEST_F(NetplayRbTipHold, BlockQuietHoldsTheQuietCommitUntilTheWireIsQuiet) {
    hold(40, 44, 0xBFFF);
    znet_session_set_sim_tick(session, 50);
    psx_netplay_rb_tip_hold_block_quiet(1);
    EXPECT_EQ(rb_tip().block_quiet, 1);
    pump_at(1010);
    EXPECT_EQ(rb_tip().block_quiet, 1) << "a button is held: the block stays";
    // Overwrites the peer's row at the target with nothing held; the next pump sees the button
    // released there.
    rows(1, 44, 44, 0xFFFF);
    pump_at(1020);
    EXPECT_EQ(rb_tip().block_quiet, 0) << "nothing held and nothing pending";
    // The pass that clears the block also starts the quiet period, so no extra pass is lost
    // between the two.
    EXPECT_EQ(rb_tip().quiet_t0_ms, 1020u);
}

// An extension found while holding only raises the target and notes a redo; the replay waits for
// the flush. The redo starts from the old target 44, so its first tick is 45 even though the
// mismatch was reported at 47.
TEST_F(NetplayRbTipHold, AnExtensionPastTheTargetIsDeferredThenFlushedFromTheLiveState) {
    hold(40, 44);
    rows(1, 45, 47, 0xBFFF);
    int took = 0;
    std::string err = extend(47, 1, &took);
    EXPECT_EQ(took, 1);
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_COMMIT) << "deferred while holding";
    EXPECT_EQ(psx_netplay_rb_episode_target(), 47u);
    EXPECT_NE(err.find("psxzorvek: rb tip-extend epoch=40 44→47 mismatch=47 slot=1 (light=0 rereplay=1)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("psxzorvek: rb tip-extend rereplay DEFER epoch=40 mismatch=47 from=44 tip=47 slot=1 "
                       "coalesce_n=1"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_pending(), 1);
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_from(), 44u);
    // The slack falls from 2 to 0 while a redo is pending.
    EXPECT_EQ(psx_netplay_rb_tip_hold_invent_slack(), 0u);
    // The raise moves the hold's end too, from 69 to 71.
    EXPECT_EQ(rb_tip().until, 47u + 24u);
    // The live machine is the state at the end of tick 44 (its audit says so): the redo needs no
    // snapshot.
    znet_session_set_sim_tick(session, 45);
    // Records the live machine as the end state of tick 44. Together with the live tick 45 this
    // lets the flush go on from the machine as it is.
    rb_log_resim_tick_audit(44, "fin");
    testing::internal::CaptureStderr();
    EXPECT_EQ(rb_flush_tip_hold_deferred_rereplay(), 1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb tip-hold deferred rereplay flush from=44 first_bad=45 tip=47 coalesce_n=1 "
                       "parked=1 prefer_plus=45"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("psxzorvek: rb tip-extend KEEP-LIVE tick=44"), std::string::npos) << err;
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_REPLAY);
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_pending(), 0);
    EXPECT_EQ(znet_session_sim_tick(session), 45u);
    // Nothing is left to load and the episode's state counts as applied, so the replay can begin
    // at tick 45 at once.
    EXPECT_EQ(psx_netplay_rb_load_pending(), 0);
    EXPECT_EQ(rb_glue().episode_snap_applied, 1);
}

// A match of 46 ticks played to its end: a mismatch found while the live tick is past the last
// one raises the target to the last tick, never beyond it.
TEST_F(NetplayRbTipHold, AnExtensionStopsAtTheMatchsLastTick) {
    // Ticks count from 0, so 46 of them end at tick 45, and that is the target expected below. The
    // live tick is set to 47 to give the extension a reason to go further.
    psx_netplay_rb_set_match_ticks(46);
    hold(40, 44);
    rows(1, 45, 47, 0xBFFF);
    znet_session_set_sim_tick(session, 47);
    int took = 0;
    const std::string err = extend(45, 1, &took);
    EXPECT_EQ(took, 1);
    EXPECT_EQ(psx_netplay_rb_episode_target(), 45u) << err;
    EXPECT_NE(err.find("psxzorvek: rb tip-extend epoch=40 44→45 mismatch=45 slot=1"), std::string::npos) << err;
}

// The counterpart of the flush from the live state. The live tick has moved on to 52 and no audit
// marks the machine as tick 44, so a snapshot is needed. The test stores one at 40, and the redo
// loads it although 44 is preferred; the load is still pending when the flush returns.
TEST_F(NetplayRbTipHold, AFlushWithoutTheLiveStateLoadsTheEpisodeSnapshot) {
    hold(40, 44);
    rows(1, 45, 47, 0xBFFF);
    fill(40, 40);
    int took = 0;
    extend(47, 1, &took);
    znet_session_set_sim_tick(session, 52);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rb_flush_tip_hold_deferred_rereplay(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb tip-extend rereplay load=40 prefer=44 target=47"), std::string::npos) << err;
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_REPLAY);
    EXPECT_EQ(psx_netplay_rb_load_pending(), 1);
    EXPECT_EQ(rb_glue().pending_load_tick, 40u);
    EXPECT_EQ(rb_tip_extend_rereplay_armed(), 1);
}

// From load 40 to tick 140 is 100 ticks, more than the 64 a seal may span. The target stays at 44
// and the hold commits there. The call still reports 1, so that value does not prove that an
// extension took place.
TEST_F(NetplayRbTipHold, AnExtensionBeyondTheSealSpanCommitsTheHold) {
    hold(40, 44);
    int took = 0;
    const std::string err = extend(140, 1, &took);
    EXPECT_EQ(took, 1);
    EXPECT_NE(err.find("psxzorvek: rb tip-extend SPAN CAP epoch=40 44→140 (seal span would exceed 64) — tip-hold "
                       "commit"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("psxzorvek: rb episode commit through=44 (tip-hold)"), std::string::npos) << err;
    EXPECT_EQ(psx_netplay_rb_phase(), 0);
}

// The held episode corrects seat 1, so a mismatch of seat 0 cannot be merged into it. The hold has
// to commit first, and only then can the fresh episode begin; snapshots 40 to 48 are there for it
// to load from.
TEST_F(NetplayRbTipHold, AnotherSeatsMismatchCommitsTheHoldBeforeItsOwnEpisode) {
    hold(40, 44);
    fill(40, 48);
    znet_session_set_sim_tick(session, 50);
    int took = 0;
    const std::string err = extend(47, 0, &took);
    EXPECT_NE(err.find("psxzorvek: rb tip-hold yield different seat corr=1 edge_slot=0 mismatch=47 — tip-hold commit"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("psxzorvek: rb episode commit through=44 (tip-hold)"), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb tip-hold yielded — begin fresh episode mismatch=47 slot=0"), std::string::npos)
        << err;
}

// Tick 30 lies before the episode's load at 40, so raising the target could not cover it. The
// quiet start is set to a nonzero value first, so that its reset to 0 can be seen.
TEST_F(NetplayRbTipHold, AMismatchBeforeTheLoadOnlyBlocksTheQuietCommit) {
    hold(40, 44);
    rb_tip().quiet_t0_ms = 1000;
    int took = 0;
    extend(30, 1, &took);
    EXPECT_EQ(took, 0);
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_COMMIT);
    EXPECT_EQ(rb_tip().block_quiet, 1);
    EXPECT_EQ(rb_tip().quiet_t0_ms, 0u);
}

// The episode is put into a replay whose extension began at 42 while its target is 44. The peer
// committed at 42, so ticks 43 and 44 are given up and agreement ends at 42. The last check makes
// sure that this abort sets no rewind cooldown.
TEST_F(NetplayRbTipHold, APeerCommitAtTheExtensionStartInReplayRealignsThere) {
    verified(40, 44);
    fill(40, 44);
    znet_rb_set_phase(rb_glue().rb, ZNET_RB_REPLAY);
    rb_tip().extend_from_tick = 42;
    RbReplay &r = rb_replay();
    r.peer_commit_epoch = (int32_t)epoch;
    r.peer_commit_tick = 42;
    testing::internal::CaptureStderr();
    EXPECT_EQ(rb_maybe_abandon_tip_extend(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb tip-extend ABANDON — peer COMMIT epoch=40 tick=42 (extend_from=42 "
                       "post_target=44) — commit there"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("psxzorvek: rb episode ABORT — tip-extend abandon (peer committed below extension)"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_rb_phase(), 0);
    EXPECT_EQ(rb_glue().agreed_through, 42u);
    EXPECT_EQ(rb_glue().rewind_cooldown_until, 0u);
}

// The peer committed at 43, below the deferred extension to 47. The test stores no snapshot at 43
// or 42, so the search goes down to 41 and the hold commits there. Agreement must follow the state
// actually found, 41, and not the peer's 43.
TEST_F(NetplayRbTipHold, APeerCommitBelowAHeldExtensionCommitsAtItsSnapshot) {
    hold(40, 44);
    int took = 0;
    extend(47, 1, &took);
    fill(41, 41);
    RbReplay &r = rb_replay();
    r.peer_commit_epoch = (int32_t)epoch;
    r.peer_commit_tick = 43;
    testing::internal::CaptureStderr();
    EXPECT_EQ(rb_maybe_abandon_tip_extend(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb tip-extend abandon snap fallback commit=43 → snap=41"), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb tip-hold commit clamp 47→41 (deferred extension dropped)"), std::string::npos)
        << err;
    EXPECT_NE(err.find("psxzorvek: rb episode commit through=41 (tip-hold)"), std::string::npos) << err;
    EXPECT_EQ(rb_glue().agreed_through, 41u);
}

// Here the peer's commit equals the held target, so there is nothing to clamp: the hold is
// finalized instead of waiting for a peer that has gone.
TEST_F(NetplayRbTipHold, APeerThatCommittedTheWholeHoldLeftIt) {
    hold(40, 44);
    RbReplay &r = rb_replay();
    r.peer_commit_epoch = (int32_t)epoch;
    r.peer_commit_tick = 44;
    testing::internal::CaptureStderr();
    EXPECT_EQ(rb_maybe_abandon_tip_extend(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb tip-hold peer COMMIT epoch=40 tick=44 — finalize (peer left episode)"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_rb_phase(), 0);
}

// The first message raises the target from 44 to 47 and its redo is deferred. The second repeats
// the target 47 with an earlier mismatch, 45, and that triggers the flush into a replay. The
// snapshot at 40 is stored between the two, so that the redo has a state to load.
TEST_F(NetplayRbTipHold, AFollowerDefersTheOwnersRaiseAndFlushesASameTargetRedo) {
    epoch = 5u << 3 | 1;
    hold(40, 44);
    testing::internal::CaptureStderr();
    rb_begin_follower(epoch, 47, 40, 47, 1, 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb tip-extend FOLLOW epoch=41 44→47 slot=1 rereplay=1"), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb tip-extend FOLLOW rereplay DEFER epoch=41 from=44 tip=47 slot=1"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_COMMIT);
    EXPECT_EQ(rb_tip().coalesce_n, 1u);
    fill(40, 40);
    testing::internal::CaptureStderr();
    rb_begin_follower(epoch, 45, 40, 47, 1, 2);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb tip-extend FOLLOW flush-rereplay epoch=41 prefer_plus=45 tip=47 slot=1"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_REPLAY);
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_pending(), 0);
}

// ---- The dense window ----

// While holding (the hold's own pin at 44 aside), ticks 1..30 are pushed.
struct DenseCase {
    const char *name;
    uint32_t window;
    uint32_t pin;                    // 0: the hold's
    uint32_t agreed_lo, agreed_hi;   // 0: not valid (no floor)
    uint32_t replayed_through;       // the newest replayed snapshot (0: none)
    uint32_t kept_from;              // the lowest tick left in the ring besides the kept ones
};

// The parameter interface is added separately because the hold fixture already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class NetplayRbTipDense : public NetplayRbTipHold, public ::testing::WithParamInterface<DenseCase> {};

TEST_P(NetplayRbTipDense, TrimsTheOldestButNeverThePinTheAgreedSpanOrAReplayedState) {
    const DenseCase &c = GetParam();
    hold(40, 44);
    RbGlue &g = rb_glue();
    // Moves the pin from the hold's target to the tick under test.
    if (c.pin) { ASSERT_EQ(rb_pin_baseline_from_cpu(c.pin), 1); }
    g.tip_dense = c.window;
    // The entry may already have touched the window, so it is emptied before the pushes. The
    // agreement fields below are also set after the hold, because entering it writes its own span
    // of 40 to 44 there.
    rb_tip_dense_clear();
    g.auth_snap_through = c.replayed_through;
    g.agreed_valid = c.agreed_hi != 0;
    g.agreed_span_lo = c.agreed_lo;
    g.agreed_through = c.agreed_hi;
    for (uint32_t t = 1; t <= 30; ++t) {
        // The pin has already put a state at its tick, and filling it would replace that one. The
        // tick is still pushed, so trimming does meet it and has to pass over it.
        if (t != c.pin) fill(t, t);
        rb_tip_dense_push(t);
    }
    for (uint32_t t = 1; t <= 30; ++t) {
        // A tick stays if any one of the reasons holds: recent enough, pinned, replayed, or within
        // the agreed span. The check works both ways, so a tick kept without a reason fails too.
        const bool kept = t >= c.kept_from || t == c.pin || t <= c.replayed_through ||
                          (c.agreed_hi && t >= c.agreed_lo && t <= c.agreed_hi);
        EXPECT_EQ(rbe_snap_ring_has(g.snaps, t) != 0, kept) << "tick " << t;
    }
}

// With 30 ticks pushed, a window of 8 leaves 23 to 30. Once 28 is agreed, 24 ticks stay instead, 7
// to 30, although the window is still 8. The last three rows add older ticks to that: the span
// from 3, the pin at 2, and the replayed 1 to 4, where only 5 and 6 go.
INSTANTIATE_TEST_SUITE_P(Windows, NetplayRbTipDense, ::testing::Values(
    DenseCase{"WithoutAgreementTheNewestEight", 8, 0, 0, 0, 0, 23},
    DenseCase{"WithoutAgreementTheNewestThree", 3, 0, 0, 0, 0, 28},
    DenseCase{"OffTrimsNothing", 0, 0, 0, 0, 0, 1},
    DenseCase{"BelowTheAgreedTipTwentyFourStay", 8, 0, 28, 28, 0, 7},
    DenseCase{"AgreedSpanKept", 8, 0, 3, 28, 0, 7},
    DenseCase{"PinKept", 8, 2, 28, 28, 0, 7},
    DenseCase{"ReplayedStatesKept", 8, 0, 28, 28, 4, 7}),
    [](const auto &info) { return std::string(info.param.name); });

// The agreed tip is 44 and the window only 4, yet the 31 ticks pushed above it stay. Tick 44 is
// checked as well; the test never fills it, so it is there through the hold's own pin.
TEST_F(NetplayRbTipHold, WhileHoldingNothingAboveTheAgreedTipIsTrimmed) {
    hold(40, 44);
    RbGlue &g = rb_glue();
    g.tip_dense = 4;
    rb_tip_dense_clear();
    for (uint32_t t = 45; t <= 75; ++t) {
        fill(t, t);
        rb_tip_dense_push(t);
    }
    for (uint32_t t = 44; t <= 75; ++t) EXPECT_TRUE(rbe_snap_ring_has(g.snaps, t)) << "tick " << t;
}

// No episode is begun here, so although 12 ticks are pushed into a window of 3, the ring keeps
// them.
TEST_F(NetplayRbTipHold, AwayFromTheTipNothingIsTrimmed) {
    RbGlue &g = rb_glue();
    g.tip_dense = 3;
    rb_tip_dense_clear();
    for (uint32_t t = 1; t <= 12; ++t) {
        fill(t, t);
        rb_tip_dense_push(t);
    }
    for (uint32_t t = 1; t <= 12; ++t) EXPECT_TRUE(rbe_snap_ring_has(g.snaps, t)) << "tick " << t;
}

}  // namespace
