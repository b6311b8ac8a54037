// The rollback wire reconciliation on a fake history, wire and episode queue: the 65-tick window,
// each difference's decision (silent, hc-silent, contract, rewind request, deferred in a
// cooldown), the deferred rewind begun after the cooldown or dropped once confirmed, the
// release-only scrub ahead to sim + 9, and the once-per-tick log lines; the lobby's ICE signal
// kinds as the transport takes them.
#include <gtest/gtest.h>

#include <string>

#include "netplay_session_internal.h"
#include "netplay_wire_reconcile.h"

namespace {

// Runs the reconciliation pass on hand-made data. A test stores an invented row in the history,
// puts the real row on the fake wire, runs a pass and then checks three results: the row now in
// the history, the rewinds asked for, and the text on stderr. The fixture ties the history, the
// confirmation window and the fake together in one NpWireReconcile, which tests alter between
// passes to move time on or to start and end a cooldown. The code under test remembers a deferred
// rewind and its log state from pass to pass, so each test starts from a reset. Two small tables
// at the end check pure conversions.
const uint16_t kNone = 0xFFFF;
// A press of this button alone is 0xFFFF & ~0x4000 = 0xBFFF, the "bfff" in the expected log lines.
const uint16_t kCross = 0x4000;   // active low: cleared = pressed

// Supplies the real rows and answers rewind requests. Rows are indexed by the tick itself, not by
// a ring position, so a test has to stay below tick 256.
struct FakeWire {
    ZNetInputRow rows[2][256] = {};
    bool present[2][256] = {};
    // 0 refuses a rewind, 1 accepts it. Refusal is the default, which is why a rewind request in
    // the decision table also leaves a deferred rewind behind.
    int begin_answer = 0;
    int begins = 0;
    uint32_t begin_tick = 0;
    int begin_seat = -1;

    // Nothing is bounds-checked here, unlike in wire_row: seat must be 0 or 1 and tick below 256.
    // The row stays marked as not invented because r starts zeroed.
    void put(int seat, uint32_t tick, uint16_t buttons, int8_t sx = 0, uint8_t kind = 1) {
        ZNetInputRow r = {};
        r.tick = tick;
        r.buttons = buttons;
        r.stick_x = sx;
        r.valid = 1;
        r.pad_kind = kind;
        // invent() uses the same right stick values, so a real and an invented row differ only in
        // what the test passes in.
        r.right_x = r.right_y = 0x80;
        rows[seat][tick] = r;
        present[seat][tick] = true;
    }
    // The callbacks are static because the interface takes plain function pointers; the instance
    // comes back through user, which SetUp points at wire.
    static int wire_row(void *user, int seat, uint32_t tick, ZNetInputRow *out) {
        FakeWire *w = (FakeWire *)user;
        // A tick beyond the array counts as not yet received, so a pass may look ahead of the
        // test's data. out is left untouched then.
        if (tick >= 256 || !w->present[seat][tick]) return 0;
        *out = w->rows[seat][tick];
        return 1;
    }
    static int begin(void *user, uint32_t tick, int seat) {
        FakeWire *w = (FakeWire *)user;
        // Counted before the answer is given, so begins is the number of requests, refused ones
        // included.
        w->begins++;
        w->begin_tick = tick;
        w->begin_seat = seat;
        return w->begin_answer;
    }
};

class WireReconcile : public ::testing::Test {
protected:
    ZNetInputHistory history{};
    ZNetHashConfirm window{};
    FakeWire wire;
    NpWireReconcile io{};

