// The frame scheduler with a scripted clock, stats records and gates, reading its standard
// error: time-sync debt and its switch-off, the host's automatic delay (raise, floor, cap,
// lowering) against a running session, the missing-input rules (gap 1, depth, boot tip,
// prediction cap, wire hole), the invent grace switch-off, the adaptive bump and the stall tag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "znet_fake_clock.h"
#include "znet_sched.h"
#include "znet_sched_for_tests.h"
#include "znet_session_harness.h"

namespace {

constexpr uint32_t kSid = 77;

// What the scheduler's callbacks answer. It lives outside the fixture because the callbacks are
// lambdas without captures and can reach only globals. Time moves only when a test adds to now.
struct Gates {
    uint32_t now = 1000;
    uint32_t rtt = 0;
    bool have_rtt = false;
    int episode = 0, media = 0, lockstep = 0;
};

Gates g;

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The binding hands the scheduler the addresses of session, delay, prediction and slot, so a test
// that assigns one of them after bind() changes what the scheduler sees without binding again.
class Sched : public ::testing::Test {
protected:
    int32_t delay = 2, prediction = 8, slot = 0;
    ZNetSession *session = nullptr;
    ZNetSessionStats stats{};
    char out[64] = {};

    // The gates and the scheduler's state are global and outlive a test, so both start afresh
    // here. Tests that loop over cases repeat the same pair of calls.
    void SetUp() override {
        g = Gates{};
        znet_sched_test_restart();
    }
    void TearDown() override {
        znet_sched_test_restart();
        // Switches set by a test must not reach the next one. The SetUp that follows restarts the
        // scheduler again, after the variables are gone.
        for (const char *v : {"RBE_RB_TIMESYNC", "RBE_RB_INVENT_GRACE_MS", "RBE_RB_AUTO_DELAY", "PSX_RB_TIMESYNC"})
            unsetenv(v);
    }
    ZNetSchedBinding binding(bool relayed = false) {
        ZNetSchedBinding b{};
        b.session_var = &session;
        b.delay_var = &delay;
        b.prediction_var = &prediction;
        b.local_slot_var = &slot;
        b.relayed = relayed;
        b.now_ms = [](void *) { return g.now; };
        // Bound only when a round trip time is wanted; otherwise the callback stays null and the
        // scheduler has no measurement. That is why have_rtt must be set before bind().
        if (g.have_rtt) b.rtt_ms = [](void *) { return g.rtt; };
        b.episode_active = [](void *) { return g.episode; };
        b.media_active = [](void *) { return g.media; };
        b.lockstep_no_invent = [](void *) { return g.lockstep; };
        return b;
    }
    void bind(bool relayed = false) {
        ZNetSchedBinding b = binding(relayed);
        znet_sched_bind(&b);
    }
    // Tip and lead are set separately and need not agree, which lets a test pair any gap with any
    // lead.
    void remote(uint32_t tip, int32_t lead) {
        stats.highest_remote_tick = tip;
        stats.remote_lead = lead;
    }
    // Returns 1 while the scheduler wants to wait and 0 once it allows an invented input. In both
    // cases out receives the reason, which the tests compare.
    int miss(uint32_t wire, int seat = 1) { return znet_sched_on_remote_miss(seat, wire, wire, &stats, 4, out, sizeof out); }
    // Misses the wire tick each ms until it is invented; the ms waited.
    uint32_t wait_until_invented(uint32_t wire, std::string *stalls = nullptr) {
        // Repeats of the latest reason are collected once, so a long depth wait followed by a
        // runway wait reads depth_stale_wait,runway_grace.
        uint32_t start = g.now;
        while (miss(wire)) {
            if (stalls && (stalls->empty() || stalls->rfind(out) != stalls->size() - strlen(out)))
                *stalls += std::string(stalls->empty() ? "" : ",") + out;
            // Ends the loop if an input is never invented; the result of 5001 ms then fails the
            // caller's comparison instead of hanging the run.
            if (g.now - start > 5000) break;
            g.now++;
        }
        return g.now - start;
    }
};

TEST_F(Sched, ATwentyMsDebtIsPaidSixSixSixTwo) {
    bind();
    remote(100, 3);
    // Four admissions 16 ms apart, none of them held, give the scheduler the tick average its
    // pacing is measured against.
    for (uint32_t w = 10; w < 14; w++, g.now += 16) ASSERT_EQ(znet_sched_pre_admit(w, w, &stats), 0);
    znet_sched_note_mispredict(1);   // without a tick average... the average is 16 by now
    testing::internal::CaptureStderr();
    std::vector<uint32_t> held;
    for (uint32_t w = 14; w < 19; w++) {
        uint32_t start = g.now;
        // A nonzero answer means hold this tick and ask again, so the milliseconds spent here are
        // what the tick was stretched by.
        while (znet_sched_pre_admit(w, w, &stats)) {
            EXPECT_STREQ(znet_sched_admit_stall_tag(), "timesync_pace");
            g.now++;
        }
        held.push_back(g.now - start);
        znet_sched_post_admit(0);
        g.now += 16;
    }
    std::string err = testing::internal::GetCapturedStderr();
    // One mispredict leaves 20 ms of debt, paid with at most 6 ms per tick: 6 + 6 + 6 + 2 = 20,
    // and the fifth tick runs free.
    EXPECT_EQ(held, (std::vector<uint32_t>{6, 6, 6, 2, 0}));
    EXPECT_EQ(count_of(err, "rbe: timesync pacing (debt=20 ms tick=16 ms — shaving <=6 ms/tick)"), 1) << err;
    EXPECT_EQ(count_of(err, "rbe: timesync pacing (debt=2 ms"), 1) << err;
}

TEST_F(Sched, EighteenMispredictsAtTheCapSwitchTimeSyncOffForTenSeconds) {
    bind();
    remote(100, 3);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) znet_sched_note_mispredict(2);   // 20 + 20 + 10: the cap of 50
    // These 17 find the debt already at its cap. The third call above only reached the cap and
    // does not count, so the switch comes with the next one, the 21st call in all.
    for (int i = 0; i < 17; i++) znet_sched_note_mispredict(2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "rbe: timesync OFF 10s"), 0);
    testing::internal::CaptureStderr();
    znet_sched_note_mispredict(2);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "rbe: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit latency, not "
                            "phase skew)\n"),
              1)
        << err;
    // Off: nothing more is owed, so nothing paces; after 10 s mispredicts count again.
    ASSERT_EQ(znet_sched_pre_admit(50, 50, &stats), 0);
    ASSERT_EQ(znet_sched_pre_admit(51, 51, &stats), 0);
    // Still 1 ms short of 10 s: the mispredict below adds no debt and tick 52 passes.
    g.now += 9999;
    znet_sched_note_mispredict(2);
    ASSERT_EQ(znet_sched_pre_admit(52, 52, &stats), 0);
    // Now 10001 ms after the switch-off, so a mispredict is charged again and the next tick is
    // held.
    g.now += 2;
    znet_sched_note_mispredict(2);
    EXPECT_EQ(znet_sched_pre_admit(53, 53, &stats), 1);
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "timesync_pace");
}

