// The input contract: the replacement decision as one table (every result, with and without
// the host's hooks, digital ±85 axes, a -128 stick, the dash gate), the classes of a correction,
// its significance with the wide path's exemptions, and the input history's cells and invention.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "znet_input_contract.h"
#include "znet_input_hist.h"

namespace {

// Ticks default to 10, so two frames share a tick unless a case passes another; a differing tick
// alone stops them from being identical. Coordinates come as int and are narrowed here.
ZNetContractFrame frame(int x, int y, uint16_t buttons = 0xFFFF, int invented = 0, uint32_t tick = 10) {
    ZNetContractFrame f{};
    f.tick = tick;
    f.buttons = buttons;
    f.stick_x = (int8_t)x;
    f.stick_y = (int8_t)y;
    f.invented = (uint8_t)invented;
    return f;
}

// The expected numbers below rest on these defaults, among them 85 as the digital stick value and
// 12 as the release deadzone.
ZNetInputContractParams defaults() {
    ZNetInputContractParams p;
    znet_input_contract_params_init_defaults(&p);
    return p;
}

// Hooks answering as the case says: -1 means absent.
struct HookAnswers {
    // 0 and -1 differ: 0 installs a hook that answers no, while -1 leaves its pointer null.
    int same = -1, buttons_equal = -1, stick_delta = -1, veto = -1, invented_accept = -1, gap = -1;
};

// The hooks are lambdas without captures, since they must convert to plain function pointers, so
// they read their answers from here. The latest hooks_of() call therefore sets the answers for
// hooks built earlier as well.
HookAnswers s_answers;

ZNetContractHooks hooks_of(const HookAnswers &a) {
    s_answers = a;
    ZNetContractHooks h{};
    if (a.same >= 0) h.same_frame_hook = [](void *, const ZNetContractFrame *, int, const ZNetInputContractParams *) {
        return s_answers.same;
    };
    if (a.buttons_equal >= 0) h.buttons_equal_hook = [](void *, const ZNetContractFrame *, int, int) {
        return s_answers.buttons_equal;
    };
    if (a.stick_delta >= 0) h.stick_delta_hook = [](void *, int, int, int, int) { return s_answers.stick_delta; };
    if (a.veto >= 0) h.veto_hook = [](void *) { return s_answers.veto; };
    if (a.invented_accept >= 0) h.invented_accept_hook = [](void *) { return s_answers.invented_accept; };
    if (a.gap >= 0) h.gap_hook = [](void *, const ZNetContractFrame *) { return s_answers.gap; };
    return h;
}

// want is 0 for a misprediction, otherwise the number of the step that settled the case.
// with_hooks tells a null hook table from a table whose entries are null; kNone appears with both.
struct DecideCase {
    const char *name;
    ZNetContractFrame stored, real;
    int wide;
    bool with_hooks;
    HookAnswers answers;
    int dash_gate;   // the parameter, 56 by default
    int want;
};

HookAnswers answers(int same, int buttons_equal, int stick_delta, int veto, int invented_accept, int gap) {
    return HookAnswers{same, buttons_equal, stick_delta, veto, invented_accept, gap};
}
const HookAnswers kNone{};

class ReplaceDecide : public ::testing::TestWithParam<DecideCase> {};

TEST_P(ReplaceDecide, FirstMatchingStepDecides) {
    const DecideCase &c = GetParam();
    ZNetInputContractParams p = defaults();
    // From x 60 to 50 the stick crosses the gate at 56 and the change is refused. A gate of 0
    // turns the check off, and the same step of 10 counts as drift, 6. From 60 to 62 both values
    // lie beyond the gate, so the jitter step is reached, 5.
    p.dash_gate_x = c.dash_gate;
    const ZNetContractHooks h = hooks_of(c.answers);
    EXPECT_EQ(znet_input_contract_stick_replace_decide(&c.stored, &c.real, c.wide, &p, c.with_hooks ? &h : nullptr),
              c.want);
}

// Identical frames give 2, or 1 if the stored one is invented and the same-frame hook returns 1.
// On the narrow path a change of 2 gives 9; one of 20 gives 0, or 8 if the gap hook agrees. On the
// wide path 2 is jitter (5), 8 is drift (6), and 20 gives 0, or 4 through the stick-delta hook. An
// invented stored frame needs the accept hook there: 8 then gives 7, 13 still 0. Even a change of
// 2 is refused when an axis sits at 85 or -85.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceDecide,
    ::testing::Values(
        DecideCase{"identical", frame(30, 30), frame(30, 30), 1, false, kNone, 56, 2},
        DecideCase{"identical_invented_hook_counts_it", frame(30, 30, 0xFFFF, 1), frame(30, 30), 1, true,
                   answers(1, -1, -1, -1, -1, -1), 56, 1},
        DecideCase{"identical_invented_hook_accepts", frame(30, 30, 0xFFFF, 1), frame(30, 30), 1, true,
                   answers(0, -1, -1, -1, -1, -1), 56, 2},
        DecideCase{"identical_real_hook_not_asked", frame(30, 30), frame(30, 30), 1, true,
                   answers(1, -1, -1, -1, -1, -1), 56, 2},
        DecideCase{"other_tick_is_not_identical", frame(30, 30, 0xFFFF, 0, 10), frame(30, 30, 0xFFFF, 0, 11), 1,
                   false, kNone, 56, 5},
        DecideCase{"buttons_equal_hook", frame(30, 30), frame(0, 0), 0, true, answers(-1, 1, -1, -1, -1, -1), 56, 3},
        DecideCase{"buttons_equal_hook_declines", frame(30, 30), frame(0, 0), 0, true, answers(-1, 0, -1, -1, -1, -1),
                   56, 0},
        DecideCase{"narrow_release", frame(40, 0), frame(0, 0), 0, false, kNone, 56, 0},
        DecideCase{"narrow_gap_hook", frame(30, 30), frame(50, 30), 0, true, answers(-1, -1, -1, -1, -1, 1), 56, 8},
        DecideCase{"narrow_small_change", frame(30, 30), frame(32, 30), 0, false, kNone, 56, 9},
        DecideCase{"narrow_big_change", frame(30, 30), frame(50, 30), 0, false, kNone, 56, 0},
        DecideCase{"wide_jitter", frame(30, 30), frame(32, 31), 1, false, kNone, 56, 5},
        DecideCase{"wide_drift", frame(30, 30), frame(38, 30), 1, false, kNone, 56, 6},
        DecideCase{"wide_beyond_drift", frame(30, 30), frame(50, 30), 1, false, kNone, 56, 0},
        DecideCase{"wide_buttons_differ", frame(30, 30), frame(30, 31, 0xFFFE), 1, false, kNone, 56, 0},
        DecideCase{"wide_stored_neutral", frame(5, 5), frame(20, 20), 1, false, kNone, 56, 0},
        DecideCase{"wide_stored_digital_plus", frame(85, 0), frame(83, 0), 1, false, kNone, 56, 0},
        DecideCase{"wide_stored_digital_minus", frame(0, -85), frame(0, -83), 1, false, kNone, 56, 0},
        DecideCase{"wide_real_digital", frame(83, 20), frame(85, 20), 1, false, kNone, 56, 0},
        DecideCase{"wide_release_to_neutral", frame(20, 20), frame(10, 10), 1, false, kNone, 56, 0},
        DecideCase{"wide_opposite_y", frame(30, 30), frame(30, -30), 1, false, kNone, 0, 0},
        DecideCase{"wide_minus_128_released", frame(-128, 0), frame(-115, 0), 1, false, kNone, 56, 0},
        DecideCase{"wide_dash_gate_crossed", frame(60, 20), frame(50, 20), 1, false, kNone, 56, 0},
        DecideCase{"wide_dash_gate_off", frame(60, 20), frame(50, 20), 1, false, kNone, 0, 6},
        DecideCase{"wide_dash_gate_both_beyond", frame(60, 20), frame(62, 20), 1, false, kNone, 56, 5},
        DecideCase{"wide_stick_delta_hook", frame(30, 30), frame(50, 30), 1, true, answers(-1, -1, 1, -1, -1, -1), 56,
                   4},
        DecideCase{"wide_veto_hook", frame(30, 30), frame(32, 31), 1, true, answers(-1, -1, 0, 1, -1, -1), 56, 0},
        DecideCase{"wide_hooks_real_jitter", frame(30, 30), frame(32, 31), 1, true, answers(-1, -1, 0, 0, -1, -1), 56,
                   5},
        DecideCase{"wide_invented_without_hooks", frame(30, 30, 0xFFFF, 1), frame(32, 31), 1, false, kNone, 56, 0},
        DecideCase{"wide_invented_accepted", frame(30, 30, 0xFFFF, 1), frame(38, 30), 1, true,
                   answers(-1, -1, -1, -1, 1, -1), 56, 7},
        DecideCase{"wide_invented_accept_declines", frame(30, 30, 0xFFFF, 1), frame(38, 30), 1, true,
                   answers(-1, -1, -1, -1, 0, -1), 56, 0},
        DecideCase{"wide_invented_accept_absent", frame(30, 30, 0xFFFF, 1), frame(38, 30), 1, true, kNone, 56, 0},
        DecideCase{"wide_invented_beyond_drift", frame(30, 30, 0xFFFF, 1), frame(43, 30), 1, true,
                   answers(-1, -1, -1, -1, 1, -1), 56, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(InputContract, NullFramesAreMispredictionsAndSignificant) {
    const ZNetContractFrame f = frame(0, 0);
    // Null params and hooks are accepted along with the missing frame. Each result is the strict
    // one; class 0 is also that of a button change.
    EXPECT_EQ(znet_input_contract_stick_replace_decide(nullptr, &f, 1, nullptr, nullptr), 0);
    EXPECT_EQ(znet_input_contract_correction_is_significant(&f, nullptr, 0, nullptr), 1);
    EXPECT_EQ(znet_input_contract_classify_correction(nullptr, &f, nullptr), 0);
}

TEST(InputContract, DigitalAxesAreNeverAnalogAndMinus128IsFullMagnitude) {
    const ZNetInputContractParams p = defaults();
    EXPECT_FALSE(znet_input_contract_stick_looks_analog(85, 0, &p));
    EXPECT_FALSE(znet_input_contract_stick_looks_analog(0, -85, &p));
    EXPECT_TRUE(znet_input_contract_stick_looks_analog(84, 0, &p));
    // Both axes lie within the deadzone of 12, so the stick is neutral rather than analog.
    EXPECT_FALSE(znet_input_contract_stick_looks_analog(12, -12, &p));
    // 128 does not fit int8_t, so the magnitude has to be taken in a wider type; negated within 8
    // bits, -128 would stay negative and pass for a small value.
    EXPECT_TRUE(znet_input_contract_stick_looks_analog(-128, 0, &p));
    const ZNetContractFrame stored = frame(-128, 0), real = frame(-115, 0);
    EXPECT_TRUE(znet_input_contract_stick_replace_is_release(&stored, &real, &p));   // 115 + 12 < 128
    ZNetInputContractParams off = p;
    // A digital value of 0 switches the exclusion off, and 85 is analog like its neighbours.
    off.digital_stick_value = 0;
    EXPECT_TRUE(znet_input_contract_stick_looks_analog(85, 0, &off));
    EXPECT_TRUE(znet_input_contract_stick_dash_gate_disagree_x(-60, 60, &p));    // both beyond, opposite
    EXPECT_FALSE(znet_input_contract_stick_dash_gate_disagree_x(-60, -57, &p));
    EXPECT_FALSE(znet_input_contract_stick_same_analog_intent(30, 30, -30, 30, &p));
    EXPECT_TRUE(znet_input_contract_stick_same_analog_intent(30, 7, 30, -7, &p));   // Y below the sign minimum
}

// want numbers the classes: 0 buttons, 1 release, 2 push, 3 jitter, 4 drift, 5 the rest.
struct ClassCase {
    const char *name;
    ZNetContractFrame stored, real;
    int want;
};

class CorrectionClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(CorrectionClass, FirstMatchWins) {
    const ZNetInputContractParams p = defaults();
    EXPECT_EQ(znet_input_contract_classify_correction(&GetParam().stored, &GetParam().real, &p), GetParam().want);
}

// The first row is a button change and a release at once and gives 0, so buttons are checked
// first. 85 to 80 moves by less than the 8 of the drift row, yet gives 5 because a digital axis is
// not treated as analog. The names become part of the test names, so they must be unique and free
// of blanks.
INSTANTIATE_TEST_SUITE_P(Table, CorrectionClass,
                         ::testing::Values(ClassCase{"buttons", frame(40, 0), frame(0, 0, 0xFFEF), 0},
                                           ClassCase{"release", frame(40, 0), frame(0, 0), 1},
                                           ClassCase{"push", frame(0, 0), frame(30, 0), 2},
                                           ClassCase{"digital", frame(85, 0), frame(80, 0), 5},
                                           ClassCase{"opposite_intent", frame(30, 30), frame(30, -30), 5},
                                           ClassCase{"jitter", frame(30, 30), frame(32, 31), 3},
                                           ClassCase{"drift", frame(30, 30), frame(38, 30), 4},
                                           ClassCase{"large", frame(30, 30), frame(55, 30), 5}),
                         [](const auto &i) { return std::string(i.param.name); });

// want is 1 for a correction that matters. release_deadzone belongs to the case because it also
// acts as the margin for stick changes.
struct SignificanceCase {
    const char *name;
    ZNetContractFrame stored, real;
    int wide;
    int release_deadzone;
    int want;
};

class Significance : public ::testing::TestWithParam<SignificanceCase> {};

TEST_P(Significance, Decides) {
    ZNetInputContractParams p = defaults();
    p.release_deadzone = GetParam().release_deadzone;
    EXPECT_EQ(znet_input_contract_correction_is_significant(&GetParam().stored, &GetParam().real, GetParam().wide, &p),
              GetParam().want);
}

// With a margin of 12, a push to 12 is ignored and one to 13 counts. Some changes count even
// inside a larger margin: 26 from neutral under 30, an X sign flip, and a Y change of 41 under 60.
// Margin 0 makes a stick change of 1 count, but a differing invented flag does not. The wide path
// forgives a dropped digital axis while the real stick stays within 25: 20 and -25 give 0, 26
// gives 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Significance,
    ::testing::Values(SignificanceCase{"buttons", frame(0, 0), frame(0, 0, 0x7FFF), 0, 12, 1},
                      SignificanceCase{"digital_y_dropped_wide", frame(0, 85), frame(10, 20), 1, 12, 0},
                      SignificanceCase{"digital_x_dropped_wide", frame(-85, 14), frame(-25, 0), 1, 12, 0},
                      SignificanceCase{"digital_y_dropped_narrow", frame(0, 85), frame(10, 20), 0, 12, 1},
                      SignificanceCase{"digital_y_dropped_far", frame(0, 85), frame(10, 26), 1, 12, 1},
                      SignificanceCase{"push_from_neutral", frame(0, 0), frame(13, 0), 0, 12, 1},
                      SignificanceCase{"stays_near_neutral", frame(0, 0), frame(12, 0), 0, 12, 0},
                      SignificanceCase{"push_beyond_25_with_wide_margin", frame(0, 0), frame(26, 0), 0, 30, 1},
                      SignificanceCase{"x_sign_flip", frame(10, 0), frame(-10, 20), 0, 30, 1},
                      SignificanceCase{"axis_delta_over_40", frame(100, 50), frame(100, 9), 0, 60, 1},
                      SignificanceCase{"zero_margin_any_change", frame(20, 20), frame(20, 21), 0, 0, 1},
                      SignificanceCase{"zero_margin_same", frame(20, 20, 0xFFFF, 1), frame(20, 20), 0, 0, 0},
                      SignificanceCase{"within_margin", frame(30, 30), frame(40, 22), 0, 12, 0},
                      SignificanceCase{"beyond_margin", frame(30, 30), frame(43, 30), 0, 12, 1}),
    [](const auto &i) { return std::string(i.param.name); });

// valid is set because put and promote refuse a row without it; the refusal test clears it by
// hand.
ZNetInputRow row(uint32_t tick, uint16_t buttons, int x = 0, uint8_t pad_kind = 1) {
    ZNetInputRow r{};
    r.tick = tick;
    r.buttons = buttons;
    r.stick_x = (int8_t)x;
    r.valid = 1;
    r.pad_kind = pad_kind;
    // 0x80 is the middle of an unsigned byte axis, so the right stick is at rest; a zero would
    // mean full deflection.
    r.right_x = r.right_y = 0x80;
    return r;
}

class InputHistory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(znet_ih_reset(&h_, 2), 1); }
    ZNetInputHistory h_;
};

