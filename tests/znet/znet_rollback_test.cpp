// The rollback core: configuration normalisation, creation refusals, sealing through a fake
// host whose remote rows are real, invented or missing, extending and signing again, the peers'
// sealed rows, phases and resolved-through, and the event queue.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "znet_rollback.h"

namespace {

// The three answers the fake host can give for a row. Real and Invented both fill a valid row and
// differ in the invented flag; Missing makes the callback return 0 and leave the output untouched.
enum class Src { Real, Invented, Missing };

// A test scripts only the rows that depart from normal, keyed by seat and tick, and may change the
// script between calls to let a row arrive or vanish later.
struct FakeHost {
    std::map<std::pair<int, uint32_t>, Src> script;   // absent: real
    int calls = 0;
    static int get_row(void *user, int seat, uint32_t tick, ZNetInputRow *out) {
        FakeHost *h = (FakeHost *)user;
        // Counted before the script is looked up, so a Missing row counts as a request too.
        h->calls++;
        auto it = h->script.find({seat, tick});
        Src src = it == h->script.end() ? Src::Real : it->second;
        if (src == Src::Missing) return 0;
        out->tick = 0xDEAD;   // the core forces the tick
        // The buttons encode where the row came from: seat 1 at tick 163 gives 0x1000 + 163, seat
        // 0 at tick 10 gives plain 10. The mask keeps the tick out of the seat's digit.
        out->buttons = (uint16_t)(0x1000 * seat + (tick & 0xFFF));
        out->valid = 1;
        out->invented = src == Src::Invented;
        return 1;
    }
    // These two do nothing, but the core refuses a host table without them.
    static int load(void *, uint32_t) { return 0; }
    static int advance(void *) { return 0; }
    // The table carries this object's address as its user pointer, so the FakeHost must stay alive
    // and in place while a core may call back. Hooks not set here stay null.
    ZNetRollbackHost table() {
        ZNetRollbackHost t{};
        t.user = this;
        t.load_state = load;
        t.advance_sim = advance;
        t.get_input_row = get_row;
        return t;
    }
};

// Seat 0 of 2 by default. The seal slack stays 0, which together with the runway of 24 is
// normalised to 2.
ZNetRollbackConfig session_config(uint32_t local = 0, uint32_t seats = 2) {
    ZNetRollbackConfig c{};
    c.local_seat = local;
    c.input_delay = 2;
    c.seats = seats;
    c.tip_runway = 24;
    c.light_tip_max_depth = 24;
    return c;
}

// Owns one core and the host behind it. The host is declared first, so it exists before table()
// takes its address and is still there when the destructor body destroys the core. When creation
// is refused rb is null, and destroying null is allowed.
struct Core {
    FakeHost host;
    ZNetRollback *rb;
    explicit Core(ZNetRollbackConfig c = session_config()) {
        ZNetRollbackHost t = host.table();
        rb = znet_rb_create(&c, &t);
    }
    ~Core() { znet_rb_destroy(rb); }
    // Uses the load tick as the mismatch tick too, corrects slot 1 and marks the episode as not
    // coming from a peer. The ASSERT leaves only this helper on failure; the calling test goes on.
    void begin(uint32_t epoch, uint32_t load, uint32_t target) {
        ZNetRbEpisode ep{epoch, load, load, target, 1, 0, 0};
        ASSERT_TRUE(znet_rb_begin_episode(rb, &ep));
    }
};

TEST(Rollback, NormalisesItsConfiguration) {
    // The local seat is judged against the clamped seat count: with 10 seats cut to 8, local seat
    // 8 equals the count and is an observer, while 3 of 2 lies beyond it and is refused. The
    // history column has no expected value; it only has to leave creation working.
    const struct {
        uint32_t seats, local, runway, slack, light, history;
        bool created;
        uint32_t want_runway, want_slack, want_light;
        bool observer;
    } cases[] = {
        {0, 0, 24, 0, 24, 0, true, 24, 2, 24, false},       // seats 0 -> 2, slack 0/24 -> 2
        {10, 8, 0, 0, 0, 0, true, 0, 0, 16, true},          // seats 10 -> 8, slack 0/0 -> 0, light 0 -> 16
        {2, 3, 0, 0, 0, 0, false, 0, 0, 0, false},          // local seat 3 of 2
        {2, 2, 40, UINT32_MAX, 33, 100, true, 32, 0, 32, true},   // observer; -1 -> 0
        {4, 1, 24, 9, 24, 10, true, 24, 8, 24, false},      // 9 -> 8
    };
    for (const auto &c : cases) {
        ZNetRollbackConfig cfg = session_config(c.local, c.seats);
        cfg.tip_runway = c.runway;
        cfg.tip_seal_slack = c.slack;
        cfg.light_tip_max_depth = c.light;
        cfg.history_ticks = c.history;
        Core core(cfg);
        SCOPED_TRACE(::testing::Message() << "seats " << c.seats << " local " << c.local);
        ASSERT_EQ(core.rb != nullptr, c.created);
        if (!c.created) continue;
        EXPECT_EQ(znet_rb_get_tip_runway(core.rb), c.want_runway);
        EXPECT_EQ(znet_rb_get_tip_seal_slack(core.rb), c.want_slack);
        EXPECT_EQ(znet_rb_get_light_tip_max_depth(core.rb), c.want_light);
        // Reads the normalised configuration through the core pointer itself, which holds only
        // while the configuration sits at the very start of the core.
        EXPECT_EQ(znet_rb_is_observer((const ZNetRollbackConfig *)core.rb), (int)c.observer);
        EXPECT_EQ(znet_rb_get_phase(core.rb), 0u);
        EXPECT_EQ(znet_rb_get_corrected_slot(core.rb), -1);
    }
    // The mask shows which seat count the core stored. The mask function alone takes 0 seats as 8,
    // so 0b10 can only come from a core that had already turned 0 into 2. With 8 seats and local
    // seat 1, 0xFF loses bit 1 and leaves 0xFD.
    ZNetRollbackConfig seats0 = session_config(0, 0);
    Core two(seats0);
    EXPECT_EQ(znet_rb_expected_peer_mask((const ZNetRollbackConfig *)two.rb), 0b10u) << "seats 0 gave 2";
    ZNetRollbackConfig seats10 = session_config(1, 10);
    Core eight(seats10);
    EXPECT_EQ(znet_rb_expected_peer_mask((const ZNetRollbackConfig *)eight.rb), 0xFDu) << "seats 10 gave 8";
}

TEST(Rollback, CreationNeedsTheRequiredCallbacks) {
    FakeHost h;
    ZNetRollbackConfig c = session_config();
    ZNetRollbackHost t = h.table();
    EXPECT_EQ(znet_rb_create(nullptr, &t), nullptr);
    EXPECT_EQ(znet_rb_create(&c, nullptr), nullptr);
    for (int missing = 0; missing < 3; missing++) {
        // A fresh copy each round, so exactly one callback is absent at a time and the refusal can
        // be blamed on it.
        ZNetRollbackHost u = t;
        if (missing == 0) u.load_state = nullptr;
        if (missing == 1) u.advance_sim = nullptr;
        if (missing == 2) u.get_input_row = nullptr;
        EXPECT_EQ(znet_rb_create(&c, &u), nullptr) << missing;
    }
}

TEST(Rollback, ExpectedPeerMask) {
    // The answer is the set of seats without the local one. A zero mask means all seats: 3 seats
    // with local 2 give 0b011, and local 3, an observer, removes nothing. A given mask is used
    // instead: 0b1101 without seat 0 is 0b1100. Seat counts of 9 and 0 are both taken as 8.
    const struct {
        uint32_t seats, local, mask, want;
    } cases[] = {{2, 0, 0, 0b10}, {3, 2, 0, 0b011}, {3, 3, 0, 0b111}, {4, 0, 0b1101, 0b1100}, {9, 0, 0, 0xFE},
                 {0, 1, 0, 0xFD}};
    for (const auto &c : cases) {
        ZNetRollbackConfig cfg{};
        cfg.seats = c.seats;
        cfg.local_seat = c.local;
        cfg.seat_mask = c.mask;
        EXPECT_EQ(znet_rb_expected_peer_mask(&cfg), c.want) << c.seats << "/" << c.local;
    }
}

TEST(Rollback, SealsTheWholeHistoryAndRefusesOneTickMore) {
    Core core;
    // Both ends belong to the span, so 100 to 163 is 64 ticks, and two seats make the 128 host
    // calls expected below.
    core.begin(1, 100, 163);
    ASSERT_TRUE(znet_rb_seal_inputs(core.rb, 100, 163));
    EXPECT_EQ(znet_rb_get_seal_span(core.rb), 64u);
    EXPECT_EQ(core.host.calls, 128);
    ZNetInputRow row{};
    ASSERT_TRUE(znet_rb_get_sealed_frame(core.rb, 1, 163, &row));
    // The host wrote 0xDEAD as the tick, so 163 here proves that the core stamped its own.
    EXPECT_EQ(row.tick, 163u);
    EXPECT_EQ(row.buttons, 0x1000 + 163);
    EXPECT_TRUE(znet_rb_all_peer_seal_rows_complete(core.rb));

    // 100 to 164 would be 65 ticks. The refusal also drops the seal that was in place: the span
    // falls to 0 and tick 120, sealed a moment ago, can no longer be read. An earlier seal must
    // not be relied on after a failed call.
    EXPECT_FALSE(znet_rb_seal_inputs(core.rb, 100, 164));
    EXPECT_FALSE(znet_rb_inputs_sealed(core.rb));
    EXPECT_EQ(znet_rb_get_seal_span(core.rb), 0u);
    EXPECT_FALSE(znet_rb_get_sealed_frame(core.rb, 1, 120, &row));
    // A range that ends before it starts is refused as well.
    EXPECT_FALSE(znet_rb_seal_inputs(core.rb, 100, 99));
}

TEST(Rollback, InventedRemoteRowsStayInvalidUntilThePeerFillsThem) {
    Core core;
    core.host.script[{1, 11}] = Src::Invented;
    core.host.script[{1, 12}] = Src::Missing;
    core.host.script[{0, 12}] = Src::Missing;   // the local seat: kept cleared, no error
    core.begin(3, 10, 13);
    ASSERT_TRUE(znet_rb_seal_inputs(core.rb, 10, 13));
    ZNetInputRow row{};
    // The call answers false for an invented row but still fills in the tick, so the return value
    // has to be checked before the row is used.
    EXPECT_FALSE(znet_rb_get_sealed_frame(core.rb, 1, 11, &row));
    EXPECT_EQ(row.tick, 11u);
    EXPECT_FALSE(znet_rb_seat_row_authoritative(core.rb, 1, 11));
    EXPECT_FALSE(znet_rb_seat_row_authoritative(core.rb, 1, 12));
    EXPECT_TRUE(znet_rb_seat_row_authoritative(core.rb, 1, 10));
    EXPECT_TRUE(znet_rb_seat_row_authoritative(core.rb, 0, 10));
    EXPECT_FALSE(znet_rb_seat_row_authoritative(core.rb, 0, 12));
    // Ticks 11 and 12 are still open for seat 1, two of the four in the span.
    EXPECT_FALSE(znet_rb_peer_seal_rows_complete(core.rb, 1));
    EXPECT_FALSE(znet_rb_all_peer_seal_rows_complete(core.rb));

    // The ticks stay 0 on purpose. The core derives them from the base and the row's offset, so
    // the first row at offset 1 becomes tick 11.
    ZNetInputRow peer[3]{};
    for (int i = 0; i < 3; i++) {
        peer[i].buttons = (uint16_t)(0xA00 + i);
        peer[i].valid = 1;
    }
    // Each refused call differs from the accepted one below in one argument that matters: epoch,
    // base, target, seat or the row pointer. None of them may change the rows already sealed.
    EXPECT_FALSE(znet_rb_apply_peer_seal_rows(core.rb, 4, 10, 13, 1, 1, peer, 3)) << "another epoch";
    EXPECT_FALSE(znet_rb_apply_peer_seal_rows(core.rb, 3, 9, 13, 1, 1, peer, 3)) << "another base";
    EXPECT_FALSE(znet_rb_apply_peer_seal_rows(core.rb, 3, 10, 12, 1, 1, peer, 3)) << "an earlier target";
    EXPECT_FALSE(znet_rb_apply_peer_seal_rows(core.rb, 3, 10, 13, 8, 1, peer, 3));
    EXPECT_FALSE(znet_rb_apply_peer_seal_rows(core.rb, 3, 10, 13, 1, 1, nullptr, 3));
    // Two rows from offset 1 fill ticks 11 and 12. Ticks 10 and 13 were real when sealed, so this
    // completes seat 1.
    ASSERT_TRUE(znet_rb_apply_peer_seal_rows(core.rb, 3, 10, 13, 1, 1, peer, 2));
    ASSERT_TRUE(znet_rb_get_sealed_frame(core.rb, 1, 11, &row));
    EXPECT_EQ(row.buttons, 0xA00);
    EXPECT_EQ(row.tick, 11u);
    ASSERT_TRUE(znet_rb_get_sealed_frame(core.rb, 1, 12, &row));
    EXPECT_EQ(row.buttons, 0xA01);
    EXPECT_TRUE(znet_rb_peer_seal_rows_complete(core.rb, 1));
    EXPECT_TRUE(znet_rb_all_peer_seal_rows_complete(core.rb));

    // An invented peer row never overwrites a real one but still marks the index; a row past the
    // span is ignored.
    Core other;
    other.begin(3, 10, 11);
    ASSERT_TRUE(znet_rb_seal_inputs(other.rb, 10, 11));
    ZNetInputRow invented[3]{};
    for (ZNetInputRow &r : invented) r.valid = r.invented = 1;
    // Three rows for a span of two ticks, sent for seat 0, whose host rows are real. The call
    // succeeds, tick 10 keeps its buttons of 10, and the span stays at 2.
    ASSERT_TRUE(znet_rb_apply_peer_seal_rows(other.rb, 3, 10, 11, 0, 0, invented, 3));
    ASSERT_TRUE(znet_rb_get_sealed_frame(other.rb, 0, 10, &row));
    EXPECT_EQ(row.invented, 0);
    EXPECT_EQ(row.buttons, 10);
    EXPECT_TRUE(znet_rb_peer_seal_rows_complete(other.rb, 0));
    EXPECT_EQ(znet_rb_get_seal_span(other.rb), 2u);
}

TEST(Rollback, APeersLaterTargetExtendsTheSpan) {
    Core core;
    core.begin(1, 50, 52);
    ASSERT_TRUE(znet_rb_seal_inputs(core.rb, 50, 52));
    ZNetInputRow rows[6]{};
    for (ZNetInputRow &r : rows) r.valid = 1;
    // The peer's target of 55 lies beyond our 52, so the seal grows to 50 to 55, six ticks, before
    // its six rows are stored. The target tick moves along.
    ASSERT_TRUE(znet_rb_apply_peer_seal_rows(core.rb, 1, 50, 55, 1, 0, rows, 6));
    EXPECT_EQ(znet_rb_get_target_tick(core.rb), 55u);
    EXPECT_EQ(znet_rb_get_seal_span(core.rb), 6u);
    EXPECT_TRUE(znet_rb_peer_seal_rows_complete(core.rb, 1));
    // 50 to 114 would be 65 ticks, one more than the history holds.
    EXPECT_FALSE(znet_rb_apply_peer_seal_rows(core.rb, 1, 50, 50 + 64, 1, 0, rows, 6)) << "beyond the history";
    // A call with no rows is accepted, so a peer can announce its target alone.
    EXPECT_TRUE(znet_rb_apply_peer_seal_rows(core.rb, 1, 50, 55, 1, 0, rows, 0));
}

TEST(Rollback, ExtendingAndSigningAgain) {
    Core core;
    EXPECT_FALSE(znet_rb_extend_target(core.rb, 5)) << "nothing sealed";
    core.host.script[{1, 21}] = Src::Invented;
    core.begin(2, 20, 22);
    ASSERT_TRUE(znet_rb_seal_inputs(core.rb, 20, 22));
    EXPECT_TRUE(znet_rb_can_extend_target(core.rb, 22));
    // From base 20 the 64 ticks end at 83; 84 would be the 65th.
    EXPECT_TRUE(znet_rb_can_extend_target(core.rb, 83));
    EXPECT_FALSE(znet_rb_can_extend_target(core.rb, 84));
    ASSERT_TRUE(znet_rb_set_phase(core.rb, ZNET_RB_VERIFY));
    // Tick 21 is inside the span already, so target and span stay as they are, yet the call still
    // sends the phase back from VERIFY to REPLAY.
    ASSERT_TRUE(znet_rb_extend_target(core.rb, 21)) << "covered";
    EXPECT_EQ(znet_rb_get_phase(core.rb), (uint32_t)ZNET_RB_REPLAY);
    EXPECT_EQ(znet_rb_get_target_tick(core.rb), 22u);
    ASSERT_TRUE(znet_rb_extend_target(core.rb, 25));
    EXPECT_EQ(znet_rb_get_seal_span(core.rb), 6u);
    EXPECT_TRUE(znet_rb_tick_in_sealed_span(core.rb, 25));
    EXPECT_FALSE(znet_rb_tick_in_sealed_span(core.rb, 26));
    EXPECT_FALSE(znet_rb_tick_in_sealed_span(core.rb, 19));
    // Unlike a failed seal_inputs, a refused extension keeps the seal: the signing and exporting
    // further down still work on the six ticks.
    EXPECT_FALSE(znet_rb_extend_target(core.rb, 84));
    // In these phases the target is frozen, even for tick 22, which the span already covers.
    for (uint32_t phase : {0u, 6u, 7u}) {
        znet_rb_set_phase(core.rb, phase);
        EXPECT_FALSE(znet_rb_extend_target(core.rb, 26)) << phase;
        EXPECT_FALSE(znet_rb_can_extend_target(core.rb, 22)) << phase;
    }
    znet_rb_set_phase(core.rb, ZNET_RB_REPLAY);

    // The invented row of tick 21 arrives for real; a refused call keeps the old row.
    EXPECT_FALSE(znet_rb_seat_row_authoritative(core.rb, 1, 21));
    // Signing again asks the host anew, so changing the script now is enough: tick 21 becomes
    // real, while tick 22 is missing and must keep the buttons it was sealed with.
    core.host.script[{1, 21}] = Src::Real;
    core.host.script[{1, 22}] = Src::Missing;
    // Refused for a reversed range, and on the next line for seat 8, beyond the highest seat 7.
    EXPECT_FALSE(znet_rb_resign_slot_range(core.rb, 1, 22, 21));
    EXPECT_FALSE(znet_rb_resign_slot_range(core.rb, 8, 20, 22));
    ASSERT_TRUE(znet_rb_resign_slot_range(core.rb, 1, 21, 22));
    EXPECT_TRUE(znet_rb_seat_row_authoritative(core.rb, 1, 21));
    ZNetInputRow row{};
    ASSERT_TRUE(znet_rb_get_sealed_frame(core.rb, 1, 22, &row));
    EXPECT_EQ(row.buttons, 0x1000 + 22);

    ZNetInputRow chunk[4];
    // Starts at 9 so that a count left unwritten would show.
    uint32_t n = 9;
    // Offset 4 in a span of six leaves ticks 24 and 25, so two rows come back although four were
    // asked for. Offset 6, just past the end, is a success with no rows, which lets a caller page
    // until it gets 0.
    ASSERT_TRUE(znet_rb_export_seal_rows_chunk(core.rb, 1, 4, 4, chunk, &n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(chunk[1].tick, 25u);
    ASSERT_TRUE(znet_rb_export_seal_rows_chunk(core.rb, 1, 6, 4, chunk, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(znet_rb_export_seal_rows_chunk(core.rb, 1, 0, 4, chunk, nullptr));
}

TEST(Rollback, PhasesAndResolvedThrough) {
    Core core;
    core.begin(1, 10, 12);
    EXPECT_EQ(znet_rb_get_phase(core.rb), (uint32_t)ZNET_RB_SEAL);
    EXPECT_TRUE(znet_rb_recommend_light_tip(core.rb)) << "no frontier yet, depth 2";
    // Refused from SEAL; the same call succeeds below once the inputs are sealed and the phase is
    // VERIFY.
    EXPECT_FALSE(znet_rb_enter_tip_hold(core.rb));
    znet_rb_seal_inputs(core.rb, 10, 12);
    znet_rb_set_phase(core.rb, ZNET_RB_BASELINE);
    EXPECT_TRUE(znet_rb_is_resimulating(core.rb));
    znet_rb_set_phase(core.rb, ZNET_RB_VERIFY);
    ASSERT_TRUE(znet_rb_enter_tip_hold(core.rb));
    EXPECT_TRUE(znet_rb_is_tip_holding(core.rb));
    // Entering the hold already moves the resolved frontier to the target, 12.
    EXPECT_EQ(znet_rb_resolved_through(core.rb), 12u);
    // A divergence leaves the hold for VERIFY again, while the match reported after it moves the
    // phase to ABORT.
    znet_rb_on_post_diverge(core.rb);
    EXPECT_EQ(znet_rb_get_phase(core.rb), (uint32_t)ZNET_RB_VERIFY);
    znet_rb_on_post_match(core.rb);
    EXPECT_EQ(znet_rb_get_phase(core.rb), (uint32_t)ZNET_RB_ABORT);
    EXPECT_FALSE(znet_rb_set_phase(core.rb, 8));

    // A peer's convergence can only raise the frontier: 30 stays when 20 follows. Demoting can
    // only lower it: 40 is ignored and 25 taken.
    znet_rb_set_peer_convergence(core.rb, 30);
    znet_rb_set_peer_convergence(core.rb, 20);
    EXPECT_EQ(znet_rb_resolved_through(core.rb), 30u);
    znet_rb_demote_resolved_through(core.rb, 40);
    znet_rb_demote_resolved_through(core.rb, 25);
    EXPECT_EQ(znet_rb_resolved_through(core.rb), 25u);
    znet_rb_session_reset(core.rb);
    EXPECT_EQ(znet_rb_resolved_through(core.rb), 25u) << "survives a reset";
    EXPECT_FALSE(znet_rb_is_active(core.rb));
    EXPECT_FALSE(znet_rb_inputs_sealed(core.rb));
    EXPECT_EQ(znet_rb_get_corrected_slot(core.rb), -1);
    EXPECT_EQ(znet_rb_get_epoch_id(core.rb), 0u);

    // Light tip: after the frontier, from a peer's notice never.
    core.begin(2, 26, 40);
    EXPECT_TRUE(znet_rb_recommend_light_tip(core.rb));
    core.begin(2, 24, 26);
    EXPECT_FALSE(znet_rb_recommend_light_tip(core.rb)) << "loads below the frontier";
    // Loading at 26 with depth 2 would qualify by itself; the sixth field, the peer notice, is
    // what rules it out.
    ZNetRbEpisode notice{2, 26, 26, 28, 1, 1, 0};
    znet_rb_begin_episode(core.rb, &notice);
    EXPECT_FALSE(znet_rb_recommend_light_tip(core.rb));
    EXPECT_TRUE(znet_rb_is_from_peer_notify(core.rb));

    // The arguments are load, target and frontier. Without a frontier a depth of 2 is the limit,
    // so 5 to 7 passes and 5 to 8 does not. With frontier 5 the limit is 16, reached by 21. A
    // target before the load is refused.
    EXPECT_TRUE(znet_rb_is_light_tip_candidate(5, 7, 0));
    EXPECT_FALSE(znet_rb_is_light_tip_candidate(5, 8, 0));
    EXPECT_TRUE(znet_rb_is_light_tip_candidate(5, 21, 5));
    EXPECT_FALSE(znet_rb_is_light_tip_candidate(5, 22, 5));
    EXPECT_FALSE(znet_rb_is_light_tip_candidate_ex(5, 4, 0, 16));

    // The result is two ticks past the later of the two. Near the top of the range the tick comes
    // back unchanged instead of wrapping to a small one, and a null core adds nothing.
    EXPECT_EQ(znet_rb_suggest_target(core.rb, 10, 12), 14u);
    EXPECT_EQ(znet_rb_suggest_target(core.rb, UINT32_MAX - 1, 0), UINT32_MAX - 1);
    EXPECT_EQ(znet_rb_suggest_target(nullptr, 10, 12), 12u);
}

TEST(Rollback, AnEpisodeKeepsItsRecord) {
    Core core;
    // Mismatch tick 41 and load tick 40 differ here so that a mix-up of the two would show;
    // begin() sets them equal.
    ZNetRbEpisode ep{9, 41, 40, 44, 1, 0, 0x6};
    ASSERT_TRUE(znet_rb_begin_episode(core.rb, &ep));
    EXPECT_EQ(znet_rb_get_epoch_id(core.rb), 9u);
    EXPECT_EQ(znet_rb_get_mismatch_tick(core.rb), 41u);
    EXPECT_EQ(znet_rb_get_load_tick(core.rb), 40u);
    EXPECT_EQ(znet_rb_get_target_tick(core.rb), 44u);
    EXPECT_EQ(znet_rb_get_corrected_slot(core.rb), 1);
    EXPECT_EQ(znet_rb_get_corr_flags(core.rb), 0x6u) << "depth 4 without a frontier: no light tip";
    ASSERT_TRUE(znet_rb_seal_inputs(core.rb, 40, 44));
    EXPECT_EQ(znet_rb_get_seal_base_tick(core.rb), 40u);
    // Sealing alone resolves nothing; the frontier moves to the target only when the sealed rows
    // are promoted.
    EXPECT_EQ(znet_rb_resolved_through(core.rb), 0u);
    ASSERT_TRUE(znet_rb_commit_promote_sealed(core.rb));
    EXPECT_EQ(znet_rb_resolved_through(core.rb), 44u);
    EXPECT_EQ(znet_rb_get_phase(core.rb), (uint32_t)ZNET_RB_SEAL) << "promoting moves no phase";
}

TEST(Rollback, EventQueueHoldsSeven) {
    Core core;
    ZNetRbEvent e{};
    // The eighth event is refused rather than replacing an older one, so the drain below still
    // yields 0 to 6 in the order they went in.
    for (uint32_t i = 0; i < 8; i++) {
        e.words[0] = i;
        EXPECT_EQ(znet_rb_enqueue_event(core.rb, &e), i < 7 ? 1 : 0) << i;
    }
    ZNetRbEvent out{};
    for (uint32_t i = 0; i < 7; i++) {
        ASSERT_TRUE(znet_rb_drain_next_event(core.rb, &out));
        EXPECT_EQ(out.words[0], i);
    }
    EXPECT_FALSE(znet_rb_has_pending_events(core.rb));
    EXPECT_FALSE(znet_rb_drain_next_event(core.rb, &out));
    // One event is left waiting so that the reset has something to discard.
    znet_rb_enqueue_event(core.rb, &e);
    znet_rb_session_reset(core.rb);
    EXPECT_FALSE(znet_rb_has_pending_events(core.rb));
}

// Queries on a null core answer 0 with two exceptions: the light tip depth gives its default of
// 16, and the corrected slot gives -1 because 0 is a real seat.
TEST(Rollback, NullCoreAnswersZero) {
    EXPECT_EQ(znet_rb_get_light_tip_max_depth(nullptr), 16u);
    EXPECT_EQ(znet_rb_get_corrected_slot(nullptr), -1);
    EXPECT_FALSE(znet_rb_seal_inputs(nullptr, 1, 2));
    EXPECT_FALSE(znet_rb_is_active(nullptr));
    EXPECT_FALSE(znet_rb_decide_stick_replace(nullptr, nullptr, nullptr, 0));
    znet_rb_session_reset(nullptr);
    znet_rb_destroy(nullptr);
}

// The host's buttons-equal hook accepts a stick correction that the contract alone would re-simulate.
TEST(Rollback, ContractDecisionUsesTheHostsHooks) {
    FakeHost h;
    ZNetRollbackHost t = h.table();
    // Calls any two frames equal. The lambda captures nothing, which is what lets it convert to a
    // plain function pointer.
    t.hooks.buttons_equal_hook = [](void *, const ZNetContractFrame *, int, int) { return 1; };
    ZNetRollbackConfig c = session_config();
    ZNetRollback *rb = znet_rb_create(&c, &t);
    ASSERT_NE(rb, nullptr);
    // Both frames share tick 10 and the buttons, so the decision rests on the remaining values.
    ZNetContractFrame stored{10, 0xFFFF, 85, 0, 1}, real{10, 0xFFFF, 60, 40, 0};
    ZNetContractHooks none{};
    ZNetInputContractParams p;
    znet_input_contract_params_init_defaults(&p);
    int without = znet_input_contract_stick_replace_decide(&stored, &real, 0, &p, &none);
    int with = znet_input_contract_stick_replace_decide(&stored, &real, 0, &p, &t.hooks);
    EXPECT_EQ(znet_rb_decide_stick_replace(rb, &stored, &real, 0), with);
    // Without this check the comparison above would also pass for a core that ignores the hooks,
    // whenever both decisions happened to agree.
    EXPECT_NE(with, without) << "the case must reach the hook";
    znet_rb_destroy(rb);
}

}  // namespace