// A longer tag is cut rather than refused, and a null tag clears it just as the clear call does.
TEST_F(Sched, StallTagKeepsSeventyNineCharacters) {
    std::string hundred(100, 'x');
    znet_sched_set_admit_stall(hundred.c_str());
    EXPECT_EQ(std::string(znet_sched_admit_stall_tag()), std::string(79, 'x'));
    znet_sched_set_admit_stall(nullptr);
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "");
    znet_sched_set_admit_stall("abc");
    znet_sched_clear_admit_stall();
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "");
}

TEST_F(Sched, GapOneWaitsAShortGraceThenInvents) {
    const struct {
        bool have_rtt;
        uint32_t rtt;
        uint32_t want_ms;
    } cases[] = {{false, 0, 4}, {true, 10, 9}, {true, 30, 19}, {true, 100, 20}};
    // The expected waits follow half the round trip plus 4 ms, with a ceiling of 20: 10 gives 5 +
    // 4 = 9, 30 gives 15 + 4 = 19, and 100 would give 54 but stops at 20. Without a measurement 4
    // ms remain.
    for (const auto &c : cases) {
        znet_sched_test_restart();
        g = Gates{};
        g.have_rtt = c.have_rtt;
        g.rtt = c.rtt;
        delay = 6;   // a budget above 20 ms, cut by the gap-1 cap
        bind();
        // Tip 100 and wire 101 make the gap exactly 1.
        remote(100, 2);
        znet_sched_pre_admit(98, 98, &stats);
        std::string stalls;
        testing::internal::CaptureStderr();
        EXPECT_EQ(wait_until_invented(101, &stalls), c.want_ms) << c.rtt;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stalls, "gap1_grace");
        EXPECT_TRUE(!strcmp(out, "GAP1_PHASE") || !strcmp(out, "GAP1_LEGACY")) << out;
        EXPECT_NE(err.find("rbe: invent sim=101 wire=101 remote_tip=100 D=6 pred_depth=1 remote_lead=2 reason=GAP1_"),
                  std::string::npos)
            << err;
        // Once invention is allowed the stall tag must be gone, or a finished wait would still be
        // reported.
        EXPECT_STREQ(znet_sched_admit_stall_tag(), "");
    }
}

