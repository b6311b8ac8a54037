// Content agreement as tables: which announcements complete it, which make it a mismatch, which
// are ignored or dropped as forged; and the admission's gate tags. Then the scheduler's binding:
// the head's variables with the gates in their slots, unbound again, and the rollback accessors
// answering 0 while there is no rollback core.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay_commits_link.h"
#include "netplay_sched.h"
#include "psx_netplay_rb.h"

namespace {

// 64 hexadecimal digits make eight 32-bit words, which travel as four parts of two words each.
const char kIdentity[] = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";

// One received RB_SYNC: the seat byte and the transport's sender.
struct Msg {
    int m;              // part, or -1 for all four
    uint32_t mask;      // the sender's matched mask
    // The seat the message claims. It counts only when it equals the sender the transport reports;
    // otherwise the message is dropped as forged.
    uint8_t seat;
    int from;
    // Flips the lowest bit of the part's first word, the smallest difference the check has to
    // notice.
    bool wrong_words = false;
    // Sets the flag by which the sender says that it has found a mismatch itself.
    bool seen_mismatch = false;
};

struct ContentCase {
    const char *name;
    // A bit for each seat taking part: 3 is seats 0 and 1, 7 is seats 0 to 2.
    uint32_t expected;
    int local;
    std::vector<Msg> msgs;
    // matched has our own bit from the start and gains a remote seat's bit once all four of its
    // parts are equal. knows_all gains a seat's bit when the mask it sent covers every expected
    // seat.
    uint32_t matched, knows_all;
    bool mismatch, complete;
    // Counts messages, not seats: a forged announcement of all four parts adds 4.
    uint32_t forged;
};

class NetplayContent : public ::testing::TestWithParam<ContentCase> {
protected:
    // The check is shared state, and an empty identity switches it off for the tests that follow.
    void TearDown() override { np_content_setup("", 0, 0); }
};

// Builds the message from our own identity, so it agrees unless the row asks for a difference.
// Part m carries words 2m and 2m + 1, for example words 4 and 5 for part 2. The result must be 1
// even for ignored and forged messages: they are content messages and are consumed here.
void deliver(const NetplayContentCheck &c, const Msg &msg, int m) {
    const uint32_t w1 = c.identity[2 * m] ^ (msg.wrong_words ? 1u : 0u), w2 = c.identity[2 * m + 1];
    // The low bits hold the part, and 0x80 holds the mismatch flag.
    const uint8_t index = (uint8_t)(m | (msg.seen_mismatch ? 0x80 : 0));
    EXPECT_EQ(np_content_take(NP_CONTENT_TAG, w1, w2, msg.mask, msg.seat, NP_RB_SYNC_CONTENT, index, msg.from), 1);
}

TEST_P(NetplayContent, Agreement) {
    const ContentCase &k = GetParam();
    np_content_setup(kIdentity, k.expected, k.local);
    // A reference to the live state, so the reads after the loop see what the messages changed.
    const NetplayContentCheck &c = np_content_for_tests();
    ASSERT_EQ(c.enabled, 1);
    EXPECT_EQ(c.identity[0], 0x00112233u);
    EXPECT_EQ(c.identity[7], 0x4b5a6978u);
    testing::internal::CaptureStdout();
    for (const Msg &msg : k.msgs) {
        if (msg.m >= 0) deliver(c, msg, msg.m);
        else
            for (int m = 0; m < 4; ++m) deliver(c, msg, m);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.matched, k.matched);
    EXPECT_EQ(c.knows_all, k.knows_all);
    EXPECT_EQ(c.mismatch != 0, k.mismatch);
    EXPECT_EQ(np_content_complete() != 0, k.complete);
    EXPECT_EQ(np_content_forged_for_tests(), k.forged);
    const char *gate = np_content_gate();
    // The gate answers null when it is open, which is mapped to an empty text here. A mismatch
    // takes precedence over missing agreement, so the admission shows the reason that waiting
    // can't cure.
    EXPECT_STREQ(gate ? gate : "", k.mismatch ? "content_mismatch" : k.complete ? "" : "content_agreement");
    const char kLine[] =
        "psxzorvek: LAN content differs between peers; choose matching mods, options and media before restarting.\n";
    // MismatchIsFinal delivers two differing parts, yet the line may appear only once.
    EXPECT_EQ(out, k.mismatch ? std::string(kLine) : std::string()) << "reported once";
}

// Agreement needs both directions: every expected seat matched by us, and every remote seat
// reporting a full mask. With expected = 7, masks 3 and 5 match all seats locally but leave
// knows_all at 0. In ThreeOfFourParts the mask is noted although the seat has not matched yet.
// MismatchIsFinal ends with matched 3 and knows_all 2, which would otherwise be complete.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayContent, ::testing::Values(
    ContentCase{"TwoSeatsAgree", 3, 0, {{-1, 3, 1, 1}}, 3, 2, false, true, 0},
    ContentCase{"GuestSideAgrees", 3, 1, {{-1, 3, 0, 0}}, 3, 1, false, true, 0},
    ContentCase{"ThreeOfFourParts", 3, 0, {{0, 3, 1, 1}, {1, 3, 1, 1}, {3, 3, 1, 1}}, 1, 2, false, false, 0},
    ContentCase{"PeerHasNotMatchedUsYet", 3, 0, {{-1, 2, 1, 1}}, 3, 0, false, false, 0},
    ContentCase{"ThreeSeatsOneRemoteIsNotEnough", 7, 0, {{-1, 7, 1, 1}}, 3, 2, false, false, 0},
    ContentCase{"ThreeSeatsMasksMustCoverAll", 7, 0, {{-1, 3, 1, 1}, {-1, 5, 2, 2}}, 7, 0, false, false, 0},
    ContentCase{"ThreeSeatsAgree", 7, 0, {{-1, 7, 1, 1}, {-1, 7, 2, 2}}, 7, 6, false, true, 0},
    ContentCase{"DifferingWords", 3, 0, {{2, 3, 1, 1, true}}, 1, 0, true, false, 0},
    ContentCase{"MismatchBitWithEqualWords", 3, 0, {{-1, 3, 1, 1, false, true}}, 1, 0, true, false, 0},
    ContentCase{"MismatchIsFinal", 3, 0, {{0, 3, 1, 1, true}, {-1, 3, 1, 1}, {1, 3, 1, 1, true}}, 3, 2, true, false, 0},
    ContentCase{"ForgedSeatByteDropped", 7, 0, {{-1, 7, 2, 1}}, 1, 0, false, false, 4},
    ContentCase{"ForgedMismatchDropped", 3, 0, {{0, 3, 1, 2, true}}, 1, 0, false, false, 1},
    ContentCase{"OwnSeatIgnored", 3, 0, {{-1, 3, 0, 0}}, 1, 0, false, false, 0},
    ContentCase{"UnexpectedSeatIgnored", 3, 0, {{-1, 7, 2, 2, true}}, 1, 0, false, false, 0},
    ContentCase{"SeatAboveEightIgnored", 3, 0, {{-1, 3, 9, 9, true}}, 1, 0, false, false, 0}),
    [](const testing::TestParamInfo<ContentCase> &i) { return std::string(i.param.name); });