TEST_F(InputHistory, SlotCountsAndRefusals) {
    // The count is held within 1 to 8: 0 and -3 become 1, and 12 becomes 8.
    struct { int slots; uint32_t want; } cases[] = {{0, 1}, {-3, 1}, {2, 2}, {8, 8}, {12, 8}};
    for (auto c : cases) {
        znet_ih_reset(&h_, c.slots);
        EXPECT_EQ(h_.slot_count, c.want) << c.slots;
        EXPECT_EQ(h_.idle[7].buttons, 0xFFFF);
    }
    znet_ih_reset(&h_, 2);
    ZNetInputRow r = row(5, 0x1234), out;
    EXPECT_EQ(znet_ih_put(&h_, 2, &r), 0);              // outside the slot count
    EXPECT_EQ(znet_ih_set_neutral(&h_, 7, &r), 1);      // idle rows of all eight seats
    EXPECT_EQ(znet_ih_set_neutral(&h_, 8, &r), 0);
    // From here on the row is invalid. Both put and promote turn it away, so the cell for tick 5
    // is still empty when get asks for it.
    r.valid = 0;
    EXPECT_EQ(znet_ih_put(&h_, 0, &r), 0);
    EXPECT_EQ(znet_ih_promote(&h_, 0, &r), 0);
    EXPECT_EQ(znet_ih_get(&h_, 0, 5, &out), 0);
    EXPECT_EQ(znet_ih_put(nullptr, 0, &r), 0);
    EXPECT_EQ(znet_ih_invent_idle(&h_, -1, 5, &out), 0);
}