TEST_F(Sched, DeeperGapsWaitForDepthThenRunwayThenInvent) {
    g.have_rtt = true;
    g.rtt = 50;
    bind();
    remote(100, -1);
    std::string stalls;
    // Wire 103 is three past the tip, so the gap-1 rule does not apply and two waits follow each
    // other, each with its own reason.
    uint32_t waited = wait_until_invented(103, &stalls);
    EXPECT_EQ(stalls, "depth_stale_wait,runway_grace");
    EXPECT_STREQ(out, "RUNWAY_EMPTY");
    EXPECT_EQ(waited, 50u + 12u) << "the depth wait of the rtt, then the runway cap";
}

TEST_F(Sched, BootTipAndPredictionCap) {
    delay = 4;
    bind();
    // With D 4 and the peer's tip at 4, the peer has sent nothing beyond the delay prefix, so wire
    // 5 must wait however long it takes. Tip 5 lifts this rule below.
    remote(4, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(miss(5), 1);
    EXPECT_STREQ(out, "boot_tip_wait");
    EXPECT_EQ(miss(5), 1);
    std::string err = testing::internal::GetCapturedStderr();
    // Two misses were made but the line is expected once.
    EXPECT_EQ(count_of(err, "rbe: boot tip wait sim=5 wire=5 remote_tip=4 D=4 (no invent until peer past delay-prefix"), 1)
        << err;
    remote(5, 0);
    EXPECT_EQ(miss(6), 1);
    EXPECT_STRNE(out, "boot_tip_wait") << "past max(D, 2)";

    // The cap lies between gaps 4 and 5: wire 105 against tip 100 freezes, 104 does not. The log
    // names P=4 although the fixture's prediction is 8.
    remote(100, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(miss(105), 1);
    EXPECT_STREQ(out, "pcap_freeze");
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "pcap_freeze");
    EXPECT_EQ(miss(104), 1);
    EXPECT_STRNE(out, "pcap_freeze");
    // Admitting the tick closes the episode of freezing, so the log has one enter and one matching
    // exit.
    znet_sched_post_admit(0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "rbe: pcap FREEZE enter wire=105 remote=100 P=4 gap=5 D=4\n"), 1) << err;
    EXPECT_EQ(count_of(err, "rbe: pcap FREEZE exit (remote caught up / invent ok) D=4 enters=1\n"), 1) << err;
}

TEST_F(Sched, AHoleBelowTheTipStallsAsWireHoleThenRunsEmpty) {
    bind();
    remote(100, 5);
    testing::internal::CaptureStderr();
    // Wire 90 is older than the tip, so the peer is ahead and a single input is absent. The reason
    // names the rule that makes it wait, runway_grace, while the stall tag names the cause,
    // wire_hole.
    EXPECT_EQ(miss(90), 1);
    EXPECT_STREQ(out, "runway_grace");
    EXPECT_STREQ(znet_sched_admit_stall_tag(), "wire_hole");
    std::string stalls;
    wait_until_invented(90, &stalls);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(out, "RUNWAY_EMPTY");
    // The hole runs from 90 to 100 with both ends counted, hence a span of 11, and no later input
    // was found present.
    EXPECT_NE(err.find("rbe: WIRE_HOLE slot=1 sim=90 need=90 tip=100 hole_end=100 hole_span=11 first_present=-1 lead=5 "
                       "red_win_lo≈98 need_in_red_win=0 stall=runway_grace"),
              std::string::npos)
        << err;
}