TEST(NetplayContentNotes, OtherMessagesAndAnEmptyIdentityAreNotTaken) {
    np_content_setup(kIdentity, 3, 0);
    // A foreign tag and then a foreign message kind both answer 0, and neither counts as forged.
    EXPECT_EQ(np_content_take(NP_CONTENT_TAG + 1, 0, 0, 3, 1, NP_RB_SYNC_CONTENT, 0, 1), 0);
    EXPECT_EQ(np_content_take(NP_CONTENT_TAG, 0, 0, 3, 1, 1, 0, 1), 0);
    EXPECT_EQ(np_content_forged_for_tests(), 0u);
    np_content_setup("", 3, 0);
    EXPECT_EQ(np_content_for_tests().enabled, 0);
    EXPECT_EQ(np_content_gate(), nullptr) << "no identity, no gate";
    EXPECT_EQ(np_content_take(NP_CONTENT_TAG, 0, 0, 3, 1, NP_RB_SYNC_CONTENT, 0, 1), 0);
    // The right length with a single bad digit at the end, so the whole text has to be validated
    // and not only its size.
    np_content_setup("00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a697g", 3, 0);
    EXPECT_EQ(np_content_for_tests().enabled, 0) << "not hexadecimal";
    np_content_setup("", 0, 0);
}