TEST_F(InputHistory, CellsHoldOneTickEach) {
    const ZNetInputRow r = row(5, 0x1234, -40);
    ASSERT_EQ(znet_ih_put(&h_, 1, &r), 1);
    ZNetInputRow out{};
    ASSERT_EQ(znet_ih_get(&h_, 1, 5, &out), 1);
    EXPECT_EQ(std::memcmp(&out, &r, sizeof r), 0);
    EXPECT_EQ(znet_ih_get(&h_, 0, 5, &out), 0);        // another seat
    // Cells repeat every 128 ticks, so 133 = 5 + 128 shares the cell of tick 5. The row's own tick
    // is compared as well, which is why get refuses.
    EXPECT_EQ(znet_ih_get(&h_, 1, 133, &out), 0);      // same cell, other tick
    const ZNetInputRow later = row(133, 0x00FF);
    znet_ih_put(&h_, 1, &later);
    EXPECT_EQ(znet_ih_get(&h_, 1, 5, &out), 0);        // overwritten 128 ticks later
    // Tick 261 = 133 + 128 falls in that same cell again. The invented row is stored where 133
    // lies, so looking back can reach 127 ticks and no further.
    ASSERT_EQ(znet_ih_invent_hold_last(&h_, 1, 5 + 256, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFF);                    // 133 lies 128 back: the idle row
}

TEST_F(InputHistory, InventionRepeatsTheLastRowOrTheIdleOne) {
    ZNetInputRow out;
    ASSERT_EQ(znet_ih_invent_hold_last(&h_, 0, 0, &out), 1);   // tick 0: nothing to repeat
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.invented, 1);
    EXPECT_EQ(out.valid, 1);

    const ZNetInputRow real = row(300, 0xBEEF, 33, 2);
    znet_ih_put(&h_, 0, &real);
    // 427 - 127 = 300, the farthest row the search reaches. The copy takes the new tick and keeps
    // the buttons, stick and pad kind.
    ASSERT_EQ(znet_ih_invent_hold_last(&h_, 0, 427, &out), 1);   // 127 back: found
    EXPECT_EQ(out.tick, 427u);
    EXPECT_EQ(out.buttons, 0xBEEF);
    EXPECT_EQ(out.stick_x, 33);
    EXPECT_EQ(out.pad_kind, 2);
    // The invented row was also stored, so get returns it like a real one, and the invented mark
    // tells them apart.
    ASSERT_EQ(znet_ih_get(&h_, 0, 427, &out), 1);
    EXPECT_EQ(out.invented, 1);

    ZNetInputRow neutral = row(0, 0xFFFE, 5, 3);
    znet_ih_set_neutral(&h_, 0, &neutral);
    // Tick 300 lies one back, but just its pad kind 2 is used. Buttons and stick come from the
    // idle row set above, whose own pad kind 3 is passed over.
    ASSERT_EQ(znet_ih_invent_idle(&h_, 0, 301, &out), 1);      // the idle input, the found pad kind
    EXPECT_EQ(out.buttons, 0xFFFE);
    EXPECT_EQ(out.stick_x, 5);
    EXPECT_EQ(out.pad_kind, 2);
    // The latest stored row, at 427, is 173 ticks back and out of reach. The output pointer may be
    // null, since the row goes into the history anyway and is read back from there.
    ASSERT_EQ(znet_ih_invent_idle(&h_, 0, 600, nullptr), 1);   // nothing found: the idle pad kind
    znet_ih_get(&h_, 0, 600, &out);
    EXPECT_EQ(out.pad_kind, 3);
    // Ticks 0, 427, 301 and 600 were invented, by either method.
    EXPECT_EQ(h_.invented, 4u);
}