TEST_F(Sched, FifteenExpiredRunwayGracesSwitchTheGraceOffForFiveSeconds) {
    bind();
    uint32_t wire = 200;
    // Misses an input two past the tip and moves on to the next wire tick, so each call starts a
    // wait of its own.
    auto gap_two = [&] {
        remote(wire - 2, -1);
        return wait_until_invented(wire++);
    };
    testing::internal::CaptureStderr();
    // 52 ms is a depth wait of 40, used here without a round trip time, plus the runway grace of
    // 12. Fourteen in a row change nothing.
    for (int i = 0; i < 14; i++) EXPECT_EQ(gap_two(), 52u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "rbe: invent grace OFF 5s"), 0) << err;
    testing::internal::CaptureStderr();
    // The fifteenth still waits in full; the switch-off takes effect from the next miss.
    EXPECT_EQ(gap_two(), 52u);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "rbe: invent grace OFF 5s (remote input consistently later than 12 ms)\n"), 1) << err;
    // Off: only the depth wait is left, until 5 s have passed.
    EXPECT_EQ(gap_two(), 40u);
    // The 40 ms wait above has passed as well, so the 5 s are over and the 12 ms grace is back.
    g.now += 5000;
    EXPECT_EQ(gap_two(), 52u);
}

// A host session whose guest is a bare socket, running, so that delay changes are accepted.
class SchedSession : public Sched {
protected:
    // Stepped only while the session starts. Afterwards play() moves g.now alone, which is the
    // time the scheduler reads.
    ZNetFakeClock clock;
    ZNetTestSeat host;
    ZNetTestUdp guest;
    uint8_t d[ZNET_PROTO_MAX_DATAGRAM];

    void SetUp() override {
        // The base SetUp goes first because it restarts the scheduler and resets the gates.
        Sched::SetUp();
        ASSERT_TRUE(host.create(2, 0, 2));
        ASSERT_EQ(znet_session_start_lan(host.session, "127.0.0.1:0", znet_test_endpoint(guest.port).c_str()), 0);
        guest.send(znet_session_lan_port(host.session), d,
                   znet_proto_encode_ready(d, sizeof d, ZNET_PROTO_MAGIC, kSid, 1));
        // The ready datagram needs a pump to be read, so a few rounds are allowed; the ASSERT
        // below stops the test if the session still does not run.
        for (int i = 0; i < 3 && !znet_session_is_running(host.session); i++) {
            znet_session_pump(host.session);
            clock.advance_ms(1);
        }
        ASSERT_TRUE(znet_session_is_running(host.session));
        session = host.session;
        // Pacing would hold some ticks and blur the timing that the delay rules measure. It has to
        // be set before the first bind(), as switches are read once after a restart.
        setenv("RBE_RB_TIMESYNC", "0", 1);
    }
    // Ticks of 16 ms for the span, a remote input arriving late every tenth tick.
    void play(uint32_t ms, int32_t lead, bool misses) {
        // The end is fixed before the first tick, and the last tick may run past it a little.
        for (uint32_t end = g.now + ms; g.now < end;) play_ticks(1, lead, misses);
    }
    void play_ticks(uint32_t n, int32_t lead, bool misses) {
        for (uint32_t i = 0; i < n; i++, g.now += 16) {
            // The tip follows the tick at the given lead. A negative lead puts the tip behind the
            // tick, and starting at tick 1000 keeps it from dropping below zero.
            remote(tick + lead, lead);
            znet_sched_pre_admit(tick, tick, &stats);
            // Every tenth tick misses its input, waits 20 ms and then reports the arrival, which
            // is the lateness the automatic delay evaluates.
            if (misses && tick % 10 == 0 && miss(tick)) {
                g.now += 20;
                znet_sched_note_remote_hit();
            }
            znet_sched_post_admit(0);
            tick++;
        }
    }
    // The delay changes logged, as "from>to".
    static std::string changes(const std::string &err) {
        std::string out;
        std::regex re("rbe: auto delay (\\d+) → (\\d+) \\(arrival");
        for (std::sregex_iterator it(err.begin(), err.end(), re), end; it != end; ++it)
            out += (out.empty() ? "" : ",") + (*it)[1].str() + ">" + (*it)[2].str();
        return out;
    }
    uint32_t tick = 1000;
};