    void SetUp() override {
        // This state belongs to the module and not to io, so it outlives a fixture. Without the
        // reset, a rewind deferred by an earlier test could begin in this one.
        np_wire_reconcile_reset();
        znet_ih_reset(&history, 2);
        znet_hc_reset(&window);
        io.history = &history;
        io.window = &window;
        io.seats = 2;
        // Seat 0 is the local player, so the tests place their invented rows and corrections on
        // seat 1.
        io.local_seat = 0;
        io.hc_silent = 1;
        io.wire_row = FakeWire::wire_row;
        io.begin_rewind = FakeWire::begin;
        io.user = &wire;
    }
    void TearDown() override { np_wire_reconcile_reset(); }
    void invent(int seat, uint32_t tick, uint16_t buttons, int8_t sx = 0, uint8_t kind = 1) {
        ZNetInputRow r = {};
        r.tick = tick;
        r.buttons = buttons;
        r.stick_x = sx;
        r.invented = 1;
        r.valid = 1;
        r.pad_kind = kind;
        r.right_x = r.right_y = 0x80;
        // ASSERT_TRUE leaves only this helper on failure, not the calling test, and it requires
        // the void return type.
        ASSERT_TRUE(znet_ih_put(&history, seat, &r));
    }
    // Also false when the history has no row at that tick, so tests often pair it with
    // buttons_at() to prove that the real row arrived.
    bool invented_at(int seat, uint32_t tick) {
        ZNetInputRow r;
        return znet_ih_get(&history, seat, tick, &r) && r.invented;
    }
    uint16_t buttons_at(int seat, uint32_t tick) {
        // Zeroed first: a missing row reads as 0, which in active-low terms is every button
        // pressed and can't be mistaken for kNone.
        ZNetInputRow r = {};
        znet_ih_get(&history, seat, tick, &r);
        return r.buttons;
    }
    // Returns just the stderr text of this one pass, so a test can tell which pass printed a line.
    // began receives the pass's result, 1 when an episode was opened.
    std::string pass(int *began = nullptr) {
        testing::internal::CaptureStderr();
        const int b = np_wire_reconcile_pass(&io);
        if (began) *began = b;
        return testing::internal::GetCapturedStderr();
    }
};

// lo is the oldest tick still promoted: sim - 64, or 0 when sim is smaller. For sim 200 that is
// 136, and 136 to 200 inclusive makes 65 ticks.
struct WindowCase {
    const char *name;
    uint32_t sim, lo;
};

class WireReconcileWindow : public WireReconcile, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WireReconcileWindow, OnlyTheLastSixtyFiveTicksArePromoted) {
    const WindowCase &c = GetParam();
    io.sim = c.sim;
    // Starts up to 100 ticks back so that some rows lie before the window: for sim 200, ticks 100
    // to 135 must stay invented. The condition keeps the unsigned subtraction from wrapping for
    // small sims.
    const uint32_t first = c.sim > 100 ? c.sim - 100 : 0;
    for (uint32_t t = first; t <= c.sim; ++t) {
        invent(1, t, kNone);
        wire.put(1, t, kNone);
    }
    const std::string err = pass();
    EXPECT_EQ(err, "") << "equal rows are promoted silently";
    for (uint32_t t = first; t <= c.sim; ++t) EXPECT_EQ(invented_at(1, t), t < c.lo) << "tick " << t;
    EXPECT_EQ(wire.begins, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WireReconcileWindow,
                         ::testing::Values(WindowCase{"Sim40", 40, 0}, WindowCase{"Sim64", 64, 0},
                                           WindowCase{"Sim65", 65, 1}, WindowCase{"Sim200", 200, 136}),
                         [](const testing::TestParamInfo<WindowCase> &i) { return std::string(i.param.name); });

// pub is what the game was given for the tick, real what the wire later delivered. The rows below
// are positional, so a new field has to be added to each of them in the same place.
struct DecisionCase {
    const char *name;
    uint32_t t;          // sim is 50
    uint16_t pub, real;
    int8_t pub_sx, real_sx;
    uint8_t pub_kind, real_kind;
    int confirmed;       // hash confirmation through t
    int hc_silent, suppressed, fmv_defer;
    int begins;          // episodes asked for
    int deferred;        // a deferred rewind recorded at t (also for a refused rewind request)
    const char *line;    // a line the pass prints ("" none)
};

class WireReconcileDecision : public WireReconcile, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(WireReconcileDecision, ActionAndLine) {
    const DecisionCase &c = GetParam();
    io.sim = 50;
    io.hc_silent = c.hc_silent;
    io.suppressed = c.suppressed;
    io.fmv_defer = c.fmv_defer;
    // Must come before the pass, which consults the window to decide whether a difference at t
    // still matters.
    if (c.confirmed) znet_hc_prime_after(&window, c.t);
    invent(1, c.t, c.pub, c.pub_sx, c.pub_kind);
    wire.put(1, c.t, c.real, c.real_sx, c.real_kind);
    const std::string err = pass();
    EXPECT_FALSE(invented_at(1, c.t)) << "the real row replaces the invented one";
    EXPECT_EQ(buttons_at(1, c.t), c.real);
    EXPECT_EQ(wire.begins, c.begins) << err;
    if (c.begins) {
        EXPECT_EQ(wire.begin_tick, c.t);
        EXPECT_EQ(wire.begin_seat, 1);
    }
    uint32_t dt = 0;
    int ds = -1;
    // dt and ds are checked only when a deferred rewind exists; otherwise they hold no result.
    EXPECT_EQ(np_wire_reconcile_deferred(&dt, &ds), c.deferred);
    if (c.deferred) {
        EXPECT_EQ(dt, c.t);
        EXPECT_EQ(ds, 1);
    }
    // A named line may be one of several, so it is searched for; an empty one demands complete
    // silence.
    if (*c.line)
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    else
        EXPECT_EQ(err, "");
}

// The same press at tick 40 shows the order of the choices. Confirmed with hc_silent on, it is
// only promoted, even in a cooldown. With hc_silent off or no confirmation it asks for a rewind,
// and in a cooldown it is deferred. A different pad kind rewinds despite the confirmation. In a
// cooldown a correction at tick 50, the sim tick itself, defers nothing, as only completed ticks
// need replaying. fmv_defer absorbs a release but not a press.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireReconcileDecision,
    ::testing::Values(
        DecisionCase{"EqualIsSilent", 40, kNone, kNone, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, ""},
        DecisionCase{"EqualInCooldownIsSilent", 40, kNone, kNone, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, ""},
        DecisionCase{"EqualButtonsOtherStickInCooldownDefers", 40, kNone, kNone, 0, 5, 1, 1, 0, 1, 1, 0, 0, 1,
                     "promote-no-resim sim=50 n=1 reason=cooldown first_t=40"},
        DecisionCase{"ConfirmedPressIsHcSilent", 40, kNone, kNone & ~kCross, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0,
                     "psxzorvek: rb wire hc-silent-promote sim=50 n=1 first_t=40 slot=1 pub=ffff wire=bfff"},
        DecisionCase{"HcSilentOffRequestsARewind", 40, kNone, kNone & ~kCross, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1,
                     "psxzorvek: rb wire rewind-request sim=50 t=40 slot=1 pub=ffff wire=bfff → episode_open=0 "
                     "begin_refused=1"},
        DecisionCase{"UnconfirmedPressRequestsARewind", 40, kNone, kNone & ~kCross, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1,
                     "rewind-request sim=50 t=40"},
        DecisionCase{"PadKindDiffersInThePastRequestsARewind", 40, kNone, kNone, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1,
                     "rewind-request sim=50 t=40"},
        DecisionCase{"CooldownDefersAPastCorrection", 40, kNone, kNone & ~kCross, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1,
                     "psxzorvek: rb wire promote-no-resim sim=50 n=1 reason=cooldown first_t=40 slot=1"},
        DecisionCase{"CooldownAtTheSimTickDefersNothing", 50, kNone, kNone & ~kCross, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0,
                     "promote-no-resim sim=50 n=1 reason=cooldown first_t=50"},
        DecisionCase{"CooldownKeepsAConfirmedPressHcSilent", 40, kNone, kNone & ~kCross, 0, 0, 1, 1, 1, 1, 1, 0, 0,
                     0, "hc-silent-promote sim=50"},
        DecisionCase{"MovieDeferAbsorbsANewRelease", 40, kNone & ~kCross, kNone, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0,
                     "psxzorvek: rb wire soft-promote release-only sim=50 n=1 first_t=40 slot=1 pub=bfff wire=ffff"},
        DecisionCase{"MovieDeferRewindsAPress", 40, kNone, kNone & ~kCross, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1,
                     "rewind-request sim=50 t=40"}),
    [](const testing::TestParamInfo<DecisionCase> &i) { return std::string(i.param.name); });