TEST_F(InputHistory, PromotionMakesTheRowReal) {
    ZNetInputRow out;
    znet_ih_invent_idle(&h_, 1, 40, &out);
    ZNetInputRow real = row(40, 0x0F0F, 70);
    // Promotion clears this mark itself, so a 1 left by the caller does not survive in the stored
    // row.
    real.invented = 1;
    ASSERT_EQ(znet_ih_promote(&h_, 1, &real), 1);
    ASSERT_EQ(znet_ih_get(&h_, 1, 40, &out), 1);
    EXPECT_EQ(out.invented, 0);
    EXPECT_EQ(out.buttons, 0x0F0F);
    EXPECT_EQ(out.stick_x, 70);
    EXPECT_EQ(h_.promoted, 1u);

    ZNetContractFrame f;
    ASSERT_EQ(znet_ih_frame_to_contract(&out, &f), 1);
    EXPECT_EQ(f.tick, 40u);
    EXPECT_EQ(f.buttons, 0x0F0F);
    EXPECT_EQ(f.stick_x, 70);
    // A null row succeeds too and clears f: the tick goes from 40 to 0 and the buttons to 0, which
    // is not the idle value 0xFFFF.
    ASSERT_EQ(znet_ih_frame_to_contract(nullptr, &f), 1);
    EXPECT_EQ(f.tick, 0u);
    EXPECT_EQ(f.buttons, 0);
}

}  // namespace