TEST_F(SchedSession, TheHostRaisesTheDelayOnLateInputsWithinItsBounds) {
    // Lateness is rounded up to whole ticks: 20 ms at 16 ms per tick is two, so 5 becomes 7. Four
    // is the largest step and 16 the ceiling, which cuts 15 + 2 to 16.
    const struct {
        int32_t d, lead;
        bool relayed;
        int32_t local;
        const char *want;
    } cases[] = {
        {5, 2, false, 0, "5>7"},    // late 20 ms at 16 ms ticks: two ticks
        {5, -3, false, 0, "5>9"},   // a lead of -3 asks for four
        {5, -9, false, 0, "5>9"},   // never more than four at once
        {15, 2, false, 0, "15>16"},
        {2, 2, true, 0, "2>6"},     // the relayed floor
        {5, 2, false, 1, ""},       // a guest never changes D
    };
    for (const auto &c : cases) {
        znet_sched_test_restart();
        g = Gates{};
        delay = c.d;
        slot = c.local;
        bind(c.relayed);
        testing::internal::CaptureStderr();
        // Just over 5 s, enough to reach the evaluation that follows the first, with far more than
        // the 120 ticks it needs.
        play(5100, c.lead, true);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(changes(err), c.want) << c.d << " lead " << c.lead;
        if (c.want[0]) {
            EXPECT_NE(err.find("rbe: auto delay ON (§57: D provisioned from arrival misses/lateness, host-proposed; "
                               "RBE_RB_AUTO_DELAY=0 off)\n"),
                      std::string::npos);
        }
    }
}

TEST_F(SchedSession, AFloorOfThreeAndNoChangeUnderOneHundredTwentyTicks) {
    delay = 2;
    bind();
    testing::internal::CaptureStderr();
    // Nothing is late and the lead is steady, so the rise from 2 to 3 comes from the floor alone.
    play(5100, 1, false);
    EXPECT_EQ(changes(testing::internal::GetCapturedStderr()), "2>3");

    // The first evaluation comes at once; the next one needs 120 ticks in its window.
    for (uint32_t ticks : {119u, 120u}) {
        znet_sched_test_restart();
        g = Gates{};
        delay = 5;
        bind();
        uint32_t first = g.now;
        // This admission triggers the first evaluation and is also the first tick of the window,
        // which is why ticks - 1 are played below.
        remote(tick, 2);
        znet_sched_pre_admit(tick, tick, &stats);
        tick++;
        testing::internal::CaptureStderr();
        play_ticks(ticks - 1, 2, true);
        // Playing took a little over 2 s, so this moves time forward to exactly 5 s after the
        // first evaluation. The tick count is then the one thing that differs between the two
        // rounds.
        g.now = first + 5000;
        remote(tick, 2);
        znet_sched_pre_admit(tick, tick, &stats);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(changes(err), ticks < 120 ? "" : "5>7") << ticks << err;
    }
}

TEST_F(SchedSession, LoweringWaitsForTwoAgreeingEvaluationsAndThirtySeconds) {
    delay = 5;
    bind();
    testing::internal::CaptureStderr();
    play(5100, 2, true);   // the first change: at once
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(changes(err), "5>7");
    delay = 7;   // the session committed it
    uint32_t changed_at = g.now;

    // A steady lead of 6 with no miss asks for 7 - 4 = 3 at every evaluation.
    testing::internal::CaptureStderr();
    uint32_t lowered_at = 0;
    // Plays blocks of about 5 s until a change is logged, 12 at most, or roughly a minute. The
    // capture is closed and opened again around each check because only one can be active, and the
    // one left open is closed after the loop.
    for (int i = 0; i < 12 && !lowered_at; i++) {
        play(5100, 6, false);
        if (!changes(testing::internal::GetCapturedStderr()).empty()) lowered_at = g.now;
        testing::internal::CaptureStderr();
    }
    testing::internal::GetCapturedStderr();
    ASSERT_NE(lowered_at, 0u);
    EXPECT_GT(lowered_at - changed_at, 30000u);
    // The upper bound leaves room for two more evaluation periods after the 30 s, each slightly
    // over 5 s since a block overshoots.
    EXPECT_LT(lowered_at - changed_at, 30000u + 2 * 5200u);

    // After a freeze the next lowering waits 30 s from it.
    delay = 3;
    play(5100, 2, true);   // raise again: two agreeing evaluations are needed now
    testing::internal::CaptureStderr();
    play(5100, 2, true);
    play(5100, 2, true);
    err = testing::internal::GetCapturedStderr();
    // One raise in the two blocks, by the same two ticks of lateness as before: 3 + 2 = 5.
    ASSERT_EQ(changes(err), "3>5");
    delay = 5;
    remote(tick, 0);
    prediction = 4;
    // Ten ticks past a tip equal to the current tick is far over the prediction cap of 4, so this
    // is a freeze, and the admission below ends it.
    miss(tick + 10);   // a prediction-cap freeze
    znet_sched_post_admit(0);
    uint32_t froze_at = g.now;
    lowered_at = 0;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 12 && !lowered_at; i++) {
        play(5100, 6, false);
        if (!changes(testing::internal::GetCapturedStderr()).empty()) lowered_at = g.now;
        testing::internal::CaptureStderr();
    }
    testing::internal::GetCapturedStderr();
    ASSERT_NE(lowered_at, 0u);
    EXPECT_GT(lowered_at - froze_at, 30000u);
}