TEST_F(WireReconcile, AnOpenedEpisodeClearsTheAdmissionAndNamesIt) {
    io.sim = 50;
    // With the request accepted, the pass returns 1 and the line reports episode_open=1, the
    // reverse of the refused case in the table.
    wire.begin_answer = 1;
    invent(1, 45, kNone);
    wire.put(1, 45, kNone & ~kCross);
    int began = 0;
    const std::string err = pass(&began);
    EXPECT_EQ(began, 1);
    EXPECT_NE(err.find("rewind-request sim=50 t=45 slot=1 pub=ffff wire=bfff → episode_open=1 begin_refused=0"),
              std::string::npos)
        << err;
}

TEST_F(WireReconcile, ARefusedRewindRequestIsBegunOnceTheGlueTakesIt) {
    io.sim = 50;
    invent(1, 45, kNone);
    wire.put(1, 45, kNone & ~kCross);
    pass();
    ASSERT_EQ(wire.begins, 1) << "the glue refused it (a deferral)";
    EXPECT_FALSE(invented_at(1, 45)) << "promoted: the next pass sees no invented row there";
    // The first pass already replaced the invented row, so comparing rows can no longer find the
    // difference. Only the remembered request can lead to the second call, which must still name
    // tick 45 although sim has moved on.
    io.sim = 51;
    wire.begin_answer = 1;
    int began = 0;
    const std::string err = pass(&began);
    EXPECT_EQ(began, 1) << err;
    EXPECT_EQ(wire.begins, 2);
    EXPECT_EQ(wire.begin_tick, 45u);
    EXPECT_FALSE(np_wire_reconcile_deferred(nullptr, nullptr));
}