// The binding the scheduler gets: the head's variables, no user word, every gate in its slot.
TEST(NetplaySchedBinding, HeadVariablesAndEveryGateThenUnbound) {
    ZNetSession *session = nullptr;
    // Only the addresses of these variables matter, since the binding must point at the caller's
    // own storage.
    int32_t delay = 3, prediction = 4, slot = 1, rollback = 0;
    ZNetSchedBinding head{};
    head.session_var = &session;
    head.delay_var = &delay;
    head.prediction_var = &prediction;
    head.local_slot_var = &slot;
    head.relayed = 1;
    head.rollback_mode_var = &rollback;
    // Set to something non-null, so the null user found below proves that the bind replaces it.
    head.user = &head;
    np_sched_bind(&head);
    const ZNetSchedBinding *b = np_sched_binding_for_tests();
    EXPECT_EQ(b->session_var, &session);
    EXPECT_EQ(b->delay_var, &delay);
    EXPECT_EQ(b->prediction_var, &prediction);
    EXPECT_EQ(b->local_slot_var, &slot);
    EXPECT_EQ(b->relayed, 1u);
    EXPECT_EQ(b->rollback_mode_var, &rollback);
    // The gates are therefore called with a null user and can't depend on it, as the calls below
    // do.
    EXPECT_EQ(b->user, nullptr);
    ASSERT_TRUE(b->now_ms && b->rtt_ms && b->episode_active && b->tip_holding && b->lockstep_no_invent &&
                b->lockstep_stall_tag && b->media_active && b->desync_hold && b->pre_admit_hold && b->episode_count &&
                b->replay_ticks_total);
    EXPECT_STREQ(b->lockstep_stall_tag(nullptr), "fmv_lockstep");
    for (uint32_t tick : {0u, 1u, 2u}) {
        // A gate that answers 0 must not write the reason, so a caller may keep its own text
        // there.
        const char *reason = "untouched";
        EXPECT_EQ(b->pre_admit_hold(nullptr, tick, tick, &reason), 0) << "no boot gate without a rollback core";
        EXPECT_STREQ(reason, "untouched");
    }
    // The bound addresses are locals of this test and must be gone from the scheduler before it
    // returns.
    np_sched_bind(nullptr);
    EXPECT_EQ(np_sched_binding_for_tests()->session_var, nullptr);
    EXPECT_EQ(np_sched_binding_for_tests()->now_ms, nullptr);
    np_sched_set_admit_stall("content_agreement");
    EXPECT_STREQ(np_sched_admit_stall_tag(), "content_agreement");
    // The tag is shared state too and is cleared for later tests.
    np_sched_set_admit_stall(nullptr);
}

TEST(NetplayRbAccessors, EveryAnswerIsZeroWithoutARollbackCore) {
    // Widening every answer to 64 bits puts them in one list, and a negative answer would still
    // show as non-zero. A failure names the accessor by its index.
    const std::vector<uint64_t> answers = {
        (uint64_t)psx_netplay_rb_active(), (uint64_t)psx_netplay_rb_is_resimulating(),
        (uint64_t)psx_netplay_rb_tip_holding(), (uint64_t)psx_netplay_rb_phase(), psx_netplay_rb_episode_target(),
        psx_netplay_rb_tip_runway(), psx_netplay_rb_tip_hold_invent_slack(),
        (uint64_t)psx_netplay_rb_tip_hold_rereplay_pending(), psx_netplay_rb_tip_hold_rereplay_from(),
        (uint64_t)psx_netplay_rb_load_pending(), (uint64_t)psx_netplay_rb_baseline_fork_cap(),
        (uint64_t)psx_netplay_rb_platform_fork_accepted(0), psx_netplay_rb_episode_count(),
        psx_netplay_rb_take_replay_ticks(), psx_netplay_rb_replay_ticks_total(), psx_netplay_rb_rtt_estimate_ms(),
        psx_netplay_rb_snap_count(), (uint64_t)psx_netplay_rb_boot_dig0_gate()};
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], 0u) << "accessor " << i;
}

}  // namespace