TEST_F(SchedSession, ThreeFreezesInFiveSecondsBumpTheDelayOncePerTenSeconds) {
    delay = 4;
    bind();
    remote(100, 0);
    testing::internal::CaptureStderr();
    // Wire 110 against tip 100 is over the cap. Closing the freeze each time makes the next miss
    // count as a new one, and 1 s between them puts three inside the 5 s window.
    auto freeze_once = [&] {
        miss(110);
        znet_sched_post_admit(0);
        g.now += 1000;
    };
    for (int i = 0; i < 3; i++) freeze_once();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "rbe: adaptive delay bump 4 → 5 (pcap freezes in window; P stays 8)\n"), 1) << err;
    testing::internal::CaptureStderr();
    // Six freezes would be enough for further bumps, but they all fall within 6 s of the first.
    for (int i = 0; i < 6; i++) freeze_once();   // within 10 s of the bump
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "rbe: adaptive delay bump"), 0) << err;
    // The pause is over and the old freezes have left the window, so three new ones are needed.
    // The delay variable was never changed, so the proposal is again 4 to 5.
    g.now += 10000;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) freeze_once();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "rbe: adaptive delay bump 4 → 5"), 1) << err;

    // A guest never bumps; neither does D 16.
    slot = 1;
    // Moves well past the 10 s pause, so the role of the local slot, and below it the ceiling of
    // 16, is what holds the bump back.
    g.now += 20000;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) freeze_once();
    slot = 0;
    delay = 16;
    g.now += 20000;
    for (int i = 0; i < 3; i++) freeze_once();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "rbe: adaptive delay bump"), 0) << err;
}

TEST_F(Sched, AfterAnEpisodeInventionWaitsForTheCushionUnlessACatchUpIsArmed) {
    delay = 3;
    prediction = 4;
    bind();
    znet_sched_note_episode_boundary();
    // With D 3 and P 4 the limit is 7, so a lead of 9 is out of range. Wire 101 is only one past
    // the tip and would normally be invented after 4 ms, but after an episode boundary it waits
    // for the cushion.
    remote(100, 9);   // beyond D + P: an absurd lead
    EXPECT_EQ(miss(101), 1);
    EXPECT_STREQ(out, "cushion_rebuild");
    testing::internal::CaptureStderr();
    znet_sched_arm_absurd_invent_catchup();
    EXPECT_EQ(wait_until_invented(101), 4u) << "the gap-1 grace only";
    znet_sched_pre_admit(98, 98, &stats);
    // The 4 ms just waited count too, so the 2500 ms of the catch-up are over.
    g.now += 2500;
    EXPECT_EQ(miss(102), 1) << "the catch-up expired";
    EXPECT_STREQ(out, "cushion_rebuild");
    remote(102, 5);   // within D..D+P
    // This admission sees the lead of 5, inside 3 to 7, and ends the rebuild. The next miss then
    // falls under the ordinary gap-1 rule.
    znet_sched_pre_admit(99, 99, &stats);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "rbe: absurd invent catchup armed 2500 ms (baseline-abort realign — invent allowed despite "
                            "absurd lead)\n"),
              1);
    EXPECT_EQ(count_of(err, "rbe: cushion CATCHUP (absurd lead=9 > 7"), 1) << err;
    EXPECT_EQ(count_of(err, "rbe: cushion rebuilt FULL remote_lead=5 D=3\n"), 1) << err;
    EXPECT_EQ(miss(103), 1);
    EXPECT_STREQ(out, "gap1_grace");

    // A reset forgets the cushion.
    znet_sched_note_episode_boundary();
    znet_sched_reset_session();
    remote(103, 9);
    EXPECT_EQ(miss(104), 1);
    EXPECT_STREQ(out, "gap1_grace");
}