TEST_F(WireReconcile, TheTickWhoseFrameRunsWaitsForThePassAfterIt) {
    io.sim = 50;
    // Tick 50 has already taken its pads. Promoting its row now would erase the evidence that the
    // frame ran on stick 10 and not 12, and the later pass would have nothing left to compare.
    io.sim_admitted = 1;
    invent(1, 50, kNone, 10);
    wire.put(1, 50, kNone, 12);   // a stick step the narrow contract would absorb
    EXPECT_EQ(pass(), "");
    EXPECT_TRUE(invented_at(1, 50)) << "its pads were published at admission";
    EXPECT_EQ(wire.begins, 0);
    // Tick 50 is complete now, so the untouched invented row is compared and the difference asks
    // for a rewind to it.
    io.sim = 51;
    io.sim_admitted = 0;
    const std::string err = pass();
    EXPECT_EQ(wire.begins, 1) << err;
    EXPECT_EQ(wire.begin_tick, 50u);
}

TEST_F(WireReconcile, TheDeferredRewindBeginsAfterTheCooldown) {
    io.sim = 50;
    io.suppressed = 1;
    // The later tick is stored first, so the result can't come from insertion order. Rewinding to
    // 42 replays 44 as well, which is why one remembered tick is enough.
    invent(1, 44, kNone);
    wire.put(1, 44, kNone & ~kCross);
    invent(1, 42, kNone);
    wire.put(1, 42, kNone & ~kCross);
    pass();
    uint32_t dt = 0;
    ASSERT_TRUE(np_wire_reconcile_deferred(&dt, nullptr));
    EXPECT_EQ(dt, 42u) << "only the earliest tick is remembered";
    EXPECT_EQ(wire.begins, 0);
    // Still in an episode: it waits.
    io.suppressed = 0;
    // The cooldown is over but an episode is running, and a second must not be requested inside
    // it; the deferred rewind is kept meanwhile.
    io.episode_active = 1;
    io.sim = 52;
    pass();
    EXPECT_EQ(wire.begins, 0);
    io.episode_active = 0;
    // Now nothing blocks it and the request is accepted, so the record is cleared along with it
    // and can't begin twice.
    wire.begin_answer = 1;
    int began = 0;
    const std::string err = pass(&began);
    EXPECT_EQ(began, 1);
    EXPECT_EQ(wire.begins, 1);
    EXPECT_EQ(wire.begin_tick, 42u);
    EXPECT_EQ(wire.begin_seat, 1);
    EXPECT_NE(err.find("psxzorvek: rb deferred rewind t=42 slot=1 (completed-tick correction was promote-only in "
                       "cooldown)"),
              std::string::npos)
        << err;
    EXPECT_FALSE(np_wire_reconcile_deferred(nullptr, nullptr));
}

TEST_F(WireReconcile, ARefusedDeferredRewindIsPrintedOnceAndKept) {
    io.sim = 50;
    io.suppressed = 1;
    invent(1, 42, kNone);
    wire.put(1, 42, kNone & ~kCross);
    pass();
    io.suppressed = 0;
    // Both passes ask again, giving two requests at the same sim tick, but the log line may appear
    // only once. The first and last match being at the same place shows that it isn't repeated.
    std::string err = pass();
    err += pass();
    EXPECT_EQ(wire.begins, 2);
    EXPECT_EQ(err.find("deferred rewind t=42"), err.rfind("deferred rewind t=42")) << err;
    EXPECT_TRUE(np_wire_reconcile_deferred(nullptr, nullptr));
}

TEST_F(WireReconcile, AConfirmedDeferredRewindIsDropped) {
    io.sim = 50;
    io.suppressed = 1;
    invent(1, 42, kNone);
    wire.put(1, 42, kNone & ~kCross);
    pass();
    io.suppressed = 0;
    // Confirmation through 45 covers the deferred tick 42, so replaying it would gain nothing.
    // begin_answer is 1 to show that the pass never asks, not that it was refused.
    znet_hc_prime_after(&window, 45);
    wire.begin_answer = 1;
    pass();
    EXPECT_EQ(wire.begins, 0);
    EXPECT_FALSE(np_wire_reconcile_deferred(nullptr, nullptr));
}

TEST_F(WireReconcile, AReleaseScrubsTheInventedRowsToSimPlusNine) {
    io.sim = 50;
    // The button is held in all invented rows up to 62, past the scrub's end, while the wire knows
    // only the release at tick 40.
    for (uint32_t t = 40; t <= 62; ++t) invent(1, t, kNone & ~kCross);
    wire.put(1, 40, kNone);
    const std::string err = pass();
    // The release is carried forward to sim + 9 = 59, which makes 59 - 41 + 1 = 19 rows, the n=19
    // in the log. These rows also lose their invented mark; 60 to 62 keep both the mark and the
    // held button.
    for (uint32_t t = 41; t <= 59; ++t) {
        EXPECT_FALSE(invented_at(1, t)) << "tick " << t;
        EXPECT_EQ(buttons_at(1, t), kNone) << "tick " << t;
    }
    for (uint32_t t = 60; t <= 62; ++t) EXPECT_TRUE(invented_at(1, t)) << "tick " << t;
    EXPECT_NE(err.find("psxzorvek: rb scrub-ahead release slot=1 from=40 end=59 sim=50 n=19 btn=ffff"),
              std::string::npos)
        << err;
}