TEST_F(Sched, SwitchesAreReadOnceRbeFirst) {
    setenv("PSX_RB_TIMESYNC", "1", 1);
    setenv("RBE_RB_TIMESYNC", "0", 1);
    // The variables are set first and the scheduler restarted after, so that its one reading finds
    // them. RBE_ says 0 and wins over PSX_ with 1.
    znet_sched_test_restart();
    bind();
    remote(100, 3);
    znet_sched_note_mispredict(1);
    EXPECT_EQ(znet_sched_pre_admit(10, 10, &stats), 0) << "time sync off: no debt";
    // Binding again does not read the environment, so time sync stays off until the restart below.
    // Then the empty name counts as unset and PSX_ turns it on.
    setenv("RBE_RB_TIMESYNC", "", 1);
    bind();
    znet_sched_note_mispredict(1);
    EXPECT_EQ(znet_sched_pre_admit(11, 11, &stats), 0) << "read once";
    znet_sched_test_restart();
    bind();
    znet_sched_note_mispredict(1);
    EXPECT_EQ(znet_sched_pre_admit(12, 12, &stats), 1) << "an empty RBE_ name gives way to PSX_";
}

TEST_F(Sched, RealDelayAndWireTicks) {
    testing::internal::CaptureStderr();
    delay = 3;
    bind();
    EXPECT_EQ(znet_sched_real_delay_enabled(), 1);
    // With the real delay the wire tick equals the sim tick whatever D is, since D was already
    // added when the local sample was stored.
    EXPECT_EQ(znet_sched_wire_for_sim(50), 50u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "rbe: consumption REAL-DELAY (§44: guest tick T plays wire T; local sample stored at T+D — D "
                            "is a real cushion; RBE_RB_ZERO_DELAY=1 restores legacy)\n"),
              1)
        << err;
    setenv("RBE_RB_ZERO_DELAY", "1", 1);
    znet_sched_test_restart();
    bind();
    // The legacy mode adds D on the way out: 50 + 3 = 53. D is limited to 0 to 255 for this sum,
    // so 300 gives 305 and -1 gives 50.
    EXPECT_EQ(znet_sched_wire_for_sim(50), 53u);
    delay = 300;
    EXPECT_EQ(znet_sched_wire_for_sim(50), 305u);
    delay = -1;
    EXPECT_EQ(znet_sched_wire_for_sim(50), 50u);
    // Cleared by hand because TearDown does not list this variable.
    unsetenv("RBE_RB_ZERO_DELAY");
}

TEST_F(Sched, ThePacingDiagnosticAfterAdmissionReadsTheSessionsStatistics) {
    setenv("RBE_CROSS_OS_PACING_DIAG", "1", 1);
    ZNetTestSeat seat;
    ASSERT_TRUE(seat.create(2, 0, 2));
    session = seat.session;
    bind();
    // The two ticks differ on purpose: the line before admission must show 7 from the stats passed
    // in, and the one after it 42 from the session itself.
    stats.sim_tick = 7;
    testing::internal::CaptureStderr();
    znet_sched_pre_admit(7, 7, &stats);
    znet_session_set_sim_tick(session, 42);
    g.now += 1000;
    znet_sched_post_admit(0);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("RBE_CROSS_OS_PACING_DIAG");
    EXPECT_EQ(count_of(err, "rbe: cross_os_pacing platform=linux slot=0 sim=7 "), 1) << err;
    EXPECT_EQ(count_of(err, "rbe: cross_os_pacing platform=linux slot=0 sim=42 "), 1) << err;
    // The seat is local and dies with this body, before TearDown runs. Unbinding and clearing the
    // pointer here keep the scheduler from reaching a destroyed session.
    znet_sched_bind(nullptr);
    session = nullptr;
}

TEST_F(Sched, NullStatsAndNoBinding) {
    // Nothing was bound since the restart. Without stats a tick is admitted, but a missing input
    // answers 1, to wait, so nothing is invented blindly.
    EXPECT_EQ(znet_sched_pre_admit(1, 1, nullptr), 0);
    EXPECT_EQ(znet_sched_on_remote_miss(1, 1, 1, nullptr, 4, out, sizeof out), 1);
    // These calls have no result to compare; they only have to return without a binding.
    znet_sched_sync_delay_from_session();
    znet_sched_note_remote_hit();
    znet_sched_note_episode_boundary();
    znet_sched_timesync_on_episode_boundary();
    remote(100, 0);
    EXPECT_EQ(znet_sched_pre_admit(5, 5, &stats), 0);
}

}  // namespace