TEST_F(WireReconcile, AScrubLeavesRealRowsAndTheLocalSeat) {
    io.sim = 50;
    invent(1, 41, kNone & ~kCross);
    // A row that really came with the button held, right behind an invented one. The scrub may
    // rewrite guesses only, so it has to step over this row.
    ZNetInputRow real = {};
    real.tick = 42;
    real.buttons = kNone & ~kCross;
    real.valid = 1;
    real.pad_kind = 1;
    real.right_x = real.right_y = 0x80;
    ASSERT_TRUE(znet_ih_put(&history, 1, &real));
    // Copied from the real row so that pad kind and sticks match, leaving only the tick and the
    // buttons different.
    ZNetInputRow release = real;
    release.tick = 40;
    release.buttons = kNone;
    // Called directly, without a pass. The result counts rewritten rows: 41 is changed, 42 is
    // kept, so it is 1.
    EXPECT_EQ(np_scrub_ahead_predicted(&io, 1, 40, &release), 1u);
    EXPECT_EQ(buttons_at(1, 42), kNone & ~kCross) << "a real row is kept";
}

TEST_F(WireReconcile, PassesOfOneTickPrintOnceThenTheirCount) {
    io.sim = 50;
    io.suppressed = 1;
    // The correction sits on the sim tick itself, so it is logged but defers no rewind that could
    // add lines to later passes.
    invent(1, 50, kNone);
    wire.put(1, 50, kNone & ~kCross);
    std::string err = pass();
    EXPECT_NE(err.find("promote-no-resim sim=50"), std::string::npos) << err;
    // The first pass promoted this row, so it has to be invented again to give the second pass the
    // same difference. That pass stays silent and is only counted.
    invent(1, 50, kNone);
    err = pass();
    EXPECT_EQ(err, "");
    io.sim = 51;
    invent(1, 51, kNone);
    wire.put(1, 51, kNone & ~kCross);
    err = pass();
    EXPECT_NE(err.find("psxzorvek: rb wire diag (+1 similar pumps suppressed)"), std::string::npos) << err;
    // The count closes the old tick, so it has to be printed before the first line of the new one.
    EXPECT_LT(err.find("diag (+1"), err.find("promote-no-resim sim=51")) << err;
}

// Unset and empty text both leave the switch on; only a zero turns it off, and "00" counts as zero
// too.
struct SwitchCase {
    const char *text;
    int on;
};

class WireReconcileSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(WireReconcileSwitch, HcSilentReading) {
    EXPECT_EQ(np_hc_silent_from_text(GetParam().text), GetParam().on) << (GetParam().text ? GetParam().text : "null");
}

INSTANTIATE_TEST_SUITE_P(Cases, WireReconcileSwitch,
                         ::testing::Values(SwitchCase{nullptr, 1}, SwitchCase{"", 1}, SwitchCase{"0", 0},
                                           SwitchCase{"00", 0}, SwitchCase{"1", 1}, SwitchCase{"7", 1}));

// Several lobby kinds share one transport kind: 1 and 2 both become 2, 3 and 4 both become 4,
// while 0, 5 and 6 keep their number. The mapping can't be reversed, so the lobby's kind has to be
// kept if it is needed later.
struct KindCase {
    int lobby, transport;
};

class LobbySignalKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(LobbySignalKind, MapsToTheTransportsKind) {
    EXPECT_EQ(np_lobby_signal_kind(GetParam().lobby), GetParam().transport);
}

INSTANTIATE_TEST_SUITE_P(Cases, LobbySignalKind,
                         ::testing::Values(KindCase{0, 0}, KindCase{1, 2}, KindCase{2, 2}, KindCase{3, 4},
                                           KindCase{4, 4}, KindCase{5, 5}, KindCase{6, 6}));

}  // namespace
